# calvetra-soak: long randomised runs of the processor in-process, and the cost
# per block through silence. A short soak runs with the tests.
file(GLOB CALVETRA_SOAK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/soak/*.cpp)
if(NOT CALVETRA_SOAK_SOURCES)
    return()
endif()
add_executable(calvetra-soak ${CALVETRA_SOAK_SOURCES})
target_link_libraries(calvetra-soak PRIVATE calvetra_product)
target_include_directories(calvetra-soak PRIVATE ${CMAKE_SOURCE_DIR}/tools)
if(TARGET tests_host_tools)
    add_dependencies(tests_host_tools calvetra-soak) # its command line is tested there
endif()
calvetra_strict_sources(${CALVETRA_SOAK_SOURCES})

if(CALVETRA_BUILD_TESTS)
    # 30 s of audio (10 s in a sanitizer tree, which runs several times slower):
    # every rate, block sizes up to 4096, a few state and sound jobs.
    if(CALVETRA_SANITIZE)
        set(calvetra_soak_seconds 10)
    else()
        set(calvetra_soak_seconds 30)
    endif()
    add_test(NAME soak.short COMMAND calvetra-soak --seconds ${calvetra_soak_seconds} --seed 7)
    set_tests_properties(soak.short PROPERTIES
        ENVIRONMENT "CALVETRA_TEST_HOME=${CMAKE_BINARY_DIR}/test-home"
        TIMEOUT 600)
endif()
