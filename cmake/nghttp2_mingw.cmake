# libnghttp2 for the Windows cross-build, compiled from Debian's source package, which
# scripts/install-deps fetches with Debian's own source tooling: Debian ships no mingw-w64
# build of the library. Only the library's own sources are built, as a static library.
include_guard(GLOBAL)

set(NOVAREL_NGHTTP2_SOURCE_DIR /usr/local/src/novarel/nghttp2 CACHE PATH
    "nghttp2's unpacked Debian source package (scripts/install-deps puts it there)")

function(novarel_add_nghttp2_mingw)
    set(src ${NOVAREL_NGHTTP2_SOURCE_DIR})
    if(NOT EXISTS ${src}/lib/nghttp2_session.c)
        message(FATAL_ERROR "nghttp2's source is missing in ${src}: run scripts/install-deps")
    endif()
    file(STRINGS ${src}/CMakeLists.txt project_line REGEX "^project\\(nghttp2 VERSION [0-9.]+\\)")
    string(REGEX MATCH "([0-9]+)\\.([0-9]+)\\.([0-9]+)" PACKAGE_VERSION "${project_line}")
    if(NOT PACKAGE_VERSION)
        message(FATAL_ERROR "cannot read nghttp2's version from ${src}/CMakeLists.txt")
    endif()
    math(EXPR PACKAGE_VERSION_NUM
         "(${CMAKE_MATCH_1} << 16) | (${CMAKE_MATCH_2} << 8) | ${CMAKE_MATCH_3}" OUTPUT_FORMAT HEXADECIMAL)
    set(generated ${CMAKE_BINARY_DIR}/nghttp2/includes)
    configure_file(${src}/lib/includes/nghttp2/nghttp2ver.h.in ${generated}/nghttp2/nghttp2ver.h @ONLY)

    set(names pq map queue frame buf stream outbound_item session submit helper npn hd hd_huffman
        hd_huffman_data version priority_spec option callbacks mem http rcbuf extpri ratelim time debug)
    set(sources)
    foreach(name ${names})
        list(APPEND sources ${src}/lib/nghttp2_${name}.c)
    endforeach()
    add_library(novarel_nghttp2 STATIC ${sources})
    set_target_properties(novarel_nghttp2 PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
    target_include_directories(novarel_nghttp2 SYSTEM PUBLIC ${src}/lib/includes ${generated})
    # What nghttp2's configure step finds on Windows, in place of its config.h.
    target_compile_definitions(novarel_nghttp2
        PUBLIC NGHTTP2_STATICLIB
        PRIVATE BUILDING_NGHTTP2 WIN32 HAVE_TIME_H HAVE_SYSINFOAPI_H HAVE_GETTICKCOUNT64)
    target_link_libraries(novarel_nghttp2 PUBLIC ws2_32)
endfunction()
