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

# The tests are grouped by layer, then by behaviour: one executable per folder
# under a layer's folder (tests_<layer>_<behaviour>). The layer says what it links:
#   engine/  the plain C++ engine and tables
#   plugin/  the plug-in's own code in-process (processor, impulse responses, presets, editor)
#   host/    JUCE's plug-in hosting: the built VST3 / LV2 loaded as a DAW does
# A layer's rig sits in its folder; support/ holds what the layers share.
# What every test target of a kind shares: libraries, include paths, the paths
# of the built artefacts. The precompiled-header anchors get it too, so their
# headers can be reused by the suites.
function(calvetra_test_settings target)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest)
    # The project's warning flags on the whole target, the precompiled header's own
    # compile included (-Wpedantic changes predefined macros, so they must match);
    # JUCE's headers stay system headers there as well.
    target_compile_options(${target} PRIVATE ${CALVETRA_WARNINGS})
    target_compile_definitions(${target} PRIVATE
        # CMake has bundle targets only on Apple: the .vst3 folder comes from JUCE itself.
        CALVETRA_BUILT_VST3="$<TARGET_GENEX_EVAL:Calvetra_VST3,$<TARGET_PROPERTY:Calvetra_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        CALVETRA_BUILT_LV2="$<TARGET_FILE_DIR:Calvetra_LV2>"
        CALVETRA_LV2_URI="${CALVETRA_LV2_URI}"
        CALVETRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        CALVETRA_BUILT_STANDALONE="$<$<TARGET_EXISTS:Calvetra_Standalone>:$<TARGET_FILE:Calvetra_Standalone>>"
        CALVETRA_RENDER_EXE="$<$<TARGET_EXISTS:calvetra-render>:$<TARGET_FILE:calvetra-render>>"
        CALVETRA_LILV_HOST_EXE="$<TARGET_FILE:calvetra-lilv-host>"
        CALVETRA_BUILT_VST3_PRESETS="${CMAKE_BINARY_DIR}/vst3-presets")
    # The console tools, for the tests of their command lines (empty when not built).
    foreach(tool IN ITEMS snapshot echoplot bench soak factory presets)
        string(TOUPPER ${tool} upper)
        target_compile_definitions(${target} PRIVATE
            CALVETRA_${upper}_EXE="$<$<TARGET_EXISTS:calvetra-${tool}>:$<TARGET_FILE:calvetra-${tool}>>")
    endforeach()
endfunction()

