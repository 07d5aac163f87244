#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace render
{
// The plug-in formats a host would offer: VST3 by bundle path, LV2 by URI
// (found by the LV2 format on its standard path, ~/.lv2 first). Message thread.
class PluginLoader
{
public:
    PluginLoader();

    // The installed VST3 if there is one, else the bundle of this build tree.
    static juce::String defaultPlugin();

    // Loads the plug-in, ready for prepareToPlay at the given rate and block size.
    // On failure returns null and puts a one-line reason in error.
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& pathOrUri, double sampleRate,
                                                     int blockSize, juce::String& error);

private:
    juce::AudioPluginFormatManager formats;
};
} // namespace render
