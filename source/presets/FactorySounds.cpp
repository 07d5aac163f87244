/*
 * Builds the list of factory sounds from embedded text and applies one of them by its position. On
 * first use the files are sorted by name, decoded, and kept only if they have a name and a state
 * that selects a machine. Loading hands the kept text to applySound, the same route a user sound
 * takes. In a build without embedded sounds the list is empty, so loadFactory returns false for
 * every index.
 */
#include "presets/FactorySounds.h"

#include "presets/PresetStore.h"
#include "processor/CalvetraProcessor.h"

#if CALVETRA_HAS_FACTORY_SOUNDS
 #include "QVSuoniData.h"
#endif

#include <algorithm>
#include <cmath>

namespace qvpresets
{
namespace
{
struct EmbeddedFile
{
    juce::String fileName;
    juce::String text;
};

// The embedded files ordered by their file names: the names' leading numbers
// give the bank its order.
std::vector<EmbeddedFile> embeddedFiles()
{
    std::vector<EmbeddedFile> files;
#if CALVETRA_HAS_FACTORY_SOUNDS
    for (int i = 0; i < QVSuoniData::namedResourceListSize; ++i)
    {
        int size = 0;
        const auto* resource = QVSuoniData::namedResourceList[i];
        if (const auto* data = QVSuoniData::getNamedResource (resource, size); data != nullptr && size > 0)
            files.push_back ({ juce::String::fromUTF8 (QVSuoniData::getNamedResourceOriginalFilename (resource)),
                               juce::String::fromUTF8 (data, size) });
    }
#endif
    // Names compare character by character, so leading numbers need equal width: "10" would sort
    // before "2".
    std::sort (files.begin(), files.end(), [] (const auto& a, const auto& b) { return a.fileName < b.fileName; });
    return files;
}

// The machine a state block selects, or -1 when the block is not a state.
int machineOf (const juce::MemoryBlock& state)
{
    const auto tree = CalvetraProcessor::decodeState (state.getData(), static_cast<int> (state.getSize()));
    if (! tree.isValid())
        return -1;
    const auto mode = tree.getChildWithProperty ("id", "mode");
    // A state without a "mode" entry yields the default -1.0 and is rejected by the range test,
    // which runs before rounding: 3.0 gives machine 3, while -0.2 is refused, not rounded to 0.
    const auto value = static_cast<double> (mode.getProperty ("value", -1.0));
    if (! std::isfinite (value) || value < 0.0 || value > 11.0)
        return -1;
    return static_cast<int> (std::lround (value));
}

std::vector<FactorySound> decodeBank()
{
    std::vector<FactorySound> bank;
    for (const auto& file : embeddedFiles())
    {
        juce::MemoryBlock state;
        juce::String name;
        if (! decodeSound (file.text, state, name) || name.trim().isEmpty())
            continue;
        if (const auto machine = machineOf (state); machine >= 0)
            bank.push_back ({ name, machine, file.text });
    }
    return bank;
}
} // namespace

const std::vector<FactorySound>& factorySounds()
{
    static const std::vector<FactorySound> bank = decodeBank();
    return bank;
}

bool loadFactory (juce::AudioProcessor& processor, int index)
{
    const auto& bank = factorySounds();
    // Positions count only the sounds that were kept, so a skipped file moves the later ones down
    // by one.
    if (index < 0 || index >= static_cast<int> (bank.size()))
        return false;
    return applySound (processor, bank[static_cast<size_t> (index)].text);
}
} // namespace qvpresets
