# `cpack -G DEB` makes one Debian package of whatever this build installs: zrk, and zrkview
# with its desktop files when the viewer is built. Library dependencies are computed from the
# binaries (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME zrk)
set(CPACK_PACKAGE_VENDOR "The zrk authors")
set(CPACK_PACKAGE_CONTACT "zrk maintainers <maintainers@users.noreply.c-seed-5c688a28.example>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for the data packs of the game Vellmar")
# CPack puts the summary first and indents these lines itself; an empty line separates
# paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zrk lists, reads, changes and unpacks the resource pack Data.zrk of the game
Vellmar from the command line, and writes patch files of chosen entries.")
if(ZRK_BUILD_VIEWER)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "

zrkview is the desktop viewer: it lists and searches the entries, previews
images and sounds, exports, replaces, adds and edits entries, and keeps a
remark for each entry.")
  # The window loads Qt's own Chinese texts for its standard dialogs and buttons; without
  # them those read English. shlibdeps cannot see a file that is only loaded at run time.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
endif()
# zrk mount unmounts through fusermount3, which shlibdeps cannot see.
if(FUSE3_FOUND)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS fuse3)
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Packaging installs what was built; it need not build every other target first (the viewer-off
# CI build makes only the library, zrk and their tests).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
