# The Qt side of the Windows code (app/src/platform/*_win.cpp) is built only where a Windows
# Qt is at hand, which the cross-build has not. So that it cannot rot unbuilt, the cross-build
# compiles each file with the mingw-w64 compiler and -fsyntax-only against Debian's Qt and
# QCoro headers: the Windows API, the project's headers and the Qt API are all checked, and
# nothing is linked. Warnings are errors, as in the rest of our code.
set(NOVAREL_HOST_QT_INCLUDE /usr/include/x86_64-linux-gnu/qt6 CACHE PATH "Qt 6 headers for the Windows syntax check")
set(NOVAREL_HOST_QCORO_INCLUDE /usr/include/qcoro6 CACHE PATH "QCoro headers for the Windows syntax check")

if(NOT EXISTS ${NOVAREL_HOST_QT_INCLUDE}/QtCore/qglobal.h OR NOT EXISTS ${NOVAREL_HOST_QCORO_INCLUDE}/QCoro)
    message(FATAL_ERROR "The Windows syntax check needs Debian's Qt and QCoro headers: run scripts/install-deps")
endif()

set(_qt ${NOVAREL_HOST_QT_INCLUDE})
set(_qcoro ${NOVAREL_HOST_QCORO_INCLUDE})
set(_flags -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror
    -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -DQT_NO_DEBUG
    -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQT_NETWORK_LIB -DQT_CONCURRENT_LIB
    -I${PROJECT_SOURCE_DIR}/app/src
    -isystem ${_qt} -isystem ${_qt}/QtCore -isystem ${_qt}/QtGui -isystem ${_qt}/QtWidgets
    -isystem ${_qt}/QtNetwork -isystem ${_qt}/QtConcurrent
    -isystem ${_qcoro} -isystem ${_qcoro}/qcoro -isystem ${_qcoro}/QCoro
    # nlohmann and Boost, as the rest of the cross-build sees them
    -isystem ${CMAKE_BINARY_DIR}/xinclude)

file(GLOB _win_qt_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/src/platform/*_win.cpp)
set(_stamps)
foreach(source ${_win_qt_sources})
    get_filename_component(name ${source} NAME_WE)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/qt_syntax/${name}.checked)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_CXX_COMPILER} ${_flags} -MD -MF ${stamp}.d -MT ${stamp} ${source}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${source}
        DEPFILE ${stamp}.d
        COMMENT "Checking ${name}.cpp with the mingw-w64 compiler and the Qt headers"
        VERBATIM)
    list(APPEND _stamps ${stamp})
endforeach()
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/qt_syntax)
add_custom_target(novarel_platform_win_qt_check ALL DEPENDS ${_stamps})
