# The font files the app ships in "assets/fonts" beside the program. They come from Debian's
# fonts-jetbrains-mono (scripts/install-deps) rather than from the repository, and are copied
# into every build, the Windows one included, so the app never depends on the fonts a machine
# happens to have.
include_guard(GLOBAL)

set(NOVAREL_FONT_SOURCE_DIR /usr/share/fonts/truetype/jetbrains-mono CACHE PATH
    "Folder of the JetBrains Mono font files the app ships")
set(NOVAREL_FONT_FILES
    JetBrainsMono-Regular.ttf JetBrainsMono-Italic.ttf
    JetBrainsMono-Medium.ttf JetBrainsMono-MediumItalic.ttf
    JetBrainsMono-Bold.ttf JetBrainsMono-BoldItalic.ttf)

# The face of the directional isolates is made here (make_marks_font.py says why) with
# Debian's fontTools.
find_program(NOVAREL_FONT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
execute_process(COMMAND ${NOVAREL_FONT_PYTHON} -c "import fontTools.fontBuilder"
    RESULT_VARIABLE novarel_font_tools_missing OUTPUT_QUIET ERROR_QUIET)
if(novarel_font_tools_missing)
    message(FATAL_ERROR "${NOVAREL_FONT_PYTHON} cannot import fontTools: run scripts/install-deps (python3-fonttools)")
endif()

# novarel_bundle_fonts(<target name> <destination folder>): a target, part of `all`, that keeps
# the destination's copies of the font files and their licence up to date.
function(novarel_bundle_fonts target dest)
    set(outputs)
    foreach(file ${NOVAREL_FONT_FILES})
        set(source ${NOVAREL_FONT_SOURCE_DIR}/${file})
        if(NOT EXISTS ${source})
            message(FATAL_ERROR "${source} is missing: run scripts/install-deps (fonts-jetbrains-mono)")
        endif()
        add_custom_command(OUTPUT ${dest}/${file}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${dest}/${file}
            DEPENDS ${source} VERBATIM)
        list(APPEND outputs ${dest}/${file})
    endforeach()
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/make_marks_font.py)
    add_custom_command(OUTPUT ${dest}/NovarelMarks.ttf
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}
        COMMAND ${NOVAREL_FONT_PYTHON} ${script} ${dest}/NovarelMarks.ttf
        DEPENDS ${script} VERBATIM)
    list(APPEND outputs ${dest}/NovarelMarks.ttf)
    # The licence travels with the files (Apache 2.0, as Debian records it).
    set(licence /usr/share/doc/fonts-jetbrains-mono/copyright)
    if(EXISTS ${licence})
        add_custom_command(OUTPUT ${dest}/JetBrainsMono-LICENSE.txt
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${licence} ${dest}/JetBrainsMono-LICENSE.txt
            DEPENDS ${licence} VERBATIM)
        list(APPEND outputs ${dest}/JetBrainsMono-LICENSE.txt)
    endif()
    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
