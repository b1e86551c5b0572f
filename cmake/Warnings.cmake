add_compile_options(-Wall -Wextra)
# GCC 12 reports impossible overlaps in std::string's operator+ once it is
# inlined at -O2 (GCC bug 105329); the warning says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
endif()
if(TARSEL_WERROR)
    add_compile_options(-Werror)
endif()

# Builds one test executable from every *.cpp in DIR and registers each test
# with CTest.
function(tarsel_add_test_suite name dir)
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT _sources)
        return()
    endif()
    add_executable(${name} ${_sources})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        TARSEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TARSEL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
        TARSEL_BINARY="$<TARGET_FILE:tarsel>")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "TARSEL_BINARY=$<TARGET_FILE:tarsel>")
endfunction()
