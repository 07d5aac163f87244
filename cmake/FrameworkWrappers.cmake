# The VST3 and LV2 wrappers are the framework's code, compiled into our bundles,
# and they read the host's state before the processor sees it: JUCE 7.0.5's VST3
# wrapper subtracts the size its own trailer states without checking it, and its
# LV2 wrapper allocates whatever size the state text states. Both bundles are
# built from copies of those two sources in which that reading goes through
# source/processor/HostStateFraming.h. Each edit names the exact framework text it
# replaces: when a JUCE release changes that text, configuring stops here, and the
# edit must be reviewed against the new code (tests/host_state holds the states
# that crashed the unpatched wrappers).

set(CALVETRA_WRAPPER_DIR ${CMAKE_BINARY_DIR}/patched-wrappers)

# Replaces the one occurrence of `from` in the text held by `var`.
function(calvetra_wrapper_edit var file from to)
    string(FIND "${${var}}" "${from}" first)
    string(FIND "${${var}}" "${from}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "${file} no longer holds, exactly once, the text this build edits:\n${from}\n"
                            "Review cmake/FrameworkWrappers.cmake against this JUCE version.")
    endif()
    string(REPLACE "${from}" "${to}" edited "${${var}}")
    set(${var} "${edited}" PARENT_SCOPE)
endfunction()

# Reads a wrapper source of the framework's plug-in client module.
function(calvetra_wrapper_read var relative)
    get_target_property(module_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(file ${module_path}/juce_audio_plugin_client/${relative})
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "no ${file}: review cmake/FrameworkWrappers.cmake against this JUCE version")
    endif()
    file(READ ${file} text)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    set(${var} "${text}" PARENT_SCOPE)
    set(${var}_FILE ${file} PARENT_SCOPE)
endfunction()

# Writes the edited copy; an unchanged copy keeps its time stamp, so reconfiguring
# does not rebuild the wrappers.
function(calvetra_wrapper_write name text)
    file(WRITE ${CALVETRA_WRAPPER_DIR}/${name}.new "${text}")
    configure_file(${CALVETRA_WRAPPER_DIR}/${name}.new ${CALVETRA_WRAPPER_DIR}/${name} COPYONLY)
    file(REMOVE ${CALVETRA_WRAPPER_DIR}/${name}.new)
endfunction()

# --- VST3: the trailer's size checked against the block --------------------------
calvetra_wrapper_read(vst3 VST3/juce_VST3_Wrapper.cpp)
foreach(header IN ITEMS juce_CheckSettingMacros.h juce_IncludeSystemHeaders.h juce_IncludeModuleHeaders.h
                        juce_WindowsHooks.h juce_LinuxMessageThread.h)
    # The copy lives elsewhere: its includes of the module's own files go by module path.
    calvetra_wrapper_edit(vst3 ${vst3_FILE} "#include \"../utility/${header}\""
                          "#include <juce_audio_plugin_client/utility/${header}>")
endforeach()
calvetra_wrapper_edit(vst3 ${vst3_FILE}
    "#include <juce_audio_processors/format_types/juce_VST3Common.h>\n"
    "#include <juce_audio_processors/format_types/juce_VST3Common.h>\n#include \"processor/HostStateFraming.h\"\n")
calvetra_wrapper_edit(vst3 ${vst3_FILE} [=[
        auto size = (uint64) sizeAsInt;

        // Check if this data was written with a newer JUCE version
        // and if it has the JUCE private data magic code at the end
        auto jucePrivDataIdentifierSize = std::strlen (kJucePrivateDataIdentifier);

        if ((size_t) size >= jucePrivDataIdentifierSize + sizeof (int64))
        {
            auto buffer = static_cast<const char*> (data);

            String magic (CharPointer_UTF8 (buffer + size - jucePrivDataIdentifierSize),
                          CharPointer_UTF8 (buffer + size));

            if (magic == kJucePrivateDataIdentifier)
            {
                // found a JUCE private data section
                uint64 privateDataSize;

                std::memcpy (&privateDataSize,
                             buffer + ((size_t) size - jucePrivDataIdentifierSize - sizeof (uint64)),
                             sizeof (uint64));

                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
            }
        }

        if (size > 0)
            pluginInstance->setStateInformation (data, static_cast<int> (size));
]=] [=[
        // The trailer's stated size is checked against the block, and the private
        // tree is read only when every count in it fits its bytes.
        const auto parts = cv::splitVst3State (data, sizeAsInt > 0 ? static_cast<size_t> (sizeAsInt) : 0);

        if (parts.privateData != nullptr)
            setJucePrivateStateInformation (parts.privateData, static_cast<int> (parts.privateSize));

        if (parts.pluginSize > 0)
            pluginInstance->setStateInformation (data, static_cast<int> (parts.pluginSize));
]=])
calvetra_wrapper_write(juce_VST3_Wrapper.cpp "${vst3}")

# --- LV2: the state text's size checked against the text ------------------------
calvetra_wrapper_read(lv2 LV2/juce_LV2_Client.cpp)
calvetra_wrapper_edit(lv2 ${lv2_FILE}
    "#include <juce_audio_processors/format_types/juce_LV2Common.h>\n"
    "#include <juce_audio_processors/format_types/juce_LV2Common.h>\n#include \"processor/HostStateFraming.h\"\n")
calvetra_wrapper_edit(lv2 ${lv2_FILE} [=[
        String text (static_cast<const char*> (data), (size_t) size);
        MemoryBlock block;
        block.fromBase64Encoding (text);
        processor->setStateInformation (block.getData(), (int) block.getSize());
]=] [=[
        // A text whose stated size it cannot hold restores nothing.
        MemoryBlock block;

        if (! cv::decodeStateText (static_cast<const char*> (data), (size_t) size, block))
            return LV2_STATE_ERR_UNKNOWN;

        processor->setStateInformation (block.getData(), (int) block.getSize());
]=])
calvetra_wrapper_write(juce_LV2_Client.cpp "${lv2}")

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
