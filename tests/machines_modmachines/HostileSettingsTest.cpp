// ICE, DUCK, SWELL, TREM and FILTER under hostile settings and input, through the
// plug-in's processBlock: every output sample finite and inside +-1, nothing
// allocated on the audio thread; and a machine change keeps the repeats sounding.

#include "processor/CalvetraProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace
{
constexpr int kBlock = 256;

void set (CalvetraProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

struct Setting
{
    const char* id;
    float value;
};

struct HostileCase
{
    int machine;
    const char* name;
    std::vector<Setting> settings;

    friend std::ostream& operator<< (std::ostream& os, const HostileCase& c)
    {
        os << c.name;
        for (const auto& s : c.settings)
            os << " " << s.id << "=" << s.value;
        return os;
    }
};

class Hostile : public ::testing::TestWithParam<HostileCase>
{
};

// Full-scale noise with NaN, infinities, 1e30 and 100 mixed in, 3 s in 256-sample
// blocks: the sanitised input, the write limiter and the soft knee keep every
// sample finite and inside +-1, and processBlock allocates nothing.
TEST_P (Hostile, OutputStaysFiniteAndBoundedWithoutAllocating)
{
    const auto& c = GetParam();
    CalvetraProcessor p;
    set (p, "mode", (float) c.machine);
    for (const auto& s : c.settings)
        set (p, s.id, s.value);
    p.prepareToPlay (48000.0, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    std::uint32_t seed = 777;
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 1e30f, 100.0f, -100.0f };
    std::size_t allocations = 0;
    float peak = 0.0f;
    for (int block = 0; block < 48000 * 3 / kBlock; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
            {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                const float x = (float) (seed & 0xffffffu) / 8388608.0f - 1.0f;
                buffer.setSample (ch, i, (seed >> 24) < 3 ? specials[(seed >> 8) % 6] : x);
            }
        testsupport::AllocationCounter::Scope scope;
        p.processBlock (buffer, midi);
        allocations += scope.count();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
            {
                const float y = buffer.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (y)) << c << ", block " << block;
                peak = std::max (peak, std::fabs (y));
            }
    }
    EXPECT_LE (peak, 1.0f) << c;
    EXPECT_GT (peak, 0.1f) << c; // it did play
    EXPECT_EQ (allocations, 0u) << c;
}

std::vector<HostileCase> hostileCases()
{
    const std::vector<std::vector<Setting>> settings = {
        { { "repeats", 1.1f }, { "grit", 1.0f }, { "depth", 1.0f }, { "speed", 1.0f }, { "mix", 1.0f } },
        { { "infinite", 1.0f }, { "p1", 1.0f }, { "p2", 1.0f }, { "spread", 1.0f } },
        { { "repeats", 1.1f }, { "p1", 0.0f }, { "p2", 0.0f }, { "filter", 0.0f }, { "wet100", 1.0f }, { "depth", 0.0f } },
        { { "repeats", 1.1f }, { "p1", 1.0f }, { "p2", 0.5f }, { "filter", 1.0f }, { "sync", 0.0f }, { "time", 0.0f } },
    };
    const std::pair<int, const char*> machines[] = { { 4, "ICE" }, { 5, "DUCK" }, { 6, "SWELL" }, { 7, "TREM" }, { 8, "FILTER" } };
    std::vector<HostileCase> cases;
    for (const auto& [index, name] : machines)
        for (const auto& s : settings)
            cases.push_back ({ index, name, s });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (ModMachines, Hostile, ::testing::ValuesIn (hostileCases()));

struct ChangeCase
{
    int machine;
    const char* name;
    float p2;            // FILTER: low-pass, so the 460 Hz tone passes its 2 kHz corner

    friend std::ostream& operator<< (std::ostream& os, const ChangeCase& c) { return os << "DIGITAL to " << c.name; }
};

class MachineChange : public ::testing::TestWithParam<ChangeCase>
{
};

// A tone burst rings in DIGITAL's loop (REPEATS 0.8, SEND on so the output is the
// repeats); 100 ms after the input stops the machine changes. The repeats already
// in the line go on through the new machine: over the next 250 ms (one delay) the
// output keeps at least a third of its level just before the change.
TEST_P (MachineChange, RepeatsKeepSoundingThroughTheNewMachine)
{
    const auto& c = GetParam();
    CalvetraProcessor p;
    for (const Setting& s : { Setting { "mode", 0.0f }, Setting { "repeats", 0.8f }, Setting { "wet100", 1.0f },
                              Setting { "sync", 0.0f }, Setting { "time", (float) (std::log (250.0 / 20.0) / std::log (150.0)) } })
        set (p, s.id, s.value);
    p.prepareToPlay (48000.0, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;

    auto level = [&] (int blocks, bool tone) {
        double sum = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    buffer.setSample (ch, i, tone ? 0.5f * (float) std::sin (0.06 * (b * kBlock + i)) : 0.0f);
            p.processBlock (buffer, midi);
            for (int i = 0; i < kBlock; ++i)
                sum += (double) buffer.getSample (0, i) * (double) buffer.getSample (0, i);
        }
        return std::sqrt (sum / (blocks * kBlock));
    };
    level (94, true);                          // 0.5 s of tone
    level (19, false);                         // the input stops
    const double before = level (19, false);   // 100 ms of DIGITAL repeats
    set (p, "mode", (float) c.machine);
    set (p, "p2", c.p2);
    const double after = level (47, false);    // 250 ms through the new machine
    EXPECT_GT (before, 0.05) << c;
    EXPECT_GT (after, before / 3.0) << c;
}

INSTANTIATE_TEST_SUITE_P (ModMachines, MachineChange,
                          ::testing::Values (ChangeCase { 4, "ICE", 0.5f }, ChangeCase { 5, "DUCK", 0.5f },
                                             ChangeCase { 6, "SWELL", 0.5f }, ChangeCase { 7, "TREM", 0.5f },
                                             ChangeCase { 8, "FILTER", 0.0f }));
} // namespace
