# tarsel_add_test_suite(<name> <dir> [DATA <folder>] [LAYER <target>] <libraries>...)
# builds one test executable from every *.cpp in <dir> and its sub-folders
# and registers each test with CTest. Every suite links the shared test kit
# (tests/support), sees <dir> as an include folder for the headers its tests
# share, and sees its own fixtures folder as TARSEL_TEST_DATA: <folder>, by
# default <dir>/data.
#
# LAYER names the layer the suite tests. It is linked whole, every object of
# it and not only those a test reaches, and with nothing above it: a call
# from that layer into a higher one then has no definition and the suite
# fails to link.
# Every test runs with the leak checker's suppressions (tests/lsan.supp), added
# to whatever LSAN_OPTIONS the caller sets: CTest then applies them whether it
# runs from scripts/test or on its own.
set(TARSEL_LSAN_OPTIONS "suppressions=${CMAKE_CURRENT_LIST_DIR}/../tests/lsan.supp")

function(tarsel_add_test_suite name dir)
    cmake_parse_arguments(ARG "" "DATA;LAYER" "" ${ARGN})
    if(NOT ARG_DATA)
        set(ARG_DATA ${dir}/data)
    endif()
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT _sources)
        return()
    endif()
    add_executable(${name} ${_sources})
    if(ARG_LAYER)
        target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${ARG_LAYER}>")
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS} tarsel_test_support
        GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${dir})
    # GoogleTest's parameter-name lambdas shadow by design, and tables of
    # test values mix int and size_t freely; the strict conversion checks
    # guard the shipped code, not its tests.
    target_compile_options(${name} PRIVATE -Wno-shadow -Wno-conversion -Wno-sign-conversion)
    target_compile_definitions(${name} PRIVATE
        TARSEL_TEST_DATA="${ARG_DATA}"
        TARSEL_BINARY="$<TARGET_FILE:tarsel>")
    # A test that calls GTEST_SKIP (the real data absent) shows as skipped.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "TARSEL_BINARY=$<TARGET_FILE:tarsel>"
        ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=string_append::${TARSEL_LSAN_OPTIONS}"
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()
