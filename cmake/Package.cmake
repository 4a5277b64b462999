# The Debian package: `cpack -G DEB` in the release build makes flashpress_<version>_amd64.deb with
# the install of Install.cmake under /usr, Depends computed by dpkg-shlibdeps from the shared
# objects, the settings file as a configuration file, and maintainer scripts that reload the udev
# rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME flashpress)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install runs with prefix /usr into the package's staging root (DESTDIR), so the settings
# file lands in /etc.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGE_CONTACT "Flashpress developers <flashpress@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chip programmer for the gang, ICP and emulator boxes")
set(CPACK_PACKAGE_DESCRIPTION
    "Flashpress programs voice and microcontroller chips through the gang programmer\n"
    "boxes, the in-circuit programming boxes and the emulator, from a window or from\n"
    "the console. The package holds the program, its emulator driver, its message\n"
    "library and chip-information components in /usr/lib/flashpress, and the udev\n"
    "rules that give the desktop user the boxes.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# udev reads the rules file; nothing links to it. The device roads' libraries and zlib are opened
# at their first use rather than linked (Platform/LazyLibrary.h), so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "udev, libhidapi-hidraw0, libusb-0.1-4, libudev1, zlib1g")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# What Debian asks of every package: the copyright file and a compressed changelog.
set(doc_dir share/doc/${CPACK_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${doc_dir})
install(CODE "
    set(doc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${doc_dir}\")
    file(MAKE_DIRECTORY \"\${doc}\")
    execute_process(COMMAND gzip -9n -c \"${PROJECT_SOURCE_DIR}/packaging/debian/changelog\"
                    OUTPUT_FILE \"\${doc}/changelog.gz\" COMMAND_ERROR_IS_FATAL ANY)
")

include(CPack)
