# plivet_add_resources(<target> <prefix> <name> FILES <file>...)
# Compiles the files into a GResource bundle linked into <target>, each under <prefix>/<file name>.
function(plivet_add_resources target prefix name)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(xml "${CMAKE_CURRENT_BINARY_DIR}/${name}.gresource.xml")
  set(body "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${prefix}\">\n")
  set(deps "")
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(base "${file}" NAME)
    get_filename_component(abs "${file}" ABSOLUTE)
    string(APPEND body "    <file alias=\"${base}\" compressed=\"true\">${abs}</file>\n")
    list(APPEND deps "${abs}")
  endforeach()
  string(APPEND body "  </gresource>\n</gresources>\n")
  file(GENERATE OUTPUT "${xml}" CONTENT "${body}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}-resources.c")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${GLIB_COMPILE_RESOURCES} --target=${out} --generate-source --c-name=${name} "${xml}"
    DEPENDS ${deps} "${xml}"
    COMMENT "Embedding ${name} resources")
  target_sources(${target} PRIVATE "${out}")
  set_source_files_properties("${out}" PROPERTIES COMPILE_OPTIONS "-w")
endfunction()
