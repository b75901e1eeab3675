# The documents that go with the programs, and the Debian package that
# `cpack -G DEB` makes in the build folder from everything installed.
find_program(LUMITAG_GZIP gzip REQUIRED)

# Manual pages and the changelog are installed compressed, without a time
# stamp, so that two builds give the same files.
set(LUMITAG_COMPRESSED_DOCS
  "${PROJECT_SOURCE_DIR}/app/lumitag.1"
  "${PROJECT_SOURCE_DIR}/cli/lumitag-cli.1"
  "${PROJECT_SOURCE_DIR}/packaging/changelog")
set(LUMITAG_COMPRESSED_OUTPUTS)
foreach(source IN LISTS LUMITAG_COMPRESSED_DOCS)
  get_filename_component(name "${source}" NAME)
  set(output "${PROJECT_BINARY_DIR}/packaging/${name}.gz")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/packaging"
    COMMAND ${LUMITAG_GZIP} -9 -n -c "${source}" > "${output}"
    DEPENDS "${source}"
    VERBATIM)
  list(APPEND LUMITAG_COMPRESSED_OUTPUTS "${output}")
endforeach()
add_custom_target(lumitag_docs ALL DEPENDS ${LUMITAG_COMPRESSED_OUTPUTS})

set(LUMITAG_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/lumitag")
install(FILES "${PROJECT_BINARY_DIR}/packaging/lumitag.1.gz"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT desktop)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
  DESTINATION "${LUMITAG_DOC_DIR}" COMPONENT desktop)
install(FILES "${PROJECT_BINARY_DIR}/packaging/lumitag-cli.1.gz"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT cli)
install(FILES "${PROJECT_SOURCE_DIR}/cli/lumitag-cli.bash"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
  RENAME lumitag-cli COMPONENT cli)

# Packaging and installing take the programs as built: the tests make a
# package from the build folder and must not start a build themselves.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumitag)
set(CPACK_PACKAGE_VENDOR "The Lumitag developers")
set(CPACK_PACKAGE_CONTACT "The Lumitag developers <lumitag@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "caption, date and rename JPEG photos")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Lumitag lists the JPEG photos of a folder with their EXIF Image\n"
  "Description, User Comment, Artist and date, lets you caption them one\n"
  "after another, and renames whole folders from a pattern of the date, the\n"
  "texts and a counter. lumitag-cli does the same from the command line.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# Staged with DESTDIR, so that the install does not refresh a desktop cache
# inside the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lumitag.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the SVG plugin draws
# the window's icon; Qt's French texts and xdg-mime (the default image
# editor) are welcome but not needed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
include(CPack)
