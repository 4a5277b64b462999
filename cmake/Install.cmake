# The installed system: one module folder (<prefix>/lib/flashpress) with the program, its window
# module, its driver and the driver's dialogs module, the message library, our components in place of the maker's libraries and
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
if(TARGET HalcydDialogs)
    # The driver's dialog windows, which the driver loads from its own folder when one opens.
    install(TARGETS HalcydDialogs LIBRARY DESTINATION ${FLASHPRESS_MODULE_DIR})
endif()
install(TARGETS Vantry Hesperon Quillstand LIBRARY DESTINATION ${FLASHPRESS_MODULE_DIR})
install(FILES ${module_data}/ChipProperty.cfg ${vantry_data}/ChipSFR.cfg
              ${vantry_data}/ChipHw.cfg ${vantry_data}/Vantry.cfg
        DESTINATION ${FLASHPRESS_MODULE_DIR})
install(FILES ${module_data}/Diag/mUsbIce.ini ${module_data}/Diag/ErrCodeStr.ini
        DESTINATION ${FLASHPRESS_MODULE_DIR}/Diag)

# The files an administrator edits: the settings and the log settings. A /usr install (the Debian
# package) keeps them in /etc/flashpress, configuration files the package manager keeps the
# edits of on upgrade, with a link to each in the module folder; any other prefix gets the files
# themselves in the module folder.
install(CODE "
    set(module \"\${CMAKE_INSTALL_PREFIX}/${FLASHPRESS_MODULE_DIR}\")
    foreach(name Flashpress.ini ZoLog.ini)
        set(source \"${module_data}/\${name}\")
        if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
            # file(INSTALL) puts DESTDIR before an absolute destination itself.
            file(INSTALL \"\${source}\" DESTINATION /etc/flashpress)
            message(STATUS \"Installing: \$ENV{DESTDIR}\${module}/\${name} -> /etc/flashpress/\${name}\")
            file(CREATE_LINK /etc/flashpress/\${name} \"\$ENV{DESTDIR}\${module}/\${name}\" SYMBOLIC)
        else()
            file(INSTALL \"\${source}\" DESTINATION \"\${module}\")
        endif()
    endforeach()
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
