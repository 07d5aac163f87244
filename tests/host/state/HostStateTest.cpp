// Saving and reopening a project as a DAW does: the built VST3 and LV2 loaded
// through JUCE's hosting, their state taken and handed to fresh instances.
#include "host/HostRig.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace hosttest;

// Host-visible parameter names and a normalised value away from each default.
struct Target
{
    const char* name;
    float normalised;
};
const std::vector<Target>& targets()
{
    static const std::vector<Target> t {
        { "Machine", 3.0f / 11.0f }, { "Time", 0.25f },  { "Repeats", 0.9f / 1.1f }, { "Mix", 0.6f },
        { "Filter", 0.2f },          { "Grit", 0.7f },   { "Speed", 0.8f },          { "Depth", 0.65f },
        { "Param 1", 0.15f },        { "Param 2", 0.85f }, { "On", 0.0f },           { "Infinite", 1.0f },
        { "Sync", 0.0f },            { "Send (solo effetto)", 1.0f }, { "Spread", 0.1f }, { "Low Cut", 0.4f },
        { "High Cut", 0.7f },        { "IR Mix", 0.45f },
    };
    return t;
}

// A few blocks of audio, so every value set by the host has reached the plug-in.
void run (juce::AudioPluginInstance& plugin)
{
    play (plugin, silence (4 * kBlock), 0.0, { .bpm = std::nullopt, .releaseAfter = true });
}

// One plug-in format as a host sees it.
struct Format
{
    const char* label;
    std::function<std::unique_ptr<juce::AudioPluginInstance>()> create;
};

const std::vector<Format>& formats()
{
    static const std::vector<Format> f { { "VST3", [] { return loadVst3(); } }, { "LV2", [] { return loadLv2(); } } };
    return f;
}
} // namespace

TEST (HostState, ProjectRoundTripBringsBackEveryValueAndTheIr)
{
    ASSERT_TRUE (juce::File ("~").getFullPathName().contains ("test-home"));
    for (const auto& format : formats())
    {
        SCOPED_TRACE (format.label);
        auto first = format.create();
        ASSERT_NE (first, nullptr);
        for (const auto& t : targets())
        {
            auto* p = parameterNamed (*first, t.name);
            ASSERT_NE (p, nullptr) << t.name;
            ASSERT_GT (std::abs (p->getDefaultValue() - t.normalised), 0.05f) << t.name << " must move off its default";
            p->setValueNotifyingHost (t.normalised);
        }
        run (*first);

        // Saved with the project: the plug-in's block carries the first response.
        const auto saved = stateOf (*first);
        auto xml = pluginXml (saved);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "CALVETRA");
        EXPECT_EQ (xml->getStringAttribute ("ir"), "qv:0");

        // A response chosen before saving, then the project reopened twice.
        const auto withCathedral = withIr (saved, "qv:7");
        ASSERT_FALSE (withCathedral.isEmpty());
        auto second = format.create();
        second->setStateInformation (withCathedral.getData(), static_cast<int> (withCathedral.getSize()));
        const auto resaved = stateOf (*second);

        auto third = format.create();
        third->setStateInformation (resaved.getData(), static_cast<int> (resaved.getSize()));
        run (*third); // the LV2 host learns restored values from the running plug-in
        for (const auto& t : targets())
        {
            auto* p = parameterNamed (*third, t.name);
            ASSERT_NE (p, nullptr) << t.name;
            // Values cross the formats as float text or doubles: 1e-4 of the travel.
            EXPECT_NEAR (p->getValue(), t.normalised, 1e-4f) << t.name;
        }
        // What the plug-in itself holds: the next save carries exactly the saved values.
        const auto reopenedState = stateOf (*third);
        const auto values = savedValues (reopenedState);
        EXPECT_EQ (values.size(), 18u);
        EXPECT_EQ (values, savedValues (saved));
        const auto defaults = savedValues (stateOf (*format.create()));
        for (const auto& [id, value] : values)
            EXPECT_NE (value, defaults.at (id)) << id;
        auto reopened = pluginXml (reopenedState);
        ASSERT_NE (reopened, nullptr);
        EXPECT_EQ (reopened->getStringAttribute ("ir"), "qv:7");
    }
}

TEST (HostState, FreshInstanceRestoresDefaults)
{
    for (const auto& format : formats())
    {
        SCOPED_TRACE (format.label);
        auto a = format.create();
        auto b = format.create();
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        for (const auto& t : targets())
            parameterNamed (*b, t.name)->setValueNotifyingHost (t.normalised);
        run (*b);
        const auto saved = stateOf (*a);
        b->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        run (*b);
        EXPECT_EQ (savedValues (stateOf (*b)), savedValues (saved));
        EXPECT_EQ (pluginXml (stateOf (*b))->getStringAttribute ("ir"), "qv:0");

        // JUCE's LV2 hosting does not refresh its parameter objects from a restore
        // that moves values back to where the host itself last set them; the VST3 one does.
        if (juce::String (format.label) != "VST3")
            continue;
        for (const auto& t : targets())
        {
            auto* p = parameterNamed (*b, t.name);
            EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1e-4f) << t.name;
        }
    }
}

