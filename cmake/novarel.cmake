# Shared build functions: warnings, tests, fuzzers, benchmarks and module discovery.
include_guard(GLOBAL)

# Warnings are errors in our own code only; third-party headers come in as system includes.
function(novarel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
    if(CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # mingw-w64's GCC 12 reports a dangling pointer inside std::exchange of a nested
        # std::optional (the cells' select listeners) at -O3, where there is none.
        target_compile_options(${target} PRIVATE -Wno-dangling-pointer)
    endif()
endfunction()

function(novarel_add_subdirectory_if_present dir)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
    endif()
endfunction()

# Adds every listed subfolder that has a CMakeLists.txt, so new modules need no edit here.
function(novarel_add_present_subdirectories)
    foreach(dir ${ARGN})
        novarel_add_subdirectory_if_present(${dir})
    endforeach()
endfunction()

# Registers a library of the app so that the app executable links it.
function(novarel_app_module target)
    set_property(GLOBAL APPEND PROPERTY NOVAREL_APP_MODULES ${target})
endfunction()

# Boost 1.74's Asio uses std::exchange without including <utility>; GCC 12 in C++20
# mode no longer brings it in transitively.
function(novarel_use_boost target)
    if(TARGET Boost::headers)
        target_link_libraries(${target} PUBLIC Boost::headers)
    endif()
    target_compile_options(${target} PUBLIC -include utility)
    target_compile_definitions(${target} PUBLIC BOOST_ALL_NO_LIB)
endfunction()

# The cross compiler sees only the third-party headers we allow it, never /usr/include.
function(novarel_cross_includes)
    set(dir ${CMAKE_BINARY_DIR}/xinclude)
    file(MAKE_DIRECTORY ${dir})
    foreach(lib boost nlohmann)
        if(NOT EXISTS ${dir}/${lib})
            file(CREATE_LINK /usr/include/${lib} ${dir}/${lib} SYMBOLIC)
        endif()
    endforeach()
    add_library(novarel_cross_headers INTERFACE)
    target_include_directories(novarel_cross_headers SYSTEM INTERFACE ${dir})
    add_library(Boost::headers ALIAS novarel_cross_headers)
    add_library(nlohmann_json::nlohmann_json ALIAS novarel_cross_headers)
endfunction()

# Types from a source's unnamed namespace inside a unity unit are no header's ODR hazard, so
# the warning that would say so is off for unity targets.
function(novarel_unity_warnings target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# novarel_add_gtest(NAME n SOURCES a.cpp ... LIBS x ... [QT_MAIN] [PER_SOURCE prefix]
#                   [TIMEOUT s] [LABELS l ...] [ENVIRONMENT k=v ...])
# QT_MAIN gives the test a QApplication (offscreen) before the tests run.
# The sources are compiled as one unity unit: most of a test source's compile time goes to
# the headers and templates it shares with its neighbours, so one program per folder costs a
# fraction of one program per source, and links the app once instead of once per source.
# With PER_SOURCE, each source that holds tests is still its own CTest entry, <prefix><file>
# (or <file> if that starts with the prefix already), which runs only that file's test
# suites; a suite must then belong to one file only.
function(novarel_add_gtest)
    cmake_parse_arguments(T "QT_MAIN" "NAME;TIMEOUT;PER_SOURCE" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_QT_MAIN)
        target_link_libraries(${T_NAME} PRIVATE novarel_test_qt_main)
    else()
        target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
    endif()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock ${T_LIBS})
    novarel_warnings(${T_NAME})
    if(NOVAREL_UNITY AND NOT CMAKE_CROSSCOMPILING)
        set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
        novarel_unity_warnings(${T_NAME})
    endif()
    # A test program's own code is compiled for the build's speed, unoptimised: what it tests
    # runs from the app's optimised libraries, and optimising the test bodies cost a third of
    # their compile time for nothing a test checks.
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
        target_compile_options(${T_NAME} PRIVATE -O0)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()

    set(entries)
    if(DEFINED T_PER_SOURCE)
        set(seen_suites)
        foreach(source ${T_SOURCES})
            if(NOT source MATCHES "\\.cpp$")
                continue()
            endif()
            if(NOT IS_ABSOLUTE ${source})
                set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
            endif()
            # Each match ends with the suite's name, so no semicolon of the code can split it
            # as a list.
            file(READ ${source} text)
            string(REGEX MATCHALL "(^|\n)[ \t]*TEST(_F|_P)?\\([ \t]*[A-Za-z0-9_]+" suites "${text}")
            if(NOT suites)
                continue()
            endif()
            list(TRANSFORM suites REPLACE "^.*\\([ \t]*" "")
            list(REMOVE_DUPLICATES suites)
            set(filter)
            foreach(suite ${suites})
                if(suite IN_LIST seen_suites)
                    message(FATAL_ERROR "${T_NAME}: test suite ${suite} appears in more than one source")
                endif()
                # A parameterised suite's tests are named <instantiation>/<suite>.<test>.
                list(APPEND filter "${suite}.*" "*/${suite}.*")
            endforeach()
            list(APPEND seen_suites ${suites})
            get_filename_component(base ${source} NAME_WE)
            set(entry ${base})
            string(FIND ${base} ${T_PER_SOURCE} at)
            if(NOT at EQUAL 0)
                set(entry ${T_PER_SOURCE}${base})
            endif()
            list(JOIN filter ":" filter)
            add_test(NAME ${entry} COMMAND ${T_NAME} --gtest_filter=${filter})
            list(APPEND entries ${entry})
        endforeach()
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        set(entries ${T_NAME})
    endif()
    if(NOT entries)
        message(FATAL_ERROR "${T_NAME}: no source holds a test")
    endif()
    set(environment QT_QPA_PLATFORM=offscreen NOVAREL_SOURCE_DIR=${PROJECT_SOURCE_DIR} ${T_ENVIRONMENT})
    # An entry whose filter selects nothing would otherwise pass.
    set_tests_properties(${entries} PROPERTIES TIMEOUT ${T_TIMEOUT}
        FAIL_REGULAR_EXPRESSION "Running 0 tests from" ENVIRONMENT "${environment}")
    if(T_LABELS)
        set_tests_properties(${entries} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# novarel_add_test_folder(DIR dir PREFIX p LIBS x ... [other novarel_add_gtest options])
# One test program, <p>tests, of every *_test.cpp in the folder, each source its own entry.
function(novarel_add_test_folder)
    cmake_parse_arguments(F "" "DIR;PREFIX" "" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${F_DIR}/*_test.cpp)
    novarel_add_gtest(NAME ${F_PREFIX}tests PER_SOURCE ${F_PREFIX} SOURCES ${tests} ${F_UNPARSED_ARGUMENTS})
endfunction()

# The fuzz build (clang) instruments everything it compiles, the project's libraries as much
# as the harnesses: libFuzzer's coverage feedback and ASan/UBSan checks would otherwise stop
# at the harness file. A UBSan finding ends the run like a crash. `function` is left out of
# UBSan: clang 14 refuses coroutine sources under it.
if(NOVAREL_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# novarel_add_fuzzer(NAME n SOURCES a.cpp ... LIBS x ... [CORPUS dir])
# With NOVAREL_FUZZ (clang) this is a libFuzzer binary, and fuzz/<n>.seeds names its seed
# corpus for scripts/run-fuzzers. Otherwise the same entry point is linked to a small replay
# driver and run by CTest over the seed corpus plus a bounded number of deterministic
# mutations, so every build keeps the target compiling and sound.
function(novarel_add_fuzzer)
    cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
    if(NOT TARGET fuzzers)
        add_custom_target(fuzzers)
    endif()
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    novarel_warnings(${F_NAME})
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    if(NOVAREL_FUZZ)
        target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
        file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}.seeds "${F_CORPUS}\n")
    else()
        if(NOT TARGET novarel_fuzz_replay_main)
            add_library(novarel_fuzz_replay_main STATIC ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
            novarel_warnings(novarel_fuzz_replay_main)
        endif()
        target_link_libraries(${F_NAME} PRIVATE novarel_fuzz_replay_main)
        set(args)
        if(F_CORPUS)
            set(args ${F_CORPUS})
        endif()
        add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${args})
        set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz-replay
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    add_dependencies(fuzzers ${F_NAME})
endfunction()

# novarel_add_benchmark(NAME n SOURCES a.cpp ... LIBS x ...)
function(novarel_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    if(NOT TARGET benchmarks)
        add_custom_target(benchmarks)
    endif()
    add_executable(${B_NAME} EXCLUDE_FROM_ALL ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark ${B_LIBS})
    novarel_warnings(${B_NAME})
    set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    add_dependencies(benchmarks ${B_NAME})
endfunction()
