# The Debian package, built with `cpack -G DEB` (see scripts/package.sh). Its dependencies
# are computed from the program's shared libraries by dpkg-shlibdeps, plus the sandbox's tools.
# The dpkg triggers of the icon theme, desktop-file-utils and man-db refresh their caches; the
# maintainer scripts only put the AppArmor profile in place, and take it away, where AppArmor
# knows its rule.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentrova-plivet)
set(CPACK_PACKAGE_VENDOR Zentrova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PLIVET_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop window for the Zentrova Plivet table editor")
# The extended description; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A native GTK and WebKitGTK window for the hosted Zentrova Plivet table
editor. It gives the editor the file named on the command line, whole
text files, folder listings, file choosers and message boxes, opens links
in other applications and registers itself for Markdown and plain text
files. Every call a page makes is judged by access rules built into the
program.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The web process runs in WebKit's sandbox, which the first two start; without them no page
# shows. The tray library is loaded when a page first asks for a tray icon, so the library
# scan does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy, libayatana-appindicator3-1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, desktop-file-utils")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm ${PROJECT_SOURCE_DIR}/packaging/debian/postrm
    ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
