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

# One executable per folder under tests/ (support/ holds shared helpers). The
# folder's name says what it links:
#   engine*  the plain C++ engine and tables
#   host*    JUCE's plug-in hosting: the built VST3 / LV2 loaded as a DAW does
#   others   the plug-in's own code in-process (processor, impulse responses, presets, editor)
function(calvetra_test_suite name)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(support ${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp)
    if(name MATCHES "^engine")
        set(libs calvetra_engine GTest::gtest_main)
    else()
        list(APPEND support ${CMAKE_SOURCE_DIR}/tests/support/JuceTestMain.cpp)
        if(name MATCHES "^host")
            set(libs calvetra_host)
        else()
            set(libs calvetra_product)
        endif()
    endif()
    add_executable(tests_${name} ${sources} ${support})
    calvetra_strict_sources(${sources})
    target_include_directories(tests_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(tests_${name} PRIVATE ${libs} GTest::gtest)
    target_compile_definitions(tests_${name} PRIVATE
        # CMake has bundle targets only on Apple: the .vst3 folder comes from JUCE itself.
        CALVETRA_BUILT_VST3="$<TARGET_GENEX_EVAL:Calvetra_VST3,$<TARGET_PROPERTY:Calvetra_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        CALVETRA_BUILT_LV2="$<TARGET_FILE_DIR:Calvetra_LV2>"
        CALVETRA_LV2_URI="${CALVETRA_LV2_URI}"
        CALVETRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        CALVETRA_RENDER_EXE="$<$<TARGET_EXISTS:calvetra-render>:$<TARGET_FILE:calvetra-render>>")
    if(name MATCHES "^host")
        add_dependencies(tests_${name} Calvetra_VST3 Calvetra_LV2)
        if(TARGET calvetra-render)
            add_dependencies(tests_${name} calvetra-render)
        endif()
    endif()
    gtest_discover_tests(tests_${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        # gtest_discover_tests (CMake 3.25) flattens a list-valued property, so only one
        # variable reaches the tests: the JUCE test main derives HOME and the XDG folders from it.
        PROPERTIES ENVIRONMENT "CALVETRA_TEST_HOME=${CALVETRA_TEST_HOME}" TIMEOUT 600)
endfunction()

file(GLOB CALVETRA_TEST_DIRS LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir IN LISTS CALVETRA_TEST_DIRS)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/${dir} AND NOT dir STREQUAL "support")
        calvetra_test_suite(${dir})
    endif()
endforeach()
