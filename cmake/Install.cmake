# The installed system: one module folder (<prefix>/lib/flashpress) with the program, its window
# module, its driver, the message library, our components in place of the maker's libraries and
# the data files they read; <prefix>/bin/Flashpress a link to the program (the module folder is
# found through it); the udev rules (packaging/), a desktop entry, an icon and the manual page.
# Nothing goes outside the prefix (DESTDIR honoured), but the settings file of a /usr install,
# which lives in /etc.
set(FLASHPRESS_MODULE_DIR lib/flashpress)
set(module_data ${PROJECT_SOURCE_DIR}/packaging/module)
set(vantry_data ${PROJECT_SOURCE_DIR}/DllProject/Vantry/Data)

install(TARGETS Flashpress RUNTIME DESTINATION ${FLASHPRESS_MODULE_DIR})
if(TARGET FlashpressWindow)
    # The window module, which the program loads from its own folder when a window opens.
    install(TARGETS FlashpressWindow LIBRARY DESTINATION ${FLASHPRESS_MODULE_DIR})
endif()
install(TARGETS Halcyd Tindle LIBRARY DESTINATION ${FLASHPRESS_MODULE_DIR})
install(TARGETS Vantry Hesperon Quillstand LIBRARY DESTINATION ${FLASHPRESS_MODULE_DIR})
install(FILES ${module_data}/ChipProperty.cfg ${module_data}/ZoLog.ini ${vantry_data}/ChipSFR.cfg
              ${vantry_data}/ChipHw.cfg ${vantry_data}/Vantry.cfg
        DESTINATION ${FLASHPRESS_MODULE_DIR})
install(FILES ${module_data}/Diag/mUsbIce.ini ${module_data}/Diag/ErrCodeStr.ini
        DESTINATION ${FLASHPRESS_MODULE_DIR}/Diag)

# The settings file. A /usr install (the Debian package) keeps it in /etc/flashpress, a
# configuration file the package manager keeps the user's edits of, with a link to it in the
# module folder; any other prefix gets the file itself in the module folder.
install(CODE "
    set(settings_source \"${module_data}/Flashpress.ini\")
    set(module \"\${CMAKE_INSTALL_PREFIX}/${FLASHPRESS_MODULE_DIR}\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        # file(INSTALL) puts DESTDIR before an absolute destination itself.
        file(INSTALL \"\${settings_source}\" DESTINATION /etc/flashpress)
        message(STATUS \"Installing: \$ENV{DESTDIR}\${module}/Flashpress.ini -> /etc/flashpress/Flashpress.ini\")
        file(CREATE_LINK /etc/flashpress/Flashpress.ini \"\$ENV{DESTDIR}\${module}/Flashpress.ini\" SYMBOLIC)
    else()
        file(INSTALL \"\${settings_source}\" DESTINATION \"\${module}\")
    endif()
")

# bin/Flashpress: a relative link, so the installed tree can move (dpkg -x into any root).
install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    message(STATUS \"Installing: \${bin}/Flashpress -> ../${FLASHPRESS_MODULE_DIR}/Flashpress\")
    file(CREATE_LINK \"../${FLASHPRESS_MODULE_DIR}/Flashpress\" \"\${bin}/Flashpress\" SYMBOLIC)
")

install(FILES ${PROJECT_SOURCE_DIR}/packaging/desktop/flashpress.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/desktop/flashpress.svg
        DESTINATION share/icons/hicolor/scalable/apps)
# The manual page compressed, as Debian keeps them; man reads it either way.
install(CODE "
    set(man \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/man/man1\")
    file(MAKE_DIRECTORY \"\${man}\")
    execute_process(COMMAND gzip -9n -c \"${PROJECT_SOURCE_DIR}/packaging/man/Flashpress.1\"
                    OUTPUT_FILE \"\${man}/Flashpress.1.gz\" COMMAND_ERROR_IS_FATAL ANY)
")

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
