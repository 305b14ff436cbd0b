# CPack: one Debian package, `larchfield`, installing into /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME larchfield)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Larchfield developers")
set(CPACK_PACKAGE_CONTACT "Larchfield developers <larchfield-bugs@users.noreply.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows where the space on a disk goes")
set(CPACK_PACKAGE_DESCRIPTION
"Larchfield lists, for a chosen directory, the files directly in it and each
of its subdirectories with the space used (KB) and the number of files of the
whole subtree, with a totals row; the rows can be sorted by name, size or file
count. larchfield-report runs the same count in a terminal and writes it as a
table, CSV or JSON, for scripts.")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SVG pictures are drawn by a Qt plugin, which dpkg-shlibdeps cannot see;
# Help opens the readme with xdg-open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
