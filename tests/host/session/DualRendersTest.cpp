// DUAL through the built VST3 as a host drives it: switched to from DIGITAL and
// back and to again, restored from a state before preparing and while playing,
// prepared on it and switched away and back, in a host's offline render (as fast
// as it goes). The renders must equal those recorded from the build before its
// second pair of lines came on demand (DualRenders.txt: every 97th sample of each
// channel at 9 significant digits, and the RMS). That the lines coming on demand
// while playing in real time give the same sound is checked in-process
// (tests/instances), where the test can tell when they have come.
//
// Environment:
//   CALVETRA_RENDER_EXACT=1             the samples must match bit for bit
//   CALVETRA_RECORD_DUAL_RENDERS=<file> write this build's figures instead of comparing
//   CALVETRA_RECORD_VST3=<bundle>       with the above, render through that bundle

#include "host/HostRig.h"
#include "support/RecordedFigures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace hosttest;

constexpr int kBlocks = 240; // 2.56 s
constexpr size_t kStride = 97;
constexpr double kTolerance = 1.0e-5; // as the in-process recorded renders

std::unique_ptr<juce::AudioPluginInstance> load()
{
    const char* other = std::getenv ("CALVETRA_RECORD_VST3");
    return loadVst3 (kRate, kBlock, other != nullptr ? juce::File (other) : builtVst3());
}


float machine (int index) { return (float) index / 11.0f; }
constexpr int kDigital = 0, kDual = 1;

// Long repeats that colour and carry over, SEND on (the repeats alone).
void baseSettings (juce::AudioPluginInstance& p, int startMachine)
{
    setNormalised (p, "Machine", machine (startMachine));
    setNormalised (p, "Repeats", 0.7f / 1.1f);
    setNormalised (p, "Grit", 0.3f);
    setNormalised (p, "Depth", 0.5f);
    setNormalised (p, "Spread", 0.8f);
    setNormalised (p, "Param 1", 1.0f);  // DUAL: 2x, line B 2 x the delay back
    setNormalised (p, "Param 2", 0.3f);
    setNormalised (p, "Send (solo effetto)", 1.0f);
}

// Noise bursts and clicks, the right channel later and softer.
juce::AudioBuffer<float> input()
{
    juce::AudioBuffer<float> in (2, kBlock * kBlocks);
    in.clear();
    std::uint32_t s = 20261231u;
    for (int k = 0; k < in.getNumSamples(); ++k)
    {
        const bool burst = (k / 6000) % 6 == 0;
        for (int c = 0; c < 2; ++c)
        {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            if (burst)
                in.setSample (c, k, 0.35f * ((float) (s & 0xffffffu) / 8388608.0f - 1.0f));
        }
        if (k % 9001 == 4000)
            in.setSample (0, k, in.getSample (0, k) + 0.8f);
        if (k % 9001 == 4037)
            in.setSample (1, k, in.getSample (1, k) - 0.6f);
    }
    return in;
}

struct Case
{
    const char* name;
    int startMachine;
    bool restoreDualBeforePrepare;
    // Between blocks: what the host does before block b.
    std::function<void (juce::AudioPluginInstance&, int block, const juce::MemoryBlock& dualState)> between;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> list = {
        { "switched to DUAL and back and to it again", kDigital, false,
          [] (juce::AudioPluginInstance& p, int b, const juce::MemoryBlock&) {
              if (b == 30 || b == 150)
                  setNormalised (p, "Machine", machine (kDual));
              if (b == 100)
                  setNormalised (p, "Machine", machine (kDigital));
          } },
        { "a state on DUAL restored before preparing", kDigital, true, {} },
        { "a state on DUAL restored while playing DIGITAL", kDigital, false,
          [] (juce::AudioPluginInstance& p, int b, const juce::MemoryBlock& dual) {
              if (b == 40)
                  p.setStateInformation (dual.getData(), (int) dual.getSize());
          } },
        { "prepared on DUAL, switched away and back", kDual, false,
          [] (juce::AudioPluginInstance& p, int b, const juce::MemoryBlock&) {
              if (b == 60)
                  setNormalised (p, "Machine", machine (kDigital));
              if (b == 64)
                  setNormalised (p, "Machine", machine (kDual));
          } },
    };
    return list;
}

