# Sanitizer builds: -DCALVETRA_SANITIZE=address,undefined (clang, with the fuzz
# targets) or -DCALVETRA_SANITIZE=thread (GCC: clang 14's shared TSan runtime
# crashes at start-up, and its static one clashes with the tests' own operator new).
# The flags go on every target of the tree, JUCE's module sources included, so no
# instrumented code meets an uninstrumented copy of the same framework. Only the
# system's libraries (libFLAC, libvorbis, X11, fontconfig, GoogleTest) stay plain.
set(CALVETRA_SANITIZE "" CACHE STRING "Sanitizers for the whole tree: address,undefined | thread (empty: none)")

if(NOT CALVETRA_SANITIZE)
    return()
endif()

string(REPLACE "," ";" calvetra_sanitizer_list "${CALVETRA_SANITIZE}")
if("thread" IN_LIST calvetra_sanitizer_list AND "address" IN_LIST calvetra_sanitizer_list)
    message(FATAL_ERROR "CALVETRA_SANITIZE: thread and address cannot share a tree")
endif()

set(calvetra_sanitizer_flags -fsanitize=${CALVETRA_SANITIZE} -fno-omit-frame-pointer)
# UndefinedBehaviorSanitizer findings stay recoverable, so that the suppression
# file applies to them; halt_on_error=1 (cmake/sanitizers/SanitizerDefaults.cpp)
# still stops the process at the first finding that is not suppressed.
# Line tables only: readable reports without the compile time of full debug info.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND calvetra_sanitizer_flags -gline-tables-only)
else()
    list(APPEND calvetra_sanitizer_flags -g1)
endif()
# -DCALVETRA_FUZZ=ON (clang): coverage for libFuzzer on every target, and the
# fuzz targets of cmake/Fuzz.cmake. The tests of the tree run as usual.
option(CALVETRA_FUZZ "Build the libFuzzer targets (clang, with a sanitizer list)" OFF)
if(CALVETRA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "CALVETRA_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
    endif()
    list(APPEND calvetra_sanitizer_flags -fsanitize=fuzzer-no-link)
endif()
add_compile_options(${calvetra_sanitizer_flags})
add_link_options(-fsanitize=${CALVETRA_SANITIZE})

# The plug-in bundles link with --no-undefined and are loaded into the host
# tests and calvetra-render: with clang, every binary shares the runtime's
# shared library, found through the rpath.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE calvetra_sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(calvetra_sanitizer_runtime_dir "${calvetra_sanitizer_runtime}" DIRECTORY)
    add_link_options(-shared-libsan -Wl,-rpath,${calvetra_sanitizer_runtime_dir})
endif()

# The release tree (GCC) is the warning gate. Clang words some warnings
# differently (-Wdouble-promotion on float-to-double initialisations, a bitwise
# | on bools meant for vectorising): in a clang tree they are shown, not fatal.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND CALVETRA_WARNINGS -Wno-error)
endif()

# lld links the many JUCE test executables much faster than the default linker.
find_program(CALVETRA_LLD ld.lld)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CALVETRA_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# Default options and suppressions built into every executable of the tree, so a
# plain ctest run in it behaves like the CI's. *_OPTIONS in the environment still win.
add_library(calvetra_sanitizer_defaults OBJECT ${CMAKE_SOURCE_DIR}/cmake/sanitizers/SanitizerDefaults.cpp)
target_compile_definitions(calvetra_sanitizer_defaults PRIVATE
    CALVETRA_SANITIZER_DIR="${CMAKE_SOURCE_DIR}/cmake/sanitizers")
link_libraries(calvetra_sanitizer_defaults)