namespace
{
// What the host sees of one parameter: gestures and value reports.
struct HostView : juce::AudioProcessorListener
{
    explicit HostView (int index) : watched (index) {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes += index == watched; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begins += index == watched; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ends += index == watched; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    int watched, changes = 0, begins = 0, ends = 0;
};

void reportTrack (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    juce::AudioProcessor::TrackProperties props;
    props.name = name;
    plugin.updateTrackProperties (props);
}
} // namespace

// JUCE's VST3 hosting passes the track name through the plug-in's channel
// context listener; the LV2 hosting has no such path.
TEST (HostState, Vst3TrackNameSwitchesANewInstanceToSend)
{
    struct Case
    {
        const char* track;
        bool restoredFirst;
        bool send;
    };
    const std::vector<Case> cases {
        { "FX Return", false, true },
        { "Aux 1", false, true },
        { "Lead Vocal", false, false },
        { "FX Return", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.track) + (c.restoredFirst ? " (restored)" : ""));
        auto plugin = loadVst3();
        ASSERT_NE (plugin, nullptr);
        auto* send = parameterNamed (*plugin, "Send (solo effetto)");
        ASSERT_NE (send, nullptr);
        if (c.restoredFirst)
        {
            auto other = loadVst3();
            const auto saved = stateOf (*other);
            plugin->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        }

        HostView host (send->getParameterIndex());
        plugin->addListener (&host);
        reportTrack (*plugin, c.track);
        // A switch is waited for; its absence is looked for over a few timer ticks.
        auto hasSwitched = [&] { return send->getValue() > 0.5f && host.ends > 0; };
        const auto switched = c.send ? testsupport::waitFor (hasSwitched) : testsupport::pumpUntil (hasSwitched, 200);
        plugin->removeListener (&host);

        EXPECT_EQ (switched, c.send);
        EXPECT_EQ (send->getValue() > 0.5f, c.send);
        EXPECT_EQ (host.begins, c.send ? 1 : 0);
        EXPECT_EQ (host.ends, c.send ? 1 : 0);
    }
}