using testsupport::Figures;

Figures render (const Case& c)
{
    Figures f;
    // The state on DUAL comes from an instance set up like the rendering one.
    juce::MemoryBlock dualState;
    {
        auto source = load();
        if (source == nullptr)
            return f;
        baseSettings (*source, kDual);
        source->getStateInformation (dualState);
    }
    auto p = load();
    if (p == nullptr)
        return f;
    // Parameters a host sets are also sent with its next block, so a state
    // restored before preparing comes alone.
    if (c.restoreDualBeforePrepare)
        p->setStateInformation (dualState.getData(), (int) dualState.getSize());
    else
        baseSettings (*p, c.startMachine);
    // A host's offline render, as fast as it goes.
    const auto out = hosttest::play (*p, input(), 0.0, { .bpm = std::nullopt, .offline = true, .releaseAfter = true }, [&] (int b)
    {
        if (c.between)
            c.between (*p, b, dualState);
    });
    for (size_t at = 0; at < static_cast<size_t> (out.getNumSamples()); at += kStride)
    {
        f.left.push_back (static_cast<double> (out.getSample (0, static_cast<int> (at))));
        f.right.push_back (static_cast<double> (out.getSample (1, static_cast<int> (at))));
    }
    f.rmsL = testsupport::rms (channel (out, 0));
    f.rmsR = testsupport::rms (channel (out, 1));
    return f;
}

std::string keyOf (size_t index) { return "case" + std::to_string (index); }

TEST (DualRenders, SwitchesAndRestoresSoundAsRecorded)
{
    if (const char* record = std::getenv ("CALVETRA_RECORD_DUAL_RENDERS"))
    {
        std::ofstream os (record);
        for (size_t k = 0; k < cases().size(); ++k)
            testsupport::writeFigures (os, keyOf (k), render (cases()[k]));
        ASSERT_TRUE (os.good()) << record;
        return;
    }

    const bool exact = std::getenv ("CALVETRA_RENDER_EXACT") != nullptr;
    const auto recorded = testsupport::readFigures (CALVETRA_SOURCE_DIR "/tests/host/session/DualRenders.txt");
    ASSERT_EQ (recorded.size(), cases().size()) << "fixture missing or short";
    double largest = 0.0;
    for (size_t k = 0; k < cases().size(); ++k)
    {
        SCOPED_TRACE (cases()[k].name);
        const Figures now = render (cases()[k]);
        const Figures& then = recorded.at (keyOf (k));
        ASSERT_EQ (now.left.size(), then.left.size());
        ASSERT_EQ (now.right.size(), then.right.size());
        EXPECT_GT (then.rmsR, 1.0e-3) << "a recorded render without line B proves little";
        EXPECT_NEAR (now.rmsL, then.rmsL, kTolerance);
        EXPECT_NEAR (now.rmsR, then.rmsR, kTolerance);
        for (size_t i = 0; i < now.left.size(); ++i)
        {
            const double dl = std::fabs ((double) (float) then.left[i] - now.left[i]);
            const double dr = std::fabs ((double) (float) then.right[i] - now.right[i]);
            largest = std::max ({ largest, dl, dr });
            EXPECT_LE (dl, kTolerance) << "left sample " << i * kStride;
            EXPECT_LE (dr, kTolerance) << "right sample " << i * kStride;
        }
    }
    std::printf ("largest difference from the recorded renders: %.3g\n", largest);
    if (exact)
    {
        EXPECT_EQ (largest, 0.0);
    }
}
} // namespace
