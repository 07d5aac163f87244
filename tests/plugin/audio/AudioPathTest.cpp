// The audio path through CalvetraProcessor::processBlock: echo times free and
// synchronised, the mix table and the knee, channel layouts, bad input, the cut
// filters, the wet guard, host block sizes, sample rates, and no allocation,
// through the transitions too.

#include "plugin/ProcessorRig.h"
#include "shared/DelayTime.h"
#include "shared/MachineNames.h"
#include "support/AllocationCounter.h"
#include "support/CaseName.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

using namespace plugintest;
using testsupport::maxDifference;
using testsupport::namePart;
using testsupport::peakAbs;
using testsupport::peakIndex;

namespace
{
// Starts after the 30 ms output ramp and the 10 ms input gate of a fresh prepare.
constexpr double kSettleSeconds = 0.2;

// A plain repeat: DIGITAL without modulation, SMEAR, MOD WAVE or GRIT.
void plainDigital (CalvetraProcessor& p)
{
    // Sync goes off too, so `time` sets a free delay. A test that wants a synced one has to switch
    // sync on after this call, not before.
    apply (p, { { "mode", 0.0f }, { "depth", 0.0f }, { "p1", 0.0f }, { "p2", 0.0f }, { "grit", 0.0f }, { "sync", 0.0f } });
}

struct EchoCase
{
    // Sample rate in Hz, used both to prepare the processor and to turn expectMs into a sample
    // position.
    double rate;
    bool sync;
    float time;       // the `time` parameter
    double bpm;       // host tempo (sync)
    // Delay the row has to give. Synced rows derive it from the beat, 60000 / bpm ms: a 1/8 at 140
    // BPM is half of 428.57 ms, so 214.29 ms. Free rows ignore the tempo.
    double expectMs;
};

// GoogleTest finds this printer by argument-dependent lookup and uses it in failure messages, so
// it has to stay in the same namespace as EchoCase.
void PrintTo (const EchoCase& c, std::ostream* os)
{
    *os << (c.sync ? "synced" : "free") << " time " << c.time;
    if (c.sync)
        *os << " at " << c.bpm << " BPM";
    *os << ", " << c.expectMs << " ms at " << c.rate << " Hz";
}

class EchoThroughTheProcessor : public ::testing::TestWithParam<EchoCase>
{
};

// Sends one impulse through with MIX at 1 and REPEATS at 0, so the only thing that may come out is
// a single echo. Its position is the delay time, and all parameters are set before prepareToPlay
// so that no glide from another time is involved.
TEST_P (EchoThroughTheProcessor, LandsAtTheSetTimeFromTheFirstBlock)
{
    const auto c = GetParam();
    CalvetraProcessor p;
    Transport head;
    head.bpm = c.bpm;
    // The processor keeps the pointer, so the transport has to stay alive for as long as blocks
    // are run.
    p.setPlayHead (&head);
    plainDigital (p);
    // Has to follow plainDigital, which turns sync off.
    setPlain (p, "sync", c.sync ? 1.0f : 0.0f);
    setPlain (p, "time", c.time);
    setPlain (p, "mix", 1.0f); // repeats only
    setPlain (p, "repeats", 0.0f);
    p.prepareToPlay (c.rate, 512);

    // At 48 kHz the impulse goes in at sample 9600. With a 250 ms echo, 12000 samples, the peak is
    // due at 21600 and the run ends at 25600, leaving 4000 samples of room behind the echo.
    const size_t at = (size_t) (kSettleSeconds * c.rate);
    const double echoSamples = c.expectMs * c.rate / 1000.0;
    const size_t n = at + (size_t) echoSamples + 4000;
    const auto out = run (p, impulse (n, at, 0.5f));
    EXPECT_NEAR ((double) p.currentDelayMs(), c.expectMs, 0.01);
    for (const auto* channel : { &out.l, &out.r })
    {
        // The search starts 100 samples after the impulse, which still lies well before the
        // shortest echo in the table: 9.4 ms is about 451 samples at 48 kHz.
        const size_t peak = peakIndex (*channel, at + 100, n);
        EXPECT_NEAR ((double) peak, (double) at + echoSamples, 1.0) << (channel == &out.l ? "left" : "right");
        // The range starts at 0 and so covers the impulse itself: at MIX 1 no dry signal may leak
        // through. The 3 samples of margin leave room for an echo that falls between samples and
        // spreads over its neighbours.
        EXPECT_LT (peakAbs (*channel, 0, at + (size_t) echoSamples - 3), 1e-6f);
    }
}

// Synced rows give `time` as a step out of 19: step 0 is 1/64, 8 is 1/8, 11 is 1/4, 14 is 1/2 and
// 19 is 2/1. The last row would be eight beats of 1500 ms, 12000 ms, and is held at 8000.
INSTANTIATE_TEST_SUITE_P (
    Table, EchoThroughTheProcessor,
    ::testing::Values (EchoCase { 48000.0, false, cv::timeForMs (250.0f), 120.0, 250.0 },
                       EchoCase { 48000.0, true, 11.0f / 19.0f, 100.0, 600.0 },          // 1/4 at 100 BPM
                       EchoCase { 48000.0, true, 8.0f / 19.0f, 140.0, 60000.0 / 280.0 }, // 1/8 at 140 BPM
                       EchoCase { 48000.0, true, 0.0f, 399.0, 0.0625 * 60000.0 / 399.0 }, // 1/64 at 399 BPM: 9.4 ms
                       EchoCase { 44100.0, true, 11.0f / 19.0f, 120.0, 500.0 },
                       EchoCase { 96000.0, false, cv::timeForMs (250.0f), 120.0, 250.0 },
                       EchoCase { 192000.0, true, 14.0f / 19.0f, 120.0, 1000.0 }, // 1/2
                       EchoCase { 48000.0, true, 1.0f, 40.0, 8000.0 }),          // 2/1 at 40 BPM: capped
    [] (const ::testing::TestParamInfo<EchoCase>& row)
    {
        // Test names have to be unique within the suite. The two free rows differ in nothing but
        // their rate, so the rate must be part of the name.
        const auto& c = row.param;
        return (c.sync ? "Synced" + namePart (c.bpm) + "Bpm_" : std::string ("Free_")) + namePart (c.expectMs) + "ms_At"
               + testsupport::ratePart (c.rate);
    });

struct MixCase
{
    float mix;
    bool send;
    // The rows follow dry = min(1, 2 (1 - mix)) and wet = min(1, 2 mix): 0.75 gives 0.5 dry and 1
    // wet, and 0.5 gives full gain on both. As a send, dry is 0 and wet is 1 whatever the mix.
    float dry, wet; // gains the impulse and its echo come out with
};

void PrintTo (const MixCase& c, std::ostream* os) { *os << "MIX " << c.mix << (c.send ? " as a send" : ""); }

class MixTable : public ::testing::TestWithParam<MixCase>
{
};

// Reads the two gains from one run: the dry one at the impulse and the wet one at its echo, 100 ms
// later, where the two cannot overlap.
TEST_P (MixTable, DryAndWetGains)
{
    const auto c = GetParam();
    CalvetraProcessor p;
    plainDigital (p);
    setPlain (p, "time", cv::timeForMs (100.0f));
    setPlain (p, "repeats", 0.0f);
    setPlain (p, "mix", c.mix);
    setPlain (p, "wet100", c.send ? 1.0f : 0.0f);
    p.prepareToPlay (48000.0, 512);
    const size_t at = 9600;
    // The delay is read after prepareToPlay and before any audio, so it must already be the set
    // one. There are 48 samples to a millisecond here: 100 ms gives 4800, and the echo is due at
    // 9600 + 4800 = 14400.
    const auto echo = at + (size_t) std::lround (p.currentDelayMs() * 48.0f);
    const auto out = run (p, impulse (echo + 1000, at, 0.5f));
    const float echoLevel = peakAbs (out.l, echo - 2, echo + 3);
    // Reading exactly at the input position also requires the dry path to add no latency.
    EXPECT_NEAR (out.l[at], 0.5f * c.dry, 1e-5f);
    EXPECT_NEAR (out.r[at], 0.5f * c.dry, 1e-5f);
    EXPECT_NEAR (echoLevel, 0.5f * c.wet, 0.01f); // the echo sits between samples: read at its peak
}

INSTANTIATE_TEST_SUITE_P (Table, MixTable,
                          ::testing::Values (MixCase { 0.0f, false, 1.0f, 0.0f }, MixCase { 0.25f, false, 1.0f, 0.5f },
                                             MixCase { 0.5f, false, 1.0f, 1.0f }, MixCase { 0.75f, false, 0.5f, 1.0f },
                                             MixCase { 1.0f, false, 0.0f, 1.0f }, MixCase { 0.0f, true, 0.0f, 1.0f },
                                             MixCase { 0.35f, true, 0.0f, 1.0f }),
                          [] (const ::testing::TestParamInfo<MixCase>& row)
                          { return "Mix" + namePart (row.param.mix) + (row.param.send ? "_Send" : ""); });

// A steady input level and the level it must settle at, sign included.
struct KneeCase
{
    float in;
    float out;
};

void PrintTo (const KneeCase& c, std::ostream* os) { *os << "dry " << c.in << " comes out at " << c.out; }

class OutputKnee : public ::testing::TestWithParam<KneeCase>
{
};

TEST_P (OutputKnee, SteadyDryLevelThroughTheKnee)
{
    const auto out = render ({ { "mix", 0.0f } }, {}, constant (9600, GetParam().in));
    EXPECT_NEAR (out.l.back(), GetParam().out, 1e-6f);
    EXPECT_NEAR (out.r.back(), GetParam().out, 1e-6f);
}

// 0.891 + 0.109 tanh((|x| - 0.891) / 0.109); 1.0 gives about 0.974.
INSTANTIATE_TEST_SUITE_P (Table, OutputKnee,
                          ::testing::Values (KneeCase { 0.5f, 0.5f }, KneeCase { 0.891f, 0.891f },
                                             KneeCase { 1.0f, 0.97401375f }, KneeCase { -1.0f, -0.97401375f },
                                             KneeCase { 64.0f, 1.0f }, KneeCase { 100.0f, 1.0f }),
                          [] (const ::testing::TestParamInfo<KneeCase>& row) { return "In" + namePart (row.param.in); });

TEST (Channels, OneOutputChannelIsTheAverage)
{
    CalvetraProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout has to be in place before prepareToPlay, which sets the processor up for it.
    ASSERT_TRUE (p.setBusesLayout (layout));
    setPlain (p, "mix", 0.0f);
    p.prepareToPlay (48000.0, 512);
    Stereo in (4800);
    std::fill (in.l.begin(), in.l.end(), 0.4f);
    std::fill (in.r.begin(), in.r.end(), 0.2f);
    const auto out = run (p, in);
    // (0.4 + 0.2) / 2 = 0.3. Unequal inputs tell the average from a plain copy of the left side,
    // 0.4, and from a sum, 0.6. All of these lie below the knee, which therefore does not bend the
    // result.
    EXPECT_NEAR (out.l.back(), 0.3f, 1e-6f);
}

TEST (Channels, ChannelsBeyondTheSecondAreSilent)
{
    CalvetraProcessor p;
    p.prepareToPlay (48000.0, 256);
    // Noise on four channels, a value for each in turn at every sample.
    std::vector<std::vector<float>> in (4, std::vector<float> (2048)), out = in;
    Noise noise;
    for (size_t i = 0; i < 2048; ++i)
        for (auto& c : in)
            c[i] = noise.next (0.5f);
    const float* ins[] = { in[0].data(), in[1].data(), in[2].data(), in[3].data() };
    float* outs[] = { out[0].data(), out[1].data(), out[2].data(), out[3].data() };
    // The lambda returns where the block that starts at s0 ends: 0 gives 256, 256 gives 512, and
    // the last block stops at 2048.
    runHostBlocks (p, ins, outs, 2048, [] (size_t s0) { return std::min<size_t> (2048, s0 + 256); });
    // These channels carried noise on the way in, so exact zeros show that the processor clears
    // them instead of leaving the host's samples there.
    EXPECT_EQ (peakAbs (out[2]), 0.0f);
    EXPECT_EQ (peakAbs (out[3]), 0.0f);
    // Keeps the test from passing on a processor that is silent everywhere.
    EXPECT_GT (peakAbs (out[0]), 0.1f);
}

TEST (Channels, MonoInputFeedsBothChannels)
{
    CalvetraProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    plainDigital (p);
    setPlain (p, "time", cv::timeForMs (100.0f));
    setPlain (p, "mix", 1.0f);
    p.prepareToPlay (48000.0, 512);
    // The host buffer has two channels; the second holds the output side only.
    Stereo in (20000);
    in.l[9600] = 0.5f;
    // Louder than the left impulse on purpose: if it leaked in, an echo of 0.9, or 0.7 for an
    // average, would miss the 0.5 expected below.
    in.r[9600] = 0.9f; // not an input channel: must be ignored
    const auto out = run (p, in);
    const size_t echo = 9600 + (size_t) std::lround (p.currentDelayMs() * 48.0f);
    EXPECT_NEAR (peakAbs (out.l, echo - 2, echo + 3), 0.5f, 0.01f);
    // The level is checked on the left alone, so this comparison carries that result over to the
    // right side.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ (out.l[i], out.r[i]) << i;
}

// The processor refuses a layout without input; a host that forced one anyway
// would get silence into the lines.
struct ProcessorWithoutInput : CalvetraProcessor
{
    // Accepts whatever it is asked for, so that setBusesLayout can install the layout without an
    // input that the test needs.
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

TEST (Channels, NoInputChannelGivesSilenceIntoTheLines)
{
    ProcessorWithoutInput p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    // Makes sure the layout really took effect. With an input channel left over, the noise below
    // would be a valid signal and the test would mean nothing.
    ASSERT_EQ (p.getTotalNumInputChannels(), 0);
    setPlain (p, "mode", 0.0f); // DIGITAL: no machine hiss of its own
    setPlain (p, "mix", 1.0f);
    p.prepareToPlay (48000.0, 512);
    // The host buffer is full of noise although no channel of it is an input, so any sound in the
    // result was read from the buffer by mistake.
    const auto out = run (p, noise (48000, 0.5f));
    EXPECT_EQ (peakAbs (out.l), 0.0f);
    // Looks into the delay line directly, since something written there might not have reached the
    // output yet.
    EXPECT_EQ (peakAbs (Internals::engine (p).ch[0].line), 0.0f);
}

struct BadSample
{
    float bad;
    // Non-finite samples count as 0, infinities included, while finite ones are clamped to +-64:
    // 100 becomes 64 and -1e30 becomes -64.
    float treatedAs;
};

void PrintTo (const BadSample& c, std::ostream* os) { *os << c.bad << " taken as " << c.treatedAs; }

class BadInput : public ::testing::TestWithParam<BadSample>
{
};

// Renders the same noise twice, once with the bad value and once with its replacement, and asks
// for identical output. Feedback at 0.9 would carry any difference on through the later repeats.
TEST_P (BadInput, IsTreatedAsItsSanitisedValue)
{
    auto renderWith = [] (float value) {
        auto in = noise (48000, 0.3f);
        // The two sides get the value one sample apart, so each has to deal with it while the
        // other side is receiving ordinary noise.
        in.l[10000] = value;
        in.r[10001] = value;
        // MIX 0.5 passes dry and wet both at full gain, so the bad sample is followed along both
        // paths.
        return render ({ { "mode", 0.0f }, { "repeats", 0.9f }, { "mix", 0.5f } }, {}, in);
    };
    const auto bad = renderWith (GetParam().bad);
    const auto clean = renderWith (GetParam().treatedAs);
    for (const auto& [badSide, cleanSide] : { std::pair (&bad.l, &clean.l), std::pair (&bad.r, &clean.r) })
        for (size_t i = 0; i < bad.size(); ++i)
        {
            // Needed beside the comparison below: two infinities would compare as equal.
            ASSERT_TRUE (std::isfinite ((*badSide)[i]));
            ASSERT_EQ ((*badSide)[i], (*cleanSide)[i]) << i;
            ASSERT_LE (std::fabs ((*badSide)[i]), 1.0f);
        }
}

INSTANTIATE_TEST_SUITE_P (Table, BadInput,
                          ::testing::Values (BadSample { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                                             BadSample { std::numeric_limits<float>::infinity(), 0.0f },
                                             BadSample { -std::numeric_limits<float>::infinity(), 0.0f },
                                             BadSample { 100.0f, 64.0f }, BadSample { -1e30f, -64.0f }),
                          [] (const ::testing::TestParamInfo<BadSample>& row) { return "Sample" + namePart (row.param.bad); });

struct CutCase
{
    double rate;
    float lowcut, hicut;
    // Whether the output has to differ from a run with both cuts at their off positions, 20 Hz and
    // 20000 Hz.
    bool filtered;
};

void PrintTo (const CutCase& c, std::ostream* os)
{
    *os << "LOW CUT " << c.lowcut << " Hz, HIGH CUT " << c.hicut << " Hz at " << c.rate << " Hz, "
        << (c.filtered ? "filtering" : "off");
}

class CutFilters : public ::testing::TestWithParam<CutCase>
{
};

// Renders 0.6 s of noise as a send, so that no dry signal mixes with the filtered repeats.
// Comparing two results relies on the noise being the same in each call.
Stereo wetOnly (double rate, float lowcut, float hicut)
{
    return render ({ { "wet100", 1.0f }, { "lowcut", lowcut }, { "hicut", hicut } }, {}, noise ((size_t) (0.6 * rate), 0.5f), { .rate = rate });
}

// An off filter has to leave every sample identical to the reference, not merely close to it. A
// filter that is in must move at least one sample by more than 0.001.
TEST_P (CutFilters, SwitchInJustPastTheirOffPositions)
{
    const auto c = GetParam();
    const auto reference = wetOnly (c.rate, 20.0f, 20000.0f);
    const auto out = wetOnly (c.rate, c.lowcut, c.hicut);
    const double diff = maxDifference (out.l, reference.l);
    if (c.filtered)
        EXPECT_GT (diff, 1e-3);
    else
        EXPECT_EQ (diff, 0.0);
}

// The low cut switches in between 20.5 and 21 Hz, the high cut between 19950 and 19940 Hz. At 32
// kHz a high cut of 20000 still means off, although the highest cutoff available there is 14400
// Hz.
INSTANTIATE_TEST_SUITE_P (Table, CutFilters,
                          ::testing::Values (CutCase { 48000.0, 20.0f, 20000.0f, false }, CutCase { 48000.0, 20.5f, 20000.0f, false },
                                             CutCase { 48000.0, 21.0f, 20000.0f, true }, CutCase { 48000.0, 20.0f, 19950.0f, false },
                                             CutCase { 48000.0, 20.0f, 19940.0f, true }, CutCase { 32000.0, 20.0f, 20000.0f, false },
                                             CutCase { 32000.0, 20.0f, 19000.0f, true }),
                          [] (const ::testing::TestParamInfo<CutCase>& row)
                          {
                              const auto& c = row.param;
                              return "Low" + namePart (c.lowcut) + "Hz_High" + namePart (c.hicut) + "Hz_At" + testsupport::ratePart (c.rate);
                          });

TEST (CutFilters, HighCutIsCappedAtFortyFiveHundredthsOfTheRate)
{
    // At 32 kHz both 19 kHz and 14.4 kHz end at 0.45 x 32000 = 14400 Hz.
    const auto capped = wetOnly (32000.0, 20.0f, 19000.0f);
    const auto atCap = wetOnly (32000.0, 20.0f, 14400.0f);
    // The control: 14000 Hz lies below the cap and must change the sound, otherwise the equality
    // would also hold for a high cut that does nothing.
    const auto below = wetOnly (32000.0, 20.0f, 14000.0f);
    EXPECT_EQ (maxDifference (capped.l, atCap.l), 0.0);
    EXPECT_GT (maxDifference (capped.l, below.l), 1e-4);
}

// Fills the left delay line with NaN behind the processor's back, then feeds silence. Output, line
// and limiter must all come back to zero, as any NaN kept in a feedback path would return with
// each repeat.
TEST (WetGuard, ANonFiniteRepeatSilencesAndRestartsThePath)
{
    CalvetraProcessor p;
    plainDigital (p);
    setPlain (p, "time", cv::timeForMs (50.0f));
    setPlain (p, "repeats", 0.8f);
    setPlain (p, "wet100", 1.0f);
    // Puts the low cut in the path, so that a filter with a memory of its own has to recover as
    // well.
    setPlain (p, "lowcut", 100.0f);
    p.prepareToPlay (48000.0, 512);
    run (p, noise (24000, 0.5f));
    // Poison the whole line: the next read is NaN.
    auto& line = Internals::engine (p).ch[0].line;
    // Overwriting all of the line means the fault is met wherever the read position happens to be.
    std::fill (line.begin(), line.end(), std::numeric_limits<float>::quiet_NaN());
    // 8 blocks: the lines are cleared over the blocks after the fault (64 ms of them).
    const auto out = run (p, Stereo (512 * 8));
    for (const auto* c : { &out.l, &out.r })
        for (float v : *c)
            ASSERT_TRUE (std::isfinite (v));
    EXPECT_EQ (peakAbs (out.l, 0, 512), 0.0f);  // the faulty sub-block is silent
    EXPECT_EQ (peakAbs (out.l, 512), 0.0f);     // and the path restarted from silence
    for (float v : line)
        ASSERT_EQ (v, 0.0f);
    // A level that had taken in a NaN would stay NaN and spoil all later output, so it must have
    // been reset too.
    EXPECT_EQ (Internals::outputLimiter (p).level, 0.0f);
}

class HostBlock : public ::testing::TestWithParam<int>
{
};

// Renders the same noise with the 512 block the processor was prepared for and with the size under
// test, using feedback, both cuts and spread so that state carried from block to block matters.
TEST_P (HostBlock, OutputDoesNotDependOnTheHostBlockSize)
{
    // Prepared for 512; the host then sends blocks of other sizes, one larger.
    auto renderIn = [] (int block) {
        return render ({ { "mode", 0.0f }, { "repeats", 0.8f }, { "mix", 0.6f }, { "lowcut", 80.0f }, { "hicut", 6000.0f }, { "spread", 0.8f } },
                       {}, noise (48000, 0.4f), { .blocks = { .sizes = { block } } });
    };
    const auto reference = renderIn (512);
    const auto out = renderIn (GetParam());
    for (const auto& [side, referenceSide] : { std::pair (&out.l, &reference.l), std::pair (&out.r, &reference.r) })
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR ((*side)[i], (*referenceSide)[i], 1e-6f) << i;
}

// One sample is the smallest block there is, 7 keeps shifting the block edges against those of the
// reference, and 2000 exceeds the prepared 512.
INSTANTIATE_TEST_SUITE_P (Sizes, HostBlock, ::testing::Values (1, 7, 64, 2000));

class Rates : public ::testing::TestWithParam<double>
{
};

// REPEATS at 1.1 adds gain on every pass, so only the limiting keeps the level down. The second
// half of the 1.5 s must be neither dying away nor growing.
TEST_P (Rates, FullFeedbackStaysBoundedAtEveryRate)
{
    // TIME 0, 1/64: many passes in the second.
    const auto out = render ({ { "repeats", 1.1f }, { "grit", 1.0f }, { "mix", 1.0f }, { "time", 0.0f } }, {},
                             noise ((size_t) (1.5 * GetParam()), 0.8f), { .rate = GetParam() });
    const float tail = peakAbs (out.l, out.size() / 2);
    EXPECT_LE (peakAbs (out.l), 1.0f);
    EXPECT_GT (tail, 0.3f);
    EXPECT_LT (tail, 0.8f); // the wet limiter holds the repeats near 0.708
}

INSTANTIATE_TEST_SUITE_P (Table, Rates, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0));

// A restored state while audio runs: over the next 20 ms the output is the dry
// input untouched plus the repeats the old settings give (a twin that got no
// restore plays them), faded out along a raised cosine; then the restored
// settings are heard, fading in.
TEST (StateFade, RepeatsFadeOutOnTheOldSettingsAndTheDryPasses)
{
    // Both get the same settings and the same input. The twin is never restored, so it plays what
    // the other would have played.
    CalvetraProcessor restored, twin;
    for (auto* p : { &restored, &twin })
    {
        plainDigital (*p);
        setPlain (*p, "time", 0.1f);
        setPlain (*p, "repeats", 0.6f);
        p->prepareToPlay (48000.0, 256);
    }
    juce::MemoryBlock state;
    {
        CalvetraProcessor other;
        plainDigital (other);
        setPlain (other, "mode", 3.0f); // REVERSE, another TIME, the same MIX
        setPlain (other, "time", 0.3f);
        other.getStateInformation (state);
    }
    // The low level matters: the dry signal is subtracted further down, which works only while dry
    // plus repeats stay under the knee at 0.891.
    const auto in = noise (48000 + 2048, 0.2f);
    Stereo lead (48000), rest (2048);
    for (const auto& [from, first, second] : { std::tuple (&in.l, &lead.l, &rest.l), std::tuple (&in.r, &lead.r, &rest.r) })
    {
        std::copy (from->begin(), from->begin() + 48000, first->begin());
        std::copy (from->begin() + 48000, from->end(), second->begin());
    }
    const auto leadRestored = run (restored, lead, { .sizes = { 256 } });
    const auto leadTwin = run (twin, lead, { .sizes = { 256 } });
    // Exact equality up to the restore means that any later difference comes from the restore
    // alone.
    EXPECT_EQ (leadRestored.l, leadTwin.l);
    EXPECT_EQ (leadRestored.r, leadTwin.r);

    // Called between two blocks, so the fade starts with the first sample of `rest`.
    restored.setStateInformation (state.getData(), (int) state.getSize());
    const auto faded = run (restored, rest, { .sizes = { 256 } });
    const auto old = run (twin, rest, { .sizes = { 256 } });
    constexpr size_t steps = 960; // 20 ms
    for (const auto& [name, dry, fadedSide, oldSide] : { std::tuple ("left", &rest.l, &faded.l, &old.l), std::tuple ("right", &rest.r, &faded.r, &old.r) })
        for (size_t k = 0; k < steps; ++k)
        {
            // The gain after step k + 1 of 960: almost 1 at k = 0, exactly half way at k = 479,
            // where the cosine is 0, and 0 at k = 959.
            const double g = 0.5 - 0.5 * std::cos (3.14159265358979 * (double) (steps - k - 1) / (double) steps);
            const auto d = static_cast<double> ((*dry)[k]);
            // Taking the dry input off both sides leaves the repeats, and those of the restored
            // processor must be the twin's times g.
            ASSERT_NEAR ((double) (*fadedSide)[k] - d, ((double) (*oldSide)[k] - d) * g, 1e-6) << name << ", sample " << k;
        }
    // There were repeats to fade.
    EXPECT_GT (std::max (maxDifference (old.l, rest.l, 0, steps), maxDifference (old.r, rest.r, 0, steps)), 0.05);
    // The restored settings: REVERSE's repeats, not the old ones.
    EXPECT_GT (maxDifference (faded.l, old.l, steps + 480), 0.01);
}

// Runs each machine with each group of settings for 20 blocks, about 107 ms, and counts the
// allocations made inside processBlock.
TEST (Realtime, NoHeapAllocationInsideProcessBlock)
{
    const std::vector<Settings> settings = {
        {},
        { { "sync", 0.0f }, { "infinite", 1.0f } },
        { { "on", 0.0f }, { "spread", 1.0f }, { "lowcut", 300.0f }, { "hicut", 3000.0f } },
        { { "wet100", 1.0f }, { "irmix", 1.0f }, { "repeats", 1.1f }, { "grit", 1.0f }, { "depth", 1.0f } },
        { { "spread", 0.0f }, { "p1", 1.0f }, { "p2", 1.0f }, { "filter", 0.0f }, { "speed", 1.0f } },
    };
    for (int machine = 0; machine < cv::numMachines; ++machine)
        for (const auto& setting : settings)
        {
            CalvetraProcessor p;
            setPlain (p, "mode", (float) machine);
            apply (p, setting);
            p.prepareToPlay (48000.0, 256);
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            const auto in = noise (256, 0.5f);
            std::size_t count = 0;
            for (int block = 0; block < 20; ++block)
            {
                // processBlock writes its output over the input, so the buffer has to be filled
                // again for each block.
                buffer.copyFrom (0, 0, in.l.data(), 256);
                buffer.copyFrom (1, 0, in.r.data(), 256);
                // Opened just before the call and read right after it, so the setup and the
                // copying are not counted.
                testsupport::AllocationCounter::Scope scope;
                p.processBlock (buffer, midi);
                count += scope.count();
            }
            EXPECT_EQ (count, 0u) << "machine " << machine;
        }
}
// The audio thread's work around each transition allocates nothing either: a cut
// filter fading in from OFF and out to it, the wet output fading around a
// restored state, the host's bypass ramping both ways and clearing the lines, and
// a response that goes away while IR MIX is up. Each step happens between blocks,
// then blocks run with the allocations counted.
TEST (Realtime, NoHeapAllocationThroughTheTransitions)
{
    CalvetraProcessor p;
    // Loaded at the start so that the later steps have a response to mix in and then to lose.
    ASSERT_TRUE (loadIr (p, "qv:1"));
    setPlain (p, "mode", 0.0f);
    p.prepareToPlay (48000.0, 256);

    juce::MemoryBlock dualState;
    {
        CalvetraProcessor other;
        setPlain (other, "mode", 1.0f);
        setPlain (other, "lowcut", 200.0f);
        other.getStateInformation (dualState);
    }

    struct Step
    {
        const char* name;
        // Runs outside the counted part, so a parameter change or a state restore may allocate.
        // The lambdas capture p and dualState by reference, so both must outlive the list.
        std::function<void()> between;
        bool bypassed;
    };
    // The steps build on each other and their order matters: the release needs the bypassed step
    // before it, and the response can only fade out audibly once IR MIX is up. IR MIX is raised
    // after the restored state, which would otherwise overwrite it.
    const std::vector<Step> steps = {
        { "steady", [] {}, false },
        { "HIGH CUT leaves OFF", [&] { setPlain (p, "hicut", 2000.0f); }, false },
        { "LOW CUT leaves OFF", [&] { setPlain (p, "lowcut", 500.0f); }, false },
        { "both back to OFF", [&] { setPlain (p, "hicut", 20000.0f); setPlain (p, "lowcut", 20.0f); }, false },
        { "a restored state", [&] { p.setStateInformation (dualState.getData(), (int) dualState.getSize()); }, false },
        { "bypassed", [] {}, true },
        { "bypass released", [] {}, false },
        { "IR MIX up", [&] { setPlain (p, "irmix", 1.0f); }, false },
        { "the response goes away", [&] { ASSERT_TRUE (loadIr (p, juce::File ("~/manca.wav").getFullPathName())); }, false },
    };
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto in = noise (256, 0.5f);
    for (const auto& step : steps)
    {
        step.between();
        std::size_t count = 0;
        // 80 blocks: 427 ms, past every ramp and the clearing of the lines.
        for (int block = 0; block < 80; ++block)
        {
            buffer.copyFrom (0, 0, in.l.data(), 256);
            buffer.copyFrom (1, 0, in.r.data(), 256);
            testsupport::AllocationCounter::Scope scope;
            // The bypass has its own entry point. Switching between the two calls from one step to
            // the next is what starts its ramps.
            if (step.bypassed)
                p.processBlockBypassed (buffer, midi);
            else
                p.processBlock (buffer, midi);
            count += scope.count();
        }
        EXPECT_EQ (count, 0u) << step.name;
    }
}
} // namespace
