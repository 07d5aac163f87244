# The VST3 and LV2 wrappers are the framework's code, compiled into our bundles
# (and its LV2 hosting, compiled into the render tool and the host tests: below).
# Both bundles are built from copies of those two sources with our changes
# applied: each change is a unified diff in cmake/framework-patches/, against the
# framework's file as the module folder holds it (line ends as LF), with its
# reason written above the diff. A diff whose text no longer matches the
# installed JUCE stops configuring here, and the change must be reviewed against
# the new code.
#
# To change a wrapper: add a diff to CALVETRA_WRAPPER_PATCHES below (`diff -u`
# of the copy in build/<tree>/patched-wrappers/ before and after the change,
# paths a/<path> and b/<path> relative to the juce_audio_plugin_client module
# folder). The hosting's diffs go in CALVETRA_HOSTING_PATCHES the same way
# (build/<tree>/patched-hosting/, paths relative to juce_audio_processors).

# The wrapper sources compiled from copies, relative to the module folder.
set(CALVETRA_WRAPPER_SOURCES
    VST3/juce_VST3_Wrapper.cpp
    LV2/juce_LV2_Client.cpp)

# Applied in this order, each to the copies as the diffs before it left them.
set(CALVETRA_WRAPPER_PATCHES
    vst3-module-includes.patch
    vst3-checked-state-trailer.patch
    vst3-restart-after-state-restore.patch
    vst3-processor-freed-between-messages.patch
    vst3-controller-freed-between-messages.patch
    lv2-checked-state-text.patch
    lv2-announce-values.patch
    lv2-prepare-restored-state.patch
    lv2-typed-properties.patch
    lv2-common-header.patch
    lv2-named-program-presets.patch
    lv2-processor-freed-between-messages.patch)

# The framework's headers the LV2 wrapper includes from copies (relative to the
# juce_audio_processors module folder; the copies in patched-wrappers/shared/),
# and their diffs, applied the same way. The framework's LV2 hosting keeps its own.
set(CALVETRA_WRAPPER_SHARED_SOURCES
    format_types/juce_LV2Common.h)
set(CALVETRA_WRAPPER_SHARED_PATCHES
    lv2-common-absent-atoms.patch)

include(${CMAKE_CURRENT_LIST_DIR}/WrapperPatching.cmake)
set(CALVETRA_WRAPPER_DIR ${CMAKE_BINARY_DIR}/patched-wrappers)
set(CALVETRA_WRAPPER_PATCH_DIR ${CMAKE_SOURCE_DIR}/cmake/framework-patches)
get_target_property(CALVETRA_CLIENT_MODULE juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(CALVETRA_CLIENT_MODULE ${CALVETRA_CLIENT_MODULE}/juce_audio_plugin_client)

get_target_property(CALVETRA_PROCESSORS_MODULE juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
set(CALVETRA_PROCESSORS_MODULE ${CALVETRA_PROCESSORS_MODULE}/juce_audio_processors)

# The copies the formats compile.
calvetra_framework_copies(${CALVETRA_CLIENT_MODULE} ${CALVETRA_WRAPPER_DIR} ${CALVETRA_WRAPPER_PATCH_DIR}
                          "${CALVETRA_WRAPPER_SOURCES}" "${CALVETRA_WRAPPER_PATCHES}")
set(CALVETRA_WRAPPER_SHARED_DIR ${CALVETRA_WRAPPER_DIR}/shared)
calvetra_framework_copies(${CALVETRA_PROCESSORS_MODULE} ${CALVETRA_WRAPPER_SHARED_DIR} ${CALVETRA_WRAPPER_PATCH_DIR}
                          "${CALVETRA_WRAPPER_SHARED_SOURCES}" "${CALVETRA_WRAPPER_SHARED_PATCHES}")

# --- The framework's LV2 hosting, for the render tool and the host tests --------
# The hosting sources compiled from copies, relative to the juce_audio_processors
# module folder, and their diffs (paths relative to that folder).
set(CALVETRA_HOSTING_SOURCES
    juce_audio_processors.cpp
    format_types/juce_LV2PluginFormat.cpp)
set(CALVETRA_HOSTING_PATCHES
    hosting-module-includes.patch
    hosting-lv2-labelled-values.patch)

set(CALVETRA_HOSTING_DIR ${CMAKE_BINARY_DIR}/patched-hosting)
calvetra_framework_copies(${CALVETRA_PROCESSORS_MODULE} ${CALVETRA_HOSTING_DIR} ${CALVETRA_WRAPPER_PATCH_DIR}
                          "${CALVETRA_HOSTING_SOURCES}" "${CALVETRA_HOSTING_PATCHES}")

# Only the host library (calvetra_host, the one target built with hosting on)
# compiles the module's unit from the copy; the plug-in keeps the framework's.
get_target_property(sources juce_audio_processors INTERFACE_SOURCES)
set(swapped)
foreach(source IN LISTS sources)
    if(source MATCHES "/juce_audio_processors/juce_audio_processors\\.cpp$")
        list(APPEND swapped "$<IF:$<STREQUAL:$<TARGET_PROPERTY:NAME>,calvetra_host>,${CALVETRA_HOSTING_DIR}/juce_audio_processors.cpp,${source}>")
    else()
        list(APPEND swapped "${source}")
    endif()
endforeach()
if(sources STREQUAL swapped)
    message(FATAL_ERROR "juce_audio_processors no longer lists the module unit this build swaps for the host library")
endif()
set_property(TARGET juce_audio_processors PROPERTY INTERFACE_SOURCES "${swapped}")

# Every format target compiles every format's unit (each builds only its own):
# the two units are swapped for the copies in both.
foreach(format IN ITEMS VST3 LV2)
    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    set(swapped)
    foreach(source IN LISTS sources)
        if(source MATCHES "/juce_audio_plugin_client_VST3\\.cpp$")
            list(APPEND swapped ${CALVETRA_WRAPPER_DIR}/juce_VST3_Wrapper.cpp)
        elseif(source MATCHES "/juce_audio_plugin_client_LV2\\.cpp$")
            list(APPEND swapped ${CALVETRA_WRAPPER_DIR}/juce_LV2_Client.cpp)
        else()
            list(APPEND swapped ${source})
        endif()
    endforeach()
    list(LENGTH sources before)
    list(LENGTH swapped after)
    if(sources STREQUAL swapped OR NOT before EQUAL after)
        message(FATAL_ERROR "juce_audio_plugin_client_${format} no longer lists the wrapper units this build swaps")
    endif()
    set_property(TARGET juce_audio_plugin_client_${format} PROPERTY INTERFACE_SOURCES ${swapped})
endforeach()
