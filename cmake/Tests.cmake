if(NOT CALVETRA_BUILD_TESTS)
    return()
endif()

# Every test runs with HOME and the XDG folders inside the build tree, never the real home.
set(CALVETRA_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
set(CALVETRA_TEST_ENV
    HOME=${CALVETRA_TEST_HOME}
    XDG_CONFIG_HOME=${CALVETRA_TEST_HOME}/.config
    XDG_DATA_HOME=${CALVETRA_TEST_HOME}/.local/share
    XDG_MUSIC_DIR=${CALVETRA_TEST_HOME}/Music
    CALVETRA_TEST_HOME=${CALVETRA_TEST_HOME})

# One executable per folder under tests/:
#   engine    plain C++ engine and tables
#   processor in-process tests of the plug-in's own code (processor, IR, presets, editor)
#   host      the built VST3 / LV2 loaded through JUCE's plug-in hosting
function(calvetra_test_suite name)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(support ${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp)
    if(NOT name STREQUAL "engine")
        list(APPEND support ${CMAKE_SOURCE_DIR}/tests/support/JuceTestMain.cpp)
    endif()
    add_executable(tests_${name} ${sources} ${support})
    calvetra_strict_sources(${sources})
    target_include_directories(tests_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(tests_${name} PRIVATE ${ARGN} GTest::gtest)
    target_compile_definitions(tests_${name} PRIVATE
        CALVETRA_BUILT_VST3="$<TARGET_BUNDLE_DIR:Calvetra_VST3>"
        CALVETRA_BUILT_LV2="$<TARGET_FILE_DIR:Calvetra_LV2>"
        CALVETRA_LV2_URI="${CALVETRA_LV2_URI}"
        CALVETRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        CALVETRA_RENDER_EXE="$<$<TARGET_EXISTS:calvetra-render>:$<TARGET_FILE:calvetra-render>>")
    gtest_discover_tests(tests_${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "${CALVETRA_TEST_ENV}" TIMEOUT 600)
endfunction()

calvetra_test_suite(engine calvetra_engine GTest::gtest_main)
calvetra_test_suite(processor calvetra_product)
calvetra_test_suite(host calvetra_host)
if(TARGET tests_host)
    add_dependencies(tests_host Calvetra_VST3 Calvetra_LV2)
    if(TARGET calvetra-render)
        add_dependencies(tests_host calvetra-render)
    endif()
endif()
