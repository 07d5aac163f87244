// The factory bank built into the plug-in: the same files as the source tree,
// in the order of the menu, each one a state the processor takes whole.
#include "plugin/ProcessorRig.h"
#include "presets/FactorySounds.h"
#include "presets/PresetStore.h"
#include "shared/Divisions.h"
#include "shared/MachineNames.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

using namespace plugintest;

namespace
{
juce::Array<juce::File> sourceFiles()
{
    auto files = juce::File (CALVETRA_SOURCE_DIR).getChildFile ("resources/suoni").findChildFiles (juce::File::findFiles, false, "*.qvsuono");
    files.sort();
    return files;
}

std::unique_ptr<juce::XmlElement> stateXml (const juce::String& soundText)
{
    juce::MemoryBlock block;
    juce::String name;
    if (! qvpresets::decodeSound (soundText, block, name))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}
// A sounds folder of this test's own (each test process has its own home).
class FactorySoundsFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::File ("~").getFullPathName().contains ("test-home")) << "refusing to touch a real home";
        qvpresets::folderFor ("QV-Calvetra").deleteRecursively();
    }
};
} // namespace

TEST (FactorySounds, TheBankIsTheSourceFilesInMachineOrderWithUniqueNames)
{
    const auto& bank = qvpresets::factorySounds();
    const auto files = sourceFiles();
    ASSERT_EQ (bank.size(), static_cast<size_t> (files.size())) << "every file decodes and is embedded";
    ASSERT_GE (bank.size(), 48u) << "about fifty sounds";

    std::set<juce::String> names;
    int perMachine[cv::numMachines] = {};
    int synced = 0, withResponse = 0;
    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto& sound = bank[i];
        SCOPED_TRACE (sound.name.toStdString());
        EXPECT_EQ (sound.text, files[static_cast<int> (i)].loadFileAsString()) << "embedded byte for byte";
        EXPECT_TRUE (names.insert (sound.name).second) << "names are unique";
        EXPECT_EQ (sound.name, sound.name.trim());
        if (i > 0)
        {
            EXPECT_GE (sound.machine, bank[i - 1].machine) << "listed by machine";
        }
        ASSERT_GE (sound.machine, 0);
        ASSERT_LT (sound.machine, cv::numMachines);
        ++perMachine[sound.machine];

        const auto xml = stateXml (sound.text);
        ASSERT_NE (xml, nullptr);
        const auto value = [&] (const char* id) { return xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value"); };
        EXPECT_EQ (value ("mode"), sound.machine);
        synced += value ("sync") > 0.5 ? 1 : 0;
        const auto ir = xml->getStringAttribute ("ir");
        EXPECT_TRUE (ir.startsWith ("qv:")) << "only built-in responses travel with the plug-in";
        withResponse += value ("irmix") > 0.0 ? 1 : 0;
        EXPECT_EQ (value ("on"), 1.0) << "a sound that plays";
        EXPECT_EQ (value ("infinite"), 0.0);
        EXPECT_EQ (xml->getChildByAttribute ("id", "wet100"), nullptr) << "a factory sound leaves INSERT/SEND to the instance";
        EXPECT_EQ (xml->getStringAttribute (CalvetraProcessor::soundNameProperty), sound.name) << "the block names its sound";
    }
    for (int m = 0; m < cv::numMachines; ++m)
        EXPECT_GE (perMachine[m], 2) << "machine " << m;
    EXPECT_GE (synced, static_cast<int> (bank.size()) / 2);
    EXPECT_GE (withResponse, 5);
}

TEST (FactorySounds, EachLoadsWithTheValuesAndResponseItsFileSays)
{
    const auto& bank = qvpresets::factorySounds();
    for (size_t i = 0; i < bank.size(); ++i)
    {
        SCOPED_TRACE (bank[i].name.toStdString());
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
        EXPECT_EQ (compared, 17) << "every parameter but INSERT/SEND";
        EXPECT_EQ (p.irLoader.requested(), xml->getStringAttribute ("ir"));
    }

    CalvetraProcessor untouched;
    const auto before = stateOf (untouched);
    for (int outside : { -1, static_cast<int> (bank.size()), 1 << 20 })
        EXPECT_FALSE (qvpresets::loadFactory (untouched, outside));
    EXPECT_EQ (stateOf (untouched), before);
}

