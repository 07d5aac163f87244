# libFuzzer targets, in a clang tree configured with
#   -DCALVETRA_SANITIZE=address,undefined -DCALVETRA_FUZZ=ON
# (coverage is switched on for the whole tree in Sanitizers.cmake). Each target
# runs with the tests for a bounded number of inputs, starting from the seed
# corpus in tests/fuzz/corpus/<name>; what it finds new goes to the build tree.
if(NOT CALVETRA_FUZZ)
    return()
endif()

# Sources sit one level down, so the test suites' folder glob does not take them.
set(CALVETRA_FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz/targets)
set(CALVETRA_FUZZ_CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus)
# Inputs per target under ctest; about 20 s each on one core. A minute per input
# before libFuzzer calls it a hang: the tree is built at -O0. The response files
# cost most (a pool job and the convolution per input).
set(CALVETRA_FUZZ_RUNS_SCALE 1 CACHE STRING "Multiplies the inputs each fuzz target runs under ctest")

add_library(calvetra_fuzz_rig STATIC ${CALVETRA_FUZZ_DIR}/FuzzRig.cpp ${CMAKE_SOURCE_DIR}/tools/soak/Home.cpp)
target_link_libraries(calvetra_fuzz_rig PUBLIC calvetra_product)
target_include_directories(calvetra_fuzz_rig PUBLIC ${CMAKE_SOURCE_DIR}/tools)
calvetra_strict_sources(${CALVETRA_FUZZ_DIR}/FuzzRig.cpp)

# Writes the seed corpus: calvetra-fuzz-corpus tests/fuzz/corpus
add_executable(calvetra-fuzz-corpus ${CALVETRA_FUZZ_DIR}/MakeCorpus.cpp)
target_link_libraries(calvetra-fuzz-corpus PRIVATE calvetra_fuzz_rig)
calvetra_strict_sources(${CALVETRA_FUZZ_DIR}/MakeCorpus.cpp)

function(calvetra_fuzz_target name source corpus runs)
    math(EXPR runs "${runs} * ${CALVETRA_FUZZ_RUNS_SCALE}")
    add_executable(${name} ${CALVETRA_FUZZ_DIR}/${source})
    target_link_libraries(${name} PRIVATE calvetra_fuzz_rig)
    # libFuzzer pulls in libstdc++ ahead of a shared sanitizer runtime, which must
    # come first; the fuzzers load no plug-in, so they take the static runtime.
    target_link_options(${name} PRIVATE -fsanitize=fuzzer -static-libsan)
    calvetra_strict_sources(${CALVETRA_FUZZ_DIR}/${source})
    if(CALVETRA_BUILD_TESTS)
        set(work ${CMAKE_BINARY_DIR}/fuzz/${corpus})
        add_test(NAME fuzz.${corpus}
            COMMAND ${CMAKE_COMMAND} -E env CALVETRA_TEST_HOME=${CMAKE_BINARY_DIR}/test-home
                    $<TARGET_FILE:${name}> -runs=${runs} -seed=1 -timeout=60 -rss_limit_mb=3072
                    -max_len=16384 -artifact_prefix=${work}/ ${work}/found ${CALVETRA_FUZZ_CORPUS}/${corpus})
        set_tests_properties(fuzz.${corpus} PROPERTIES TIMEOUT 600)
        # Each seed alone in a process of its own, as per-file runs take them.
        add_test(NAME fuzz.${corpus}.eachSeedAlone
            COMMAND ${CMAKE_COMMAND} -E env CALVETRA_TEST_HOME=${CMAKE_BINARY_DIR}/test-home
                    ${CMAKE_COMMAND} -DTARGET=$<TARGET_FILE:${name}> -DCORPUS=${CALVETRA_FUZZ_CORPUS}/${corpus}
                    -P ${CMAKE_SOURCE_DIR}/tests/fuzz/EachSeedAlone.cmake)
        set_tests_properties(fuzz.${corpus}.eachSeedAlone PROPERTIES TIMEOUT 900)
        # libFuzzer writes new inputs into its first corpus folder.
        file(MAKE_DIRECTORY ${work}/found)
    endif()
endfunction()

calvetra_fuzz_target(calvetra-fuzz-state FuzzState.cpp state 6000)
calvetra_fuzz_target(calvetra-fuzz-preset FuzzPreset.cpp preset 6000)
calvetra_fuzz_target(calvetra-fuzz-ir-file FuzzIrFile.cpp ir 1200)
