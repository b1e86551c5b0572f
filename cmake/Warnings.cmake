add_compile_options(-Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
                    -Wnon-virtual-dtor -Woverloaded-virtual)
# GCC 12 reports impossible overlaps in std::string's operator+ once it is
# inlined at -O2 (GCC bug 105329); the warning says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
    # With the sanitizers' instrumentation GCC 12 also reports members of
    # libstdc++'s own regex automaton as maybe uninitialized.
    if(TARSEL_SANITIZE OR TARSEL_TSAN)
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endif()
# In a unity build a source is included into the batch rather than compiled
# as the main file, and GCC then takes the private classes a .cpp defines
# around its anonymous-namespace helpers for classes a header could share.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_UNITY_BUILD)
    add_compile_options(-Wno-subobject-linkage)
endif()
if(TARSEL_WERROR)
    add_compile_options(-Werror)
endif()
