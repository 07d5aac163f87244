// The factory bank built into the plug-in: the same files as the source tree,
// in the order of the menu, each one a state the processor takes whole.
#include "StateFixtures.h"

#include "presets/FactorySounds.h"
#include "presets/PresetStore.h"

#include <set>

using namespace statetest;

namespace
{
// A folder listing has no promised order. Sorting gives the files the fixed order that the bank is
// compared with, index by index.
juce::Array<juce::File> sourceFiles()
{
    auto files = juce::File (CALVETRA_SOURCE_DIR).getChildFile ("resources/suoni").findChildFiles (juce::File::findFiles, false, "*.qvsuono");
    files.sort();
    return files;
}

// Goes from sound text to state block to XML. The result is null when the text does not decode or
// the block holds no XML state, so callers assert on it before reading.
std::unique_ptr<juce::XmlElement> stateXml (const juce::String& soundText)
{
    juce::MemoryBlock block;
    juce::String name;
    if (! qvpresets::decodeSound (soundText, block, name))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}
} // namespace

TEST (FactorySounds, TheBankIsTheSourceFilesInMachineOrderWithUniqueNames)
{
    const auto& bank = qvpresets::factorySounds();
    const auto files = sourceFiles();
    // Fatal on a mismatch, because the loop below uses the bank's index to pick the file.
    ASSERT_EQ (bank.size(), static_cast<size_t> (files.size())) << "every file decodes and is embedded";
    ASSERT_GE (bank.size(), 30u);

    std::set<juce::String> names;
    int perMachine[12] = {};
    int synced = 0, withResponse = 0;
    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto& sound = bank[i];
        SCOPED_TRACE (sound.name.toStdString());
        EXPECT_EQ (sound.text, files[static_cast<int> (i)].loadFileAsString()) << "embedded byte for byte";
        EXPECT_TRUE (names.insert (sound.name).second) << "names are unique";
        EXPECT_EQ (sound.name, sound.name.trim());
        // Neighbours may share a machine; only a step back fails. 0, 0, 1 passes and 0, 1, 0 does
        // not.
        if (i > 0)
        {
            EXPECT_GE (sound.machine, bank[i - 1].machine) << "listed by machine";
        }
        // Both bounds are fatal because the number indexes perMachine on the next step.
        ASSERT_GE (sound.machine, 0);
        ASSERT_LT (sound.machine, 12);
        ++perMachine[sound.machine];

        const auto xml = stateXml (sound.text);
        ASSERT_NE (xml, nullptr);
        // Looks a parameter up by its id attribute and reads the child directly, so the id must be
        // one the state contains.
        const auto value = [&] (const char* id) { return xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value"); };
        EXPECT_EQ (value ("mode"), sound.machine);
        synced += value ("sync") > 0.5 ? 1 : 0;
        const auto ir = xml->getStringAttribute ("ir");
        EXPECT_TRUE (ir.startsWith ("qv:")) << "only built-in responses travel with the plug-in";
        withResponse += value ("irmix") > 0.0 ? 1 : 0;
        EXPECT_EQ (value ("on"), 1.0) << "a sound that plays";
        EXPECT_EQ (value ("infinite"), 0.0);
        EXPECT_EQ (value ("wet100"), 0.0) << "a sound leaves INSERT/SEND to the track";
    }
    for (int m = 0; m < 12; ++m)
        EXPECT_GE (perMachine[m], 2) << "machine " << m;
    // Integer division rounds down: a bank of 31 sounds needs at least 15 synced ones.
    EXPECT_GE (synced, static_cast<int> (bank.size()) / 2);
    EXPECT_GE (withResponse, 5);
}

TEST (FactorySounds, EachLoadsWithTheValuesAndResponseItsFileSays)
{
    const auto& bank = qvpresets::factorySounds();
    for (size_t i = 0; i < bank.size(); ++i)
    {
        SCOPED_TRACE (bank[i].name.toStdString());
        // A new processor for each sound, so a value the load failed to set cannot be left over
        // from the sound before.
        CalvetraProcessor p;
        ASSERT_TRUE (qvpresets::loadFactory (p, static_cast<int> (i)));
        const auto xml = stateXml (bank[i].text);
        ASSERT_NE (xml, nullptr);
        int compared = 0;
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = param->getStringAttribute ("id");
            EXPECT_FLOAT_EQ (plain (p, id.toRawUTF8()), static_cast<float> (param->getDoubleAttribute ("value"))) << id;
            ++compared;
        }
        // Without this count a state with no PARAM children would pass, since the loop would
        // compare nothing.
        EXPECT_EQ (compared, 18);
        EXPECT_EQ (requestedIr (p), xml->getStringAttribute ("ir"));
    }

    CalvetraProcessor untouched;
    const auto before = stateOf (untouched);
    // One below the range, one just past its end and one far beyond. Each must be refused, and the
    // comparison of whole states afterwards shows that a refused load changes nothing.
    for (int outside : { -1, static_cast<int> (bank.size()), 1 << 20 })
        EXPECT_FALSE (qvpresets::loadFactory (untouched, outside));
    EXPECT_EQ (stateOf (untouched), before);
}
