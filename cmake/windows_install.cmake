# The installable folder of the Windows build, laid out by our own rules (Qt's deployment
# tool does not run here): `cmake --install build-win --prefix <folder>` puts novarel.exe,
# the helper service and the console programs at the top, with the Qt libraries, the Qt
# plugins the app loads, the mingw runtime and the shipped fonts beside them.
#
# Which DLLs go in is read from the programs' import tables at install time, so a library
# that starts to link another brings it along. A DLL found in neither Qt's nor mingw's folder
# is the system's own and stays out.
include_guard(GLOBAL)

function(novarel_windows_install)
    set(qt_prefix ${QT6_INSTALL_PREFIX})
    if(NOT qt_prefix)
        get_filename_component(qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
    endif()
    set(plugins ${qt_prefix}/plugins)
    # Only the plugins the app loads: the window system, the style the platform brings, SVG
    # and ICO pictures and SVG icons, and TLS through the system's Schannel.
    set(plugin_files
        platforms/qwindows.dll
        styles/qwindowsvistastyle.dll
        imageformats/qsvg.dll
        imageformats/qico.dll
        iconengines/qsvgicon.dll
        tls/qschannelbackend.dll)
    foreach(file ${plugin_files})
        get_filename_component(folder ${file} DIRECTORY)
        install(FILES ${plugins}/${file} DESTINATION ${folder} COMPONENT app)
    endforeach()

    install(TARGETS novarel NovarelHelperService Anchorset Anchorlift NovarelHelperSetup
            RUNTIME DESTINATION . COMPONENT app)
    install(DIRECTORY ${NOVAREL_APP_FONTS_DIR} DESTINATION assets COMPONENT app)
    # A sans face for systems without Windows' own interface face (Wine without its fonts),
    # from Debian's fonts-dejavu-core, with its licence.
    set(dejavu /usr/share/fonts/truetype/dejavu)
    install(FILES ${dejavu}/DejaVuSans.ttf ${dejavu}/DejaVuSans-Bold.ttf DESTINATION assets/fonts COMPONENT app)
    install(FILES /usr/share/doc/fonts-dejavu-core/copyright DESTINATION assets/fonts RENAME DejaVu-LICENSE.txt
            COMPONENT app)
    # Colour emoji for names with flags and pictographs: Windows' own emoji face has no flags,
    # and older systems have no colour face at all. From Debian's fonts-noto-color-emoji, with
    # its licence; loaded with the other shipped fonts at start-up.
    set(emoji /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf)
    if(NOT EXISTS ${emoji})
        message(FATAL_ERROR "${emoji} is missing: run scripts/install-deps (fonts-noto-color-emoji)")
    endif()
    install(FILES ${emoji} DESTINATION assets/fonts COMPONENT app)
    install(FILES /usr/share/doc/fonts-noto-color-emoji/copyright DESTINATION assets/fonts
            RENAME NotoColorEmoji-LICENSE.txt COMPONENT app)
    # Plugins are found beside the program; no Qt install path on this machine leaks in.
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/windows_qt.conf DESTINATION . RENAME qt.conf COMPONENT app)

    # The stand-ins of the native library and the engine, so the folder runs for tests;
    # a shipped folder takes the real ones in their place.
    install(TARGETS hub novarel_engine RUNTIME DESTINATION . COMPONENT standins LIBRARY DESTINATION . COMPONENT standins)

    set(search_dirs ${qt_prefix}/bin)
    foreach(dir ${NOVAREL_MINGW_RUNTIME_DIRS})
        list(APPEND search_dirs ${dir})
    endforeach()
    find_program(NOVAREL_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
    find_program(NOVAREL_MINGW_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)
    set(roots novarel.exe NovarelHelperService.exe Anchorset.exe Anchorlift.exe NovarelHelperSetup.exe ${plugin_files})
    install(CODE "
        set(NOVAREL_OBJDUMP \"${NOVAREL_MINGW_OBJDUMP}\")
        set(NOVAREL_STRIP \"${NOVAREL_MINGW_STRIP}\")
        set(NOVAREL_ROOTS \"${roots}\")
        set(NOVAREL_SEARCH \"${search_dirs}\")
        " COMPONENT app)
    install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/windows_runtime_dlls.cmake COMPONENT app)
endfunction()
