# tarsel_add_test_suite(<name> <dir> [DATA <folder>] <libraries>...)
# builds one test executable from every *.cpp in <dir> and registers each
# test with CTest. Every suite links the shared test kit (tests/support) and
# sees its own fixtures folder as TARSEL_TEST_DATA: <folder>, by default
# <dir>/data.
function(tarsel_add_test_suite name dir)
    cmake_parse_arguments(ARG "" "DATA" "" ${ARGN})
    if(NOT ARG_DATA)
        set(ARG_DATA ${dir}/data)
    endif()
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT _sources)
        return()
    endif()
    add_executable(${name} ${_sources})
    target_link_libraries(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS} tarsel_test_support
        GTest::gtest GTest::gmock GTest::gtest_main)
    # GoogleTest's parameter-name lambdas shadow by design, and tables of
    # test values mix int and size_t freely; the strict conversion checks
    # guard the shipped code, not its tests.
    target_compile_options(${name} PRIVATE -Wno-shadow -Wno-conversion -Wno-sign-conversion)
    target_compile_definitions(${name} PRIVATE
        TARSEL_TEST_DATA="${ARG_DATA}"
        TARSEL_BINARY="$<TARGET_FILE:tarsel>")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "TARSEL_BINARY=$<TARGET_FILE:tarsel>")
endfunction()