// INSERT/SEND belongs to where the instance sits: a factory sound keeps it as the
// instance has it, a sound of one's own brings back what it saved.
TEST_F (FactorySoundsFolder, AFactorySoundKeepsInsertOrSendAndAUserSoundRestoresIt)
{
    ASSERT_FALSE (qvpresets::factorySounds().empty());
    struct Row
    {
        const char* what;
        float before;   // wet100 of the instance
        bool factory;   // a factory sound, or a user sound saved with...
        float saved;    // ...this wet100
        float after;
    };
    const Row rows[] = {
        { "factory sound on a return", 1.0f, true, 0.0f, 1.0f },
        { "factory sound on a track", 0.0f, true, 0.0f, 0.0f },
        { "own sound saved as SEND, loaded on a track", 0.0f, false, 1.0f, 1.0f },
        { "own sound saved as INSERT, loaded on a return", 1.0f, false, 0.0f, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        if (! row.factory)
        {
            CalvetraProcessor author;
            setPlain (author, "wet100", row.saved);
            ASSERT_TRUE (qvpresets::save (author, "QV-Calvetra", "Mio"));
        }
        CalvetraProcessor p;
        setPlain (p, "wet100", row.before);
        ASSERT_TRUE (row.factory ? qvpresets::loadFactory (p, 0) : qvpresets::load (p, "QV-Calvetra", "Mio"));
        EXPECT_EQ (plain (p, "wet100"), row.after);
    }
}

// The name travels in a factory sound's block, so any restore of it (a host's
// preset menu as well as SUONI) names the sound on the panel; the block a save
// writes never carries it, and a plain state leaves the current name alone.
TEST (FactorySounds, TheirBlocksNameTheSoundOnThePanelAndSavesDoNotCarryIt)
{
    const auto& bank = qvpresets::factorySounds();
    for (size_t i = 0; i < bank.size(); ++i)
    {
        SCOPED_TRACE (bank[i].name.toStdString());
        juce::MemoryBlock block;
        juce::String name;
        ASSERT_TRUE (qvpresets::decodeSound (bank[i].text, block, name));
        CalvetraProcessor p;
        restore (p, block);
        EXPECT_EQ (p.currentSoundName(), bank[i].name);
        EXPECT_TRUE (p.currentSoundIsFactory());
        const auto saved = juce::AudioProcessor::getXmlFromBinary (stateOf (p).getData(), static_cast<int> (stateOf (p).getSize()));
        ASSERT_NE (saved, nullptr);
        EXPECT_FALSE (saved->hasAttribute (CalvetraProcessor::soundNameProperty));

        CalvetraProcessor other;
        restore (p, stateOf (other));
        EXPECT_EQ (p.currentSoundName(), bank[i].name) << "a state without a name keeps the current one";
    }
}

// No two sounds of a machine are near copies: each pair differs by a clear step in
// the delay time, the feedback, the machine's own knobs or the response.
TEST (FactorySounds, NoTwoOfAMachineAreAlike)
{
    struct Knobs
    {
        juce::String name;
        int machine;
        double delayMs, repeats, mix, p1, p2, depth, grit, irmix;
        juce::String ir;
    };
    std::vector<Knobs> all;
    for (const auto& sound : qvpresets::factorySounds())
    {
        const auto xml = stateXml (sound.text);
        ASSERT_NE (xml, nullptr);
        const auto value = [&] (const char* id) { return xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value"); };
        const double delay = value ("sync") > 0.5 ? 60000.0 / 120.0 * cv::division (static_cast<int> (std::lround (value ("time") * 19))).quarters
                                                  : 20.0 * std::pow (150.0, value ("time"));
        all.push_back ({ sound.name, sound.machine, delay, value ("repeats"), value ("mix"), value ("p1"), value ("p2"),
                         value ("depth"), value ("grit"), value ("irmix"), xml->getStringAttribute ("ir") });
    }
    for (size_t a = 0; a < all.size(); ++a)
        for (size_t b = a + 1; b < all.size(); ++b)
        {
            const auto& x = all[a];
            const auto& y = all[b];
            if (x.machine != y.machine)
                continue;
            const bool otherTime = std::abs (std::log (x.delayMs / y.delayMs)) > std::log (1.1);
            const bool otherKnobs = std::abs (x.repeats - y.repeats) > 0.1 || std::abs (x.p1 - y.p1) > 0.1 || std::abs (x.p2 - y.p2) > 0.1
                                    || std::abs (x.depth - y.depth) > 0.1 || std::abs (x.grit - y.grit) > 0.1;
            const bool otherResponse = (x.irmix > 0.05) != (y.irmix > 0.05) || (x.irmix > 0.05 && x.ir != y.ir);
            EXPECT_TRUE (otherTime || otherKnobs || otherResponse) << x.name << " and " << y.name;
        }
}

// A host may restore on a thread of its own: the sound's name then reaches the
// panel through the message thread, and only while the instance lives.
TEST (FactorySounds, RestoredOffTheMessageThreadTheNameArrivesOnIt)
{
    const auto& bank = qvpresets::factorySounds();
    ASSERT_FALSE (bank.empty());
    juce::MemoryBlock block;
    juce::String name;
    ASSERT_TRUE (qvpresets::decodeSound (bank.back().text, block, name));

    CalvetraProcessor p;
    std::thread host ([&] { restore (p, block); });
    host.join();
    EXPECT_TRUE (testsupport::waitFor ([&] { return p.currentSoundName() == bank.back().name; }));
    EXPECT_TRUE (p.currentSoundIsFactory());

    // Restored off the message thread, then gone before the message loop turns.
    auto gone = std::make_unique<CalvetraProcessor>();
    std::thread late ([&] { restore (*gone, block); });
    late.join();
    gone.reset();
    testsupport::pumpFor (50);
}
