// Host answers of the processor itself, in-process: the layouts it supports
// (a VST3 host can switch buses off regardless, so the refusal of a disabled
// bus is only visible here) and its one unnamed program.
#include "processor/CalvetraProcessor.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    const char* what;
    Set in, out;
    bool supported;

    friend std::ostream& operator<< (std::ostream& os, const LayoutCase& c)
    {
        return os << c.what;
    }
};

class ProcessorLayout : public ::testing::TestWithParam<LayoutCase> {};

// A fresh processor is asked for each row. The layout carries exactly one input and one output
// bus, because JUCE refuses a layout whose bus counts differ from the processor's before looking
// at the channel sets.
TEST_P (ProcessorLayout, Supported)
{
    const auto& c = GetParam();
    CalvetraProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.in);
    layout.outputBuses.add (c.out);
    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported) << c.what;
}

// Mono and stereo are accepted in all four pairings, so input and output need not match. Each
// refused row spoils one side while the other stays valid, except the last, where both are
// disabled.
INSTANTIATE_TEST_SUITE_P (
    Table, ProcessorLayout,
    ::testing::Values (
        LayoutCase { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        LayoutCase { "mono to mono", Set::mono(), Set::mono(), true },
        LayoutCase { "mono to stereo", Set::mono(), Set::stereo(), true },
        LayoutCase { "stereo to mono", Set::stereo(), Set::mono(), true },
        LayoutCase { "5.1 out", Set::stereo(), Set::create5point1(), false },
        LayoutCase { "LCR in", Set::createLCR(), Set::stereo(), false },
        LayoutCase { "input disabled", Set::disabled(), Set::stereo(), false },
        LayoutCase { "output disabled", Set::stereo(), Set::disabled(), false },
        LayoutCase { "both disabled", Set::disabled(), Set::disabled(), false }));

// Selecting program 0 and renaming it are both calls a host may make; neither may alter the count,
// the index or the empty name. The tail is read from an unprepared processor.
TEST (ProcessorPrograms, OneWithAnEmptyNameThatNothingChanges)
{
    CalvetraProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    processor.setCurrentProgram (0);
    processor.changeProgramName (0, "Mio");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 12.0);
}
} // namespace
