#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The bank of factory sounds built into the plug-in: sound files in the store's
// own format, kept as text in resources/suoni and embedded at build time.
// Message thread.
namespace qvpresets
{
struct FactorySound
{
    juce::String name;   // the file's "name" attribute, what the menu and the display show
    int machine = 0;     // the machine its state selects, 0 .. cv::numMachines - 1
    juce::String text;   // the whole sound file
};

// The bank in its fixed order (by machine, then as designed), decoded on first use.
// Files that do not decode are left out.
const std::vector<FactorySound>& factorySounds();

// Applies the factory sound at that position of the bank, as a user sound loads.
// True when a state was applied; false for a position outside the bank.
bool loadFactory (juce::AudioProcessor& processor, int index);
} // namespace qvpresets
