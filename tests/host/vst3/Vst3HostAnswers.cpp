// What the VST3 answers a host besides audio: bus layouts, programs, tail, MIDI.
#include "host/HostRig.h"

#include <cmath>

namespace
{
using namespace hosttest;
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    const char* what;
    Set in, out;
    bool accepted;
};

// The case as its test is named (by what it is, so the name stays the same from run to run).
void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.what; }

class Vst3BusLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (Vst3BusLayout, AcceptedOrRefused)
{
    const auto& c = GetParam();
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.in);
    layout.outputBuses.add (c.out);
    EXPECT_EQ (plugin->setBusesLayout (layout), c.accepted) << c.what;

    // A refused layout leaves the instance as it was (stereo in and out).
    const auto now = plugin->getBusesLayout();
    EXPECT_EQ (now.getMainInputChannelSet(), c.accepted ? c.in : Set::stereo()) << c.what;
    EXPECT_EQ (now.getMainOutputChannelSet(), c.accepted ? c.out : Set::stereo()) << c.what;
}

INSTANTIATE_TEST_SUITE_P (
    Table, Vst3BusLayout,
    ::testing::Values (
        LayoutCase { "stereo in, stereo out", Set::stereo(), Set::stereo(), true },
        LayoutCase { "mono in, mono out", Set::mono(), Set::mono(), true },
        LayoutCase { "mono in, stereo out", Set::mono(), Set::stereo(), true },
        LayoutCase { "stereo in, mono out", Set::stereo(), Set::mono(), true },
        LayoutCase { "5.1 out", Set::stereo(), Set::create5point1(), false },
        LayoutCase { "5.1 in", Set::create5point1(), Set::stereo(), false },
        LayoutCase { "quadraphonic out", Set::mono(), Set::quadraphonic(), false }));

// A VST3 host may switch a bus off whatever the plug-in prefers; the wrapper
// then feeds the processor silence. The instance must keep running and give
// finite output.
TEST (Vst3HostAnswers, HostSwitchingTheInputOffKeepsRunning)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::disabled());
    layout.outputBuses.add (Set::stereo());
    plugin->setBusesLayout (layout);

    // An impulse at the start of each of 20 blocks.
    constexpr int block = 256;
    auto in = silence (20 * block);
    for (int i = 0; i < in.getNumSamples(); i += block)
        in.setSample (0, i, 1.0f);
    const auto out = play (*plugin, in, 0.0, { .block = block, .bpm = std::nullopt, .releaseAfter = true });
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << "channel " << c << ", sample " << i;
}

// The wrapper publishes a program list only for more than one program, so a
// VST3 host sees none; whatever it asks for program 0 is empty and unchanged.
TEST (Vst3HostAnswers, NoNamedProgram)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    EXPECT_LE (plugin->getNumPrograms(), 1);
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
    EXPECT_EQ (plugin->getProgramName (0), "");

    plugin->changeProgramName (0, "Mio");
    plugin->setCurrentProgram (0);
    EXPECT_EQ (plugin->getProgramName (0), "");
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
}

struct TailCase
{
    double sampleRate;           // Hz
    const char* machine;         // the setting should not matter
    const char* repeats;
};

// The case as its test is named (by what it is, so the name stays the same from run to run).
void PrintTo (const TailCase& c, std::ostream* os) { *os << c.sampleRate << " Hz, " << c.machine << ", REPEATS " << c.repeats; }

class Vst3Tail : public ::testing::TestWithParam<TailCase> {};

TEST_P (Vst3Tail, TwelveSecondsWhateverTheSettings)
{
    const auto& c = GetParam();
    auto plugin = loadVst3 (c.sampleRate);
    ASSERT_NE (plugin, nullptr);
    auto* machine = parameterNamed (*plugin, "Machine");
    auto* repeats = parameterNamed (*plugin, "Repeats");
    ASSERT_TRUE (machine != nullptr && repeats != nullptr);
    machine->setValueNotifyingHost (machine->getValueForText (c.machine));
    repeats->setValueNotifyingHost (repeats->getValueForText (c.repeats));

    plugin->prepareToPlay (c.sampleRate, 512);
    // The VST3 carries the tail in whole samples: one sample of tolerance.
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 12.0, 1.0 / c.sampleRate);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (
    Table, Vst3Tail,
    ::testing::Values (TailCase { 44100.0, "DTAPE", "35%" },
                       TailCase { 48000.0, "DIGITAL", "110%" },
                       TailCase { 96000.0, "REVERSE", "0%" }));

TEST (Vst3HostAnswers, NoMidiEitherWay)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
}
} // namespace
