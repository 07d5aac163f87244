set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# Several build trees of one checkout share compiled JUCE objects through ccache.
find_program(CALVETRA_CCACHE ccache)
if(CALVETRA_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros ${CALVETRA_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

# Warnings are errors for the project's own files; JUCE's module sources compile
# in the same targets, so the flags go on our source files only.
# JUCE's own headers are included as system headers there, so their warnings stay theirs.
set(CALVETRA_JUCE_MODULES_DIR /usr/share/juce/modules)
# -Wno-psabi: the engine's eight-lane vectors (Vec8) pass by value between inline
# functions that compile into the loop's AVX2 and baseline builds alike; GCC's note
# on the 32-byte vector calling convention concerns calls between separately
# compiled functions, which never happen for them.
set(CALVETRA_WARNINGS -isystem ${CALVETRA_JUCE_MODULES_DIR} -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wno-psabi -Werror)

function(calvetra_strict_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${CALVETRA_WARNINGS}")
endfunction()

function(calvetra_strict_target target)
    target_compile_options(${target} PRIVATE ${CALVETRA_WARNINGS})
endfunction()
