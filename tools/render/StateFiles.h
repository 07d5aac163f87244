#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace render
{
// A --state file, known by its form. Every form holds the plug-in's own state
// block, which is checked the way the plug-in reads it before anything is applied.
struct StateFile
{
    enum class Form
    {
        vst3Host,    // a VST3 host's state, as --save-state writes it for a VST3
        lv2Host,     // an LV2 host's state (Turtle), as --save-state writes it for an LV2
        pluginBlock, // the plug-in's block itself ("VC2!" and its XML)
        sound        // a sound file (.qvsuono)
    };
    Form form = Form::pluginBlock;
    juce::MemoryBlock bytes; // the file
    juce::MemoryBlock block; // the plug-in's block in it
};

// One line naming the forms --state takes, for the usage text and errors.
juce::String stateFormsText();

// Reads and recognises a state file (a regular file of at most a few MiB).
// Returns nothing and a one-line reason when it is none of the forms.
std::optional<StateFile> readStateFile (const juce::File& file, juce::String& error);

// The bytes to hand this instance's setStateInformation: the file itself when it
// is a host state of the instance's format, otherwise the instance's own host
// state with the file's block in place of its block. Message thread.
std::optional<juce::MemoryBlock> hostStateFor (juce::AudioPluginInstance& plugin, const StateFile& state,
                                               juce::String& error);
} // namespace render
