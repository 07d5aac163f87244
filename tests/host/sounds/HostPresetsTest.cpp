// The factory sounds in the hosts' own preset lists: lilv (lv2info) lists each one as
// a preset of the built LV2, and choosing it through JUCE's LV2 hosting, or loading
// its .vstpreset through JUCE's VST3 hosting, gives the plug-in exactly the sound's
// values and response, with INSERT/SEND left as the instance had it.
#include "host/HostRig.h"

#include <gtest/gtest.h>

#include <map>

using namespace hosttest;

namespace
{
juce::File builtPresetFolder() { return juce::File (CALVETRA_BUILT_VST3_PRESETS); }

// The plug-in holds every value the sound's block names, the sound's response, and
// SEND on as it was before the preset.
void expectHoldsSound (juce::AudioPluginInstance& plugin, const Sound& sound)
{
    const auto held = pluginXml (plugin);
    ASSERT_NE (held, nullptr);
    EXPECT_EQ (held->getStringAttribute ("ir"), sound.xml->getStringAttribute ("ir"));
    int compared = 0;
    for (auto* param : sound.xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        auto* now = held->getChildByAttribute ("id", id);
        ASSERT_NE (now, nullptr) << id;
        EXPECT_NEAR (now->getDoubleAttribute ("value"), param->getDoubleAttribute ("value"), 1e-6) << id;
        ++compared;
    }
    EXPECT_EQ (compared, 17);
    auto* send = held->getChildByAttribute ("id", "wet100");
    ASSERT_NE (send, nullptr);
    EXPECT_EQ (send->getDoubleAttribute ("value"), 1.0) << "SEND left as the instance had it";
}

// A run of blocks, so what the host set has reached the plug-in, with a play
// head giving the tempo (JUCE's LV2 hosting then sends a time position that
// leaves most keys out).
void run (juce::AudioPluginInstance& plugin)
{
    play (plugin, silence (static_cast<int> (kRate / 10)), 0.0, { .bpm = 120.0 });
}

class HostPresets : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST (HostPresetLists, Lv2infoListsEveryFactorySoundAsAPresetOfTheBuiltLv2)
{
    const auto run = lv2info();
    const auto output = run.out;
    ASSERT_EQ (run.exitCode, 0) << output << run.err;

    // lv2info prints "Presets:" and then one label a line, indented, until a blank line.
    // A preset without a label is a line of only that indent.
    juce::StringArray listed;
    int entries = 0;
    bool inPresets = false;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (line.trim() == "Presets:")
            inPresets = true;
        else if (inPresets && line.trim().isEmpty() && ! line.startsWith ("\t "))
            break;
        else if (inPresets && line.trim().isNotEmpty())
            listed.add (line.trim());
        if (inPresets && line.startsWith ("\t "))
            ++entries;
    }
    const auto files = soundFiles();
    ASSERT_GE (files.size(), 48);
    for (const auto& file : files)
    {
        const auto sound = readSound (file);
        ASSERT_TRUE (sound.has_value());
        EXPECT_TRUE (listed.contains (sound->name)) << sound->name << " is not among lv2info's presets:\n" << output;
    }
    // The factory sounds and nothing else: no entry without a name beside them.
    EXPECT_EQ (entries, files.size()) << output;
    EXPECT_EQ (listed.size(), files.size()) << output;
}

// JUCE's LV2 hosting offers the bundle's presets as the instance's programs: the
// factory sounds under their names, no empty one.
TEST (HostPresetLists, Lv2HostsProgramsAreTheFactorySounds)
{
    const auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    juce::StringArray programs;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        programs.add (plugin->getProgramName (i));
    juce::StringArray names;
    for (const auto& file : soundFiles())
        if (const auto sound = readSound (file))
            names.add (sound->name);
    programs.sort (false);
    names.sort (false);
    EXPECT_EQ (programs, names);
}

TEST (HostPresetLists, OneVstPresetPerFactorySoundNamedAsTheSound)
{
    const auto files = soundFiles();
    juce::StringArray expected;
    for (const auto& file : files)
        if (const auto sound = readSound (file))
            expected.add (juce::File::createLegalFileName (sound->name) + ".vstpreset");
    juce::StringArray built;
    for (const auto& f : builtPresetFolder().findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        built.add (f.getFileName());
    expected.sort (false);
    built.sort (false);
    EXPECT_EQ (built, expected);
    EXPECT_EQ (built.size(), files.size());
}

TEST_P (HostPresets, ChosenInAnLv2HostsPresetListGivesTheSound)
{
    const auto sound = readSound (soundFolder().getChildFile (GetParam()));
    ASSERT_TRUE (sound.has_value());
    const auto instance = loadLv2();
    ASSERT_NE (instance, nullptr);
    auto& plugin = *instance;
    setNormalised (plugin, "Send (solo effetto)", 1.0f);
    run (plugin);

    int program = -1;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        if (plugin.getProgramName (i) == sound->name)
            program = i;
    ASSERT_GE (program, 0) << sound->name << " is not among the LV2 host's presets";
    plugin.setCurrentProgram (program);
    run (plugin);
    expectHoldsSound (plugin, *sound);
}

TEST_P (HostPresets, ItsVstPresetLoadedThroughVst3HostingGivesTheSound)
{
    const auto sound = readSound (soundFolder().getChildFile (GetParam()));
    ASSERT_TRUE (sound.has_value());
    const auto file = builtPresetFolder().getChildFile (juce::File::createLegalFileName (sound->name) + ".vstpreset");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

    auto plugin = loadVst3 (kRate, kBlock);
    ASSERT_NE (plugin, nullptr);
    setNormalised (*plugin, "Send (solo effetto)", 1.0f);
    run (*plugin);
    // JUCE's hosting reads the file as a VST3 host does (the class ID checked, the
    // component's chunk handed to the plug-in); setStateFromVSTPresetFile is the
    // deprecated way to the same call.
    struct Loader : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock& file;
        bool loaded = false;
        explicit Loader (const juce::MemoryBlock& f) : file (f) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (file); }
    } loader (bytes);
    plugin->getExtensions (loader);
    ASSERT_TRUE (loader.loaded) << "the VST3 host refused the preset file";
    run (*plugin);
    expectHoldsSound (*plugin, *sound);
}

INSTANTIATE_TEST_SUITE_P (Sounds, HostPresets, ::testing::ValuesIn (soundFileNames()), caseName);
