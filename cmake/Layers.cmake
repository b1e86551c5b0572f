# One static library per layer of the tool. A layer links only the layers
# below it, and its test suite links it whole and nothing above it
# (cmake/TestSuite.cmake), so a symbol reached upward fails to link there; the
# program itself links every layer and would not notice. scripts/check-layers
# does the same for includes, which the compiler alone cannot refuse because
# every layer shares src/ as its include root, and reads what each layer may
# reach from these targets' links.
#
# tarsel_add_layer(<target> <dir> [RECURSE] [DEPENDS <targets>...])
# builds <target> from the .cpp files of <dir> (of its sub-folders too with
# RECURSE); a layer with no sources yet is an INTERFACE library, so that the
# layers above can already name it.
function(tarsel_add_layer name dir)
    cmake_parse_arguments(ARG "RECURSE" "" "DEPENDS" ${ARGN})
    if(ARG_RECURSE)
        file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    else()
        file(GLOB _sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    endif()
    list(FILTER _sources EXCLUDE REGEX "/tests/")
    if(_sources)
        add_library(${name} STATIC ${_sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    endif()
endfunction()