# A small LV2 host on Debian's lilv, with no JUCE in it: the host suites run the
# built LV2 through it as well as through JUCE's hosting.
pkg_check_modules(CALVETRA_LILV REQUIRED IMPORTED_TARGET lilv-0)
# It counts the allocations inside the plug-in's runs: its operator new, exported,
# is the one the plug-in's code calls.
add_executable(calvetra-lilv-host ${CMAKE_SOURCE_DIR}/tests/support/LilvTestHost.cpp
                                  ${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp)
target_include_directories(calvetra-lilv-host PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(calvetra-lilv-host PRIVATE PkgConfig::CALVETRA_LILV)
set_target_properties(calvetra-lilv-host PROPERTIES ENABLE_EXPORTS ON)
# GCC 12 takes the atom forge's frame stack (the LV2 headers' own idiom) for a dangling pointer.
target_compile_options(calvetra-lilv-host PRIVATE ${CALVETRA_WARNINGS} -Wno-dangling-pointer)

# JUCE and GoogleTest parsed once per kind of JUCE suite instead of once per test
# file: on two cores that is most of the suites' build time.
set(CALVETRA_TEST_PCH_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_dsp/juce_dsp.h>
    <juce_gui_basics/juce_gui_basics.h>
    <gtest/gtest.h>)
foreach(kind IN ITEMS product host)
    # An executable like the suites, so the header is compiled with their code-model flags.
    add_executable(calvetra_test_pch_${kind} ${CMAKE_SOURCE_DIR}/tests/support/PchAnchor.cpp)
    if(kind STREQUAL "host")
        calvetra_test_settings(calvetra_test_pch_${kind} calvetra_host)
    else()
        calvetra_test_settings(calvetra_test_pch_${kind} calvetra_product)
    endif()
    target_precompile_headers(calvetra_test_pch_${kind} PRIVATE ${CALVETRA_TEST_PCH_HEADERS})
endforeach()

function(calvetra_test_suite layer behaviour)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${layer}/${behaviour}/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(name ${layer}_${behaviour})
    set(support ${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp)
    if(behaviour STREQUAL "editor")
        # The X helpers: window-manager atoms on a bare X server, screen grabs.
        list(APPEND support ${CMAKE_SOURCE_DIR}/tests/support/ScreenGrab.cpp)
    endif()
    if(layer STREQUAL "engine")
        set(libs calvetra_engine GTest::gtest_main)
    else()
        list(APPEND support ${CMAKE_SOURCE_DIR}/tests/support/JuceTestMain.cpp)
        if(layer STREQUAL "host")
            # The plain tables too, for the names a host should see.
            set(libs calvetra_host calvetra_engine)
            set(pch calvetra_test_pch_host)
        else()
            set(libs calvetra_product)
            set(pch calvetra_test_pch_product)
        endif()
    endif()
    add_executable(tests_${name} ${sources} ${support})
    calvetra_strict_sources(${sources})
    calvetra_test_settings(tests_${name} ${libs})
    if(pch)
        target_precompile_headers(tests_${name} REUSE_FROM ${pch})
    endif()
    if(layer STREQUAL "host")
        add_dependencies(tests_${name} Calvetra_VST3 Calvetra_LV2)
        if(TARGET Calvetra_Standalone)
            add_dependencies(tests_${name} Calvetra_Standalone)
        endif()
        foreach(tool IN ITEMS calvetra-render calvetra-snapshot calvetra-echoplot calvetra-bench calvetra-factory calvetra-lilv-host calvetra-presets)
            if(TARGET ${tool})
                add_dependencies(tests_${name} ${tool})
            endif()
        endforeach()
    endif()
    gtest_discover_tests(tests_${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        # gtest_discover_tests (CMake 3.25) flattens a list-valued property, so only one
        # variable reaches the tests: the JUCE test main derives HOME and the XDG folders from it.
        PROPERTIES ENVIRONMENT "CALVETRA_TEST_HOME=${CALVETRA_TEST_HOME}" TIMEOUT 600)
endfunction()

foreach(layer IN ITEMS engine plugin host)
    file(GLOB behaviours LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/tests/${layer}
         CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${layer}/*)
    foreach(behaviour IN LISTS behaviours)
        if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/${layer}/${behaviour})
            calvetra_test_suite(${layer} ${behaviour})
        endif()
    endforeach()
endforeach()

# The factory bank's tests play the demo phrase, the one calvetra-render plays.
if(TARGET tests_host_sounds)
    target_sources(tests_host_sounds PRIVATE ${CMAKE_SOURCE_DIR}/tools/render/Signals.cpp)
    target_include_directories(tests_host_sounds PRIVATE ${CMAKE_SOURCE_DIR}/tools)
endif()

# No include in source/ or tools/ runs upward in the layering the README draws;
# the second run shows the check finds upward, sideways and relative includes
# (files/ reaching up to presets/, engine/ reaching files/; presets/ may).
add_test(NAME layering.includes
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/tests/layering/CheckLayering.cmake)
add_test(NAME layering.findsUpwardIncludes
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/tests/layering/upward -P ${CMAKE_SOURCE_DIR}/tests/layering/CheckLayering.cmake)
set_tests_properties(layering.findsUpwardIncludes PROPERTIES
    PASS_REGULAR_EXPRESSION "layering: 6 includes break the layering")

# The framework wrappers' diffs give the copies the build compiles, and a diff that
# no longer applies to the framework's text stops configuring.
# One test per set of copies: the module folder, the sources and diffs, the copies' folder.
function(calvetra_patching_test name module sources patches built)
    string(REPLACE ";" "|" sources "${sources}")
    string(REPLACE ";" "|" patches "${patches}")
    add_test(NAME framework_patches.${name}
        COMMAND ${CMAKE_COMMAND} -DMODULE=${module} -DPATCH_DIR=${CALVETRA_WRAPPER_PATCH_DIR}
                "-DSOURCES=${sources}" "-DPATCHES=${patches}"
                -DBUILT=${built} -DWORK=${CMAKE_BINARY_DIR}/framework-patches-check-${name}
                -P ${CMAKE_SOURCE_DIR}/tests/framework_patches/CheckPatching.cmake)
endfunction()
calvetra_patching_test(applyOrStop ${CALVETRA_CLIENT_MODULE} "${CALVETRA_WRAPPER_SOURCES}" "${CALVETRA_WRAPPER_PATCHES}" ${CALVETRA_WRAPPER_DIR})
calvetra_patching_test(sharedApplyOrStop ${CALVETRA_PROCESSORS_MODULE} "${CALVETRA_WRAPPER_SHARED_SOURCES}"
                       "${CALVETRA_WRAPPER_SHARED_PATCHES}" ${CALVETRA_WRAPPER_SHARED_DIR})
calvetra_patching_test(hostingApplyOrStop ${CALVETRA_PROCESSORS_MODULE} "${CALVETRA_HOSTING_SOURCES}"
                       "${CALVETRA_HOSTING_PATCHES}" ${CALVETRA_HOSTING_DIR})