// A project naming as its response a named pipe, or a WAV whose header says
// 65535 channels: the host keeps running, and closing the project ends. A
// loading job that opened the pipe would wait there for a writer, and the
// plug-in's destruction with it; a watcher plays the writer whenever someone
// waits, so such a fault fails the test instead of hanging it.
TEST (HostState, HostileResponseInAProjectEndsCleanly)
{
    const auto dir = juce::File ("~").getChildFile ("hostile-responses");
    dir.createDirectory();
    const auto pipe = dir.getChildFile ("tubo.wav");
    pipe.deleteFile();
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    // 48 bytes: RIFF header, a format chunk whose channel count is 0xffff, 2 bytes of data.
    const unsigned char channels65535[] = { 'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 0xff, 0xff,
                                            0x80, 0xbb, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 0xe8, 3, 0x18, 0xfc };
    const auto wide = dir.getChildFile ("canali.wav");
    ASSERT_TRUE (wide.replaceWithData (channels65535, sizeof (channels65535)));

    std::atomic<bool> done { false }, readerSeen { false };
    std::thread watcher ([&]
    {
        while (! done.load())
        {
            // Opening the writing end without blocking succeeds only while a reader waits.
            if (const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            {
                readerSeen = true;
                ::close (fd);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    for (const auto& format : formats())
    {
        for (const auto& file : { pipe, wide })
        {
            SCOPED_TRACE (juce::String (format.label) + " " + file.getFileName());
            auto plugin = format.create();
            ASSERT_NE (plugin, nullptr);
            const auto state = withIr (stateOf (*plugin), file.getFullPathName());
            ASSERT_FALSE (state.isEmpty());
            plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            if (auto* mix = parameterNamed (*plugin, "IR Mix"))
                mix->setValueNotifyingHost (1.0f);
            // Long enough for several of the loader's 100 ms ticks; the check does not depend on it.
            testsupport::pumpFor (400);
            run (*plugin);
            plugin.reset();
        }
    }
    done = true;
    watcher.join();
    EXPECT_FALSE (readerSeen.load()) << "the plug-in opened the pipe for reading";
}

// Every factory sound as it sits in the source tree, handed to the built plug-in
// the way a host restores a block: the plug-in takes it whole, and its next save
// holds exactly the values and the response the sound file says.
TEST (HostState, FactorySoundsAreStatesThePluginTakesWhole)
{
    const auto files = soundFiles();
    ASSERT_GE (files.size(), 30);
    for (const auto& format : formats())
    {
        SCOPED_TRACE (format.label);
        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName().toStdString());
            const auto sound = readSound (file);
            ASSERT_TRUE (sound.has_value());
            const auto& block = sound->block;
            const auto& said = sound->xml;

            auto plugin = format.create();
            ASSERT_NE (plugin, nullptr);
            // On an effects return: a factory sound leaves SEND as it is.
            parameterNamed (*plugin, "Send (solo effetto)")->setValueNotifyingHost (1.0f);
            const auto restored = withPluginBlock (stateOf (*plugin), block);
            ASSERT_FALSE (restored.isEmpty());
            plugin->setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
            run (*plugin);

            const auto held = pluginXml (stateOf (*plugin));
            ASSERT_NE (held, nullptr);
            EXPECT_EQ (held->getStringAttribute ("ir"), said->getStringAttribute ("ir"));
            const auto values = savedValues (stateOf (*plugin));
            int compared = 0;
            for (auto* param : said->getChildWithTagNameIterator ("PARAM"))
            {
                const auto id = param->getStringAttribute ("id");
                ASSERT_EQ (values.count (id), 1u) << id;
                EXPECT_DOUBLE_EQ (values.at (id).getDoubleValue(), param->getDoubleAttribute ("value")) << id;
                ++compared;
            }
            EXPECT_EQ (compared, 17) << "every parameter but INSERT/SEND";
            ASSERT_EQ (values.count ("wet100"), 1u);
            EXPECT_DOUBLE_EQ (values.at ("wet100").getDoubleValue(), 1.0) << "SEND kept";
        }
    }
}

// The VST3 wrapper appends its own data to the plug-in's block: 8 zero bytes, the
// bypass as a small value tree, the tree's size as 8 bytes, then "JUCEPrivateData".
// A size the block cannot hold, or a tree whose counts its bytes cannot hold,
// leaves the bypass alone; the plug-in's part still loads.
TEST (HostState, Vst3WrapperTrailerIsCheckedAgainstTheBlock)
{
    auto first = loadVst3();
    ASSERT_NE (first, nullptr);
    for (const auto& t : targets())
        parameterNamed (*first, t.name)->setValueNotifyingHost (t.normalised);
    parameterNamed (*first, "Bypass")->setValueNotifyingHost (1.0f);
    run (*first);
    const auto saved = stateOf (*first);
    const auto wrapped = pluginBytesIn (saved);
    ASSERT_FALSE (wrapped.isEmpty());

    // Taken apart: the plug-in's block and the wrapper's tree.
    const juce::String marker ("JUCEPrivateData");
    const auto* bytes = static_cast<const char*> (wrapped.getData());
    const auto size = wrapped.getSize();
    ASSERT_GT (size, 31u);
    ASSERT_EQ (juce::String (bytes + size - 15, 15), marker);
    const auto treeSize = static_cast<size_t> (juce::ByteOrder::littleEndianInt64 (bytes + size - 23));
    ASSERT_LT (treeSize, size - 31);
    const juce::MemoryBlock block (bytes, size - 31 - treeSize), tree (bytes + size - 23 - treeSize, treeSize);

    // The same tree claiming 2^31 - 1 properties it does not hold.
    juce::MemoryOutputStream endless;
    endless.writeString ("JUCEPrivateData");
    endless.writeCompressedInt (0x7fffffff);
    endless.writeCompressedInt (0);

    struct Case
    {
        const char* what;
        juce::MemoryBlock tree;
        std::optional<juce::uint64> stated; // the tree's own size when empty
        bool bypassRestored;
    };
    const std::vector<Case> cases {
        { "as saved", tree, {}, true },
        { "size 2^31 - 1", tree, 0x7fffffffu, false },
        { "size 2^64 - 1", tree, ~juce::uint64 {}, false },
        { "size leaving no room for the zero pad", tree, block.getSize() + treeSize + 1, false },
        { "tree counting more than it holds", endless.getMemoryBlock(), {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryOutputStream damaged;
        damaged << block;
        damaged.writeInt64 (0);
        damaged << c.tree;
        damaged.writeInt64 (static_cast<juce::int64> (c.stated.value_or (c.tree.getSize())));
        damaged << marker;

        auto second = loadVst3();
        ASSERT_NE (second, nullptr);
        restore (*second, withPluginText (saved, damaged.getMemoryBlock().toBase64Encoding()));
        run (*second);
        EXPECT_EQ (savedValues (stateOf (*second)), savedValues (saved));
        EXPECT_EQ (parameterNamed (*second, "Bypass")->getValue() > 0.5f, c.bypassRestored);
    }
}

// The LV2 wrapper keeps the plug-in's block as "<size>.<base-64>". A size that is
// no size, or more than the text holds, restores nothing and leaves the instance as it was.
TEST (HostState, Lv2StateTextWithImpossibleSizeChangesNothing)
{
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    for (const auto& t : targets())
        parameterNamed (*plugin, t.name)->setValueNotifyingHost (t.normalised);
    run (*plugin);
    const auto before = stateOf (*plugin);
    ASSERT_EQ (savedValues (before).size(), 18u);

    for (const char* text : { "-1.AAAA", "4294967295.AAAA", "99999999999999999999.AAAA" })
    {
        SCOPED_TRACE (text);
        const auto hostile = withPluginText (before, text);
        ASSERT_FALSE (hostile.isEmpty());
        restore (*plugin, hostile);
        run (*plugin);
        EXPECT_EQ (savedValues (stateOf (*plugin)), savedValues (before));
    }
}
