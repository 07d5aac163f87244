#include "plugin/ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace plugintest;

namespace
{
juce::MemoryBlock wrapXml (const juce::String& xmlText)
{
    return wrapText (xmlText.toStdString());
}

float defaultPlain (CalvetraProcessor& p, const char* id)
{
    auto& parameter = param (p, id);
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}
} // namespace

// A tree that names only some parameters changes only those; the rest keep
// their (non-default) values. A missing or empty "ir" requests "qv:0".
TEST (StateRestore, PartialTreesChangeOnlyWhatTheyName)
{
    constexpr float useDefault = -1.0e9f; // marker: the parameter's default value

    struct Case
    {
        const char* xml;
        std::vector<Setting> changed;
        const char* ir;
    };
    const std::vector<Case> cases {
        { R"(<CALVETRA ir="qv:3"><PARAM id="mix" value="0.8"/><PARAM id="mode" value="5"/></CALVETRA>)",
          { { "mix", 0.8f }, { "mode", 5.0f } }, "qv:3" },
        { R"(<CALVETRA><PARAM id="grit" value="0.25"/></CALVETRA>)", { { "grit", 0.25f } }, "qv:0" },
        { R"(<CALVETRA ir=""/>)", {}, "qv:0" },
        { R"(<CALVETRA ir="/home/u/Music/QV IR/hall.wav"><PARAM id="repeats"/></CALVETRA>)",
          { { "repeats", useDefault } }, "/home/u/Music/QV IR/hall.wav" },
        // Out-of-range values are clamped by the parameters' ranges.
        { R"(<CALVETRA ir="qv:2"><PARAM id="mix" value="7"/><PARAM id="lowcut" value="-50"/><PARAM id="mode" value="40"/></CALVETRA>)",
          { { "mix", 1.0f }, { "lowcut", 20.0f }, { "mode", 11.0f } }, "qv:2" },
        // Values that read as NaN or infinity count as absent: the default.
        { R"(<CALVETRA><PARAM id="mix" value="nan"/><PARAM id="hicut" value="inf"/><PARAM id="time" value="-1e999"/></CALVETRA>)",
          { { "mix", useDefault }, { "hicut", useDefault }, { "time", useDefault } }, "qv:0" },
        // Unknown ids and other children are carried, not applied.
        { R"(<CALVETRA ir="qv:1"><PARAM id="volume" value="0.1"/><EXTRA a="b"/></CALVETRA>)", {}, "qv:1" },
        // The root's name is not checked.
        { R"(<OTHER ir="qv:6"><PARAM id="sync" value="1"/></OTHER>)", { { "sync", 1.0f } }, "qv:6" },
    };

    for (const auto& c : cases)
    {
        CalvetraProcessor p;
        apply (p, nonDefaults());
        p.irLoader.request ("qv:5");
        restore (p, wrapXml (juce::String::fromUTF8 (c.xml)));

        for (const auto& s : nonDefaults())
        {
            auto expected = s.value;
            for (const auto& changed : c.changed)
                if (juce::String (changed.id) == s.id)
                    expected = changed.value == useDefault ? defaultPlain (p, s.id) : changed.value;
            const auto got = plain (p, s.id);
            EXPECT_TRUE (std::isfinite (got)) << c.xml << " " << s.id;
            EXPECT_NEAR (got, expected, 1e-4f * std::max (1.0f, std::abs (expected))) << c.xml << " " << s.id;
        }
        EXPECT_EQ (p.irLoader.requested(), c.ir) << c.xml;
        EXPECT_TRUE (p.isSendModeLocked()) << c.xml;
    }
}

TEST (StateRestore, TheRestoredRootNameIsWrittenByLaterSaves)
{
    CalvetraProcessor p;
    restore (p, wrapXml (R"(<OTHER ir="qv:6"/>)"));
    const auto block = stateOf (p);
    const auto tree = CalvetraProcessor::decodeState (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (tree.getType().toString(), "OTHER");
    EXPECT_EQ (tree.getProperty ("ir").toString(), "qv:6");
}

// Thousands of randomly damaged copies of a real block (fixed seed): each is
// applied exactly when the processor accepts it, otherwise nothing changes;
// never a crash, every parameter stays finite and in range, and audio still runs.
TEST (StateRestore, CorruptedBlocksAreAppliedOrIgnoredSafely)
{
    CalvetraProcessor source;
    apply (source, nonDefaults());
    source.irLoader.request ("qv:3");
    const auto good = stateOf (source);

    CalvetraProcessor p;
    constexpr int blockSize = 256;
    p.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random noise (7);

    std::mt19937 rng (20240611u);
    int applied = 0, ignored = 0;
    constexpr int copies = 3000;
    for (int n = 0; n < copies; ++n)
    {
        juce::MemoryBlock block (good);
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        const auto size = static_cast<int> (block.getSize());
        std::uniform_int_distribution<int> anyOffset (0, size - 1), anyByte (0, 255), kind (0, 3);
        const auto edits = 1 + static_cast<int> (rng() % 6);
        for (int e = 0; e < edits; ++e)
        {
            const auto at = anyOffset (rng);
            if (at >= static_cast<int> (block.getSize()))
                break; // an earlier edit cut the block shorter
            switch (kind (rng))
            {
                case 0: bytes[at] = static_cast<juce::uint8> (anyByte (rng)); break;
                case 1: bytes[at] ^= static_cast<juce::uint8> (1 << (rng() % 8)); break;
                case 2: bytes[at] = static_cast<juce::uint8> ("<>\"/=&;. 0123456789e-"[rng() % 21]); break;
                default:
                    block.setSize (static_cast<size_t> (std::max (1, at)), false);
                    bytes = static_cast<juce::uint8*> (block.getData()); // the resize may move the data
                    break;
            }
            if (static_cast<int> (block.getSize()) <= at)
                break;
        }

        Internals::sendModeLocked (p).store (false);
        p.irLoader.request ("qv:5");
        const auto before = Snapshot::of (p);
        const auto accepted = CalvetraProcessor::decodeState (block.getData(), static_cast<int> (block.getSize())).isValid();
        restore (p, block);
        const auto after = Snapshot::of (p);

        ASSERT_EQ (after.locked, accepted) << "copy " << n;
        if (accepted)
        {
            ++applied;
            EXPECT_FALSE (after.ir.isEmpty()) << "copy " << n;
        }
        else
        {
            ++ignored;
            ASSERT_TRUE (after == before) << "copy " << n;
        }

        for (auto* parameter : p.getParameters())
        {
            const auto v = parameter->getValue();
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << "copy " << n << " " << parameter->getName (20);
        }

        if (n % 50 == 0)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    audio.setSample (ch, i, noise.nextFloat() * 2.0f - 1.0f);
            p.processBlock (audio, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << "copy " << n;
        }
    }
    // Both outcomes must occur, or the damage is not exercising the restore.
    EXPECT_GT (applied, copies / 20);
    EXPECT_GT (ignored, copies / 20);
}
