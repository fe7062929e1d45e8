# Message catalogues of the program's own texts (po/<lang>.po, languages listed in po/LINGUAS).
# Each is compiled to <build>/share/locale/<lang>/LC_MESSAGES/<domain>.mo, where the program
# and the test binaries find it next to their own folder, and installed under share/locale.
# `ninja update-po` extracts the marked texts of src/ and packaging/ into po/<domain>.pot and merges them into
# every catalogue.
include(GNUInstallDirs)
find_program(MSGFMT msgfmt REQUIRED)
find_program(XGETTEXT xgettext)
find_program(MSGMERGE msgmerge)

set(PLIVET_TEXT_DOMAIN zentrova-plivet)
set(po_dir ${PROJECT_SOURCE_DIR}/po)
file(STRINGS ${po_dir}/LINGUAS linguas REGEX "^[^#]")
string(REGEX REPLACE "[ \t]+" ";" linguas "${linguas}")

set(mo_files "")
foreach(lang IN LISTS linguas)
  set(mo_dir ${CMAKE_BINARY_DIR}/share/locale/${lang}/LC_MESSAGES)
  set(mo ${mo_dir}/${PLIVET_TEXT_DOMAIN}.mo)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${mo_dir}
    COMMAND ${MSGFMT} --check -o ${mo} ${po_dir}/${lang}.po
    DEPENDS ${po_dir}/${lang}.po
    COMMENT "Compiling the ${lang} message catalogue")
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
  list(APPEND mo_files ${mo})
endforeach()
add_custom_target(translations ALL DEPENDS ${mo_files})

if(XGETTEXT AND MSGMERGE)
  set(pot ${po_dir}/${PLIVET_TEXT_DOMAIN}.pot)
  set(merges "")
  foreach(lang IN LISTS linguas)
    list(APPEND merges COMMAND ${MSGMERGE} --quiet --update --backup=none --no-fuzzy-matching
      ${po_dir}/${lang}.po ${pot})
  endforeach()
  add_custom_target(update-po
    COMMAND sh -c "find src packaging -name '*.cpp' -o -name '*.h' | LC_ALL=C sort >'${CMAKE_BINARY_DIR}/POTFILES'"
    COMMAND ${XGETTEXT} --files-from=${CMAKE_BINARY_DIR}/POTFILES --output=${pot}
      --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=C_:1c,2
      --keyword=NC_:1c,2 --keyword=ngettext:1,2 --add-comments=TRANSLATORS --sort-by-file
      --package-name=${PLIVET_TEXT_DOMAIN} --package-version=${PROJECT_VERSION}
    ${merges}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Extracting the program's texts into po/"
    VERBATIM)
endif()
