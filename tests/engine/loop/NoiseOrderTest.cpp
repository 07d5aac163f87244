// The engine's one noise generator, drawn in the order the loop calls it: left
// channel before right, DTAPE's wow target before that sample's hiss, one
// sequence for every machine. On a silent engine the first pass (before any
// repeat comes back) of a noisy machine is its noise alone, so the wet output
// shows the sequence sample by sample.

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace enginetest;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 500;          // host block, samples; segments are whole blocks
constexpr float kDelayMs = 500.0f;   // 24000 samples: nothing comes back within a probe
// Width 1 rebuilds a channel from mid and side, which can round by an ulp of the
// louder channel (noise here is below 0.004, its ulp below 5e-10).
constexpr float kTolerance = 2e-9f;

// The generator as the engine defines it, from its state at construction (22222):
// xorshift 13, 17, 5 on 32 bits; the low 24 bits times 2^-23, minus 1.
std::vector<float> sequence (size_t count)
{
    std::uint32_t s = 22222u;
    std::vector<float> out (count);
    for (auto& x : out)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        x = (float) ((double) (s & 0xffffffu) / 8388608.0 - 1.0);
    }
    return out;
}

struct Setting
{
    int machine;
    bool infinite;
    float speed, p1, p2, grit;
};

cv::EngineParams paramsFor (const Setting& s)
{
    cv::EngineParams p;
    p.machine = s.machine;
    p.delayMs = kDelayMs;
    p.infinite = s.infinite;
    p.speed = s.speed;
    p.p1 = s.p1;
    p.p2 = s.p2;
    p.grit = s.grit;
    p.spread = 0.5f; // full width, no ping-pong: each channel shows its own value
    return p;
}

// Silence through the engine for `samples` samples in host blocks.
Stereo runSilent (cv::Engine& e, const Setting& s, int samples)
{
    return render (e, paramsFor (s), Stereo ((size_t) samples), kBlock);
}

// A machine's first pass on silence, with the noise scale and, for DTAPE, the wow
// period (samples) whose target is drawn before that sample's hiss.
struct FirstPassCase
{
    const char* name;
    Setting setting;
    float scale;     // wet value per unit of noise
    int wowPeriod;   // 0: no other draw
};

void PrintTo (const FirstPassCase& c, std::ostream* os) { *os << c.name; }

class NoiseFirstPass : public ::testing::TestWithParam<FirstPassCase>
{
};

TEST_P (NoiseFirstPass, IsTheGeneratorLeftThenRight)
{
    const FirstPassCase& c = GetParam();
    cv::Engine e;
    e.prepare (kRate, kBlock);
    const int n = 20000;
    const Stereo out = runSilent (e, c.setting, n);
    const std::vector<float> noise = sequence ((size_t) (3 * n));

    size_t k = 0;
    for (int i = 0; i < n; ++i)
    {
        if (c.wowPeriod > 0 && (i + 1) % c.wowPeriod == 0)
            ++k; // the wow takes its new target in the modulation step, before the read
        ASSERT_NEAR (out.l[(size_t) i], c.scale * noise[k], kTolerance) << "sample " << i;
        ASSERT_NEAR (out.r[(size_t) i], c.scale * noise[k + 1], kTolerance) << "sample " << i;
        k += 2;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Machines, NoiseFirstPass,
    ::testing::Values (
        // GRIT 1: noise at 0.002 on the held (silent) value.
        FirstPassCase { "LoFi", { cv::indexOf<cv::LoFi>, false, 0.3f, 0.5f, 0.5f, 1.0f }, 0.002f, 0 },
        // AGE 1: hiss at 0.004; SPEED 1 is 8 Hz, a wow target every int(48000 / 8) samples.
        FirstPassCase { "DTape", { cv::indexOf<cv::DTape>, false, 1.0f, 0.5f, 1.0f, 0.0f }, 0.004f, 6000 },
        // BBD AGE 1: 0.0025 x (|0| + 0.3).
        FirstPassCase { "DBucket", { cv::indexOf<cv::DBucket>, false, 0.3f, 1.0f, 0.5f, 0.0f }, 0.00075f, 0 }),
    [] (const auto& row) { return std::string (row.param.name); });

// A stretch of one machine, then LO-FI: where LO-FI's noise picks up the sequence
// tells how many values the stretch drew.
struct SharedCase
{
    const char* name;
    Setting before;
    int samples;
    int draws;
    bool silentBefore; // the stretch itself adds nothing to the repeats
};

void PrintTo (const SharedCase& c, std::ostream* os) { *os << c.name; }

class NoiseShared : public ::testing::TestWithParam<SharedCase>
{
};

TEST_P (NoiseShared, NextMachineContinuesTheSequence)
{
    const SharedCase& c = GetParam();
    cv::Engine e;
    e.prepare (kRate, kBlock);
    const Stereo before = runSilent (e, c.before, c.samples);
    if (c.silentBefore)
        for (int i = 0; i < c.samples; ++i)
        {
            ASSERT_EQ (before.l[(size_t) i], 0.0f) << "sample " << i;
            ASSERT_EQ (before.r[(size_t) i], 0.0f) << "sample " << i;
        }

    // A change of machine: LO-FI's output comes in over the switch's crossfade
    // (equal power) beside the output of the machine left, which runs on with
    // LO-FI's settings and a copy of the generator. Where that output is silence
    // (the stretch was silent and not INFINITE), the crossfade's samples are
    // checked too; 2000 samples after it in every case.
    const int fade = c.before.machine == cv::indexOf<cv::LoFi> ? 0 : std::max (1, (int) (cv::kSwitchSeconds * (float) kRate));
    const bool leftSilent = c.silentBefore && ! c.before.infinite;
    const int n = 2000 + fade;
    const Stereo probe = runSilent (e, { cv::indexOf<cv::LoFi>, false, 0.3f, 0.5f, 0.5f, 1.0f }, n);
    const std::vector<float> noise = sequence ((size_t) (c.draws + 2 * n));
    for (int i = leftSilent ? 0 : fade; i < n; ++i)
    {
        const float in = i >= fade ? 1.0f : std::sin (0.5f * cv::kPi * (float) (i + 1) / (float) fade);
        ASSERT_NEAR (probe.l[(size_t) i], in * 0.002f * noise[(size_t) (c.draws + 2 * i)], kTolerance) << "sample " << i;
        ASSERT_NEAR (probe.r[(size_t) i], in * 0.002f * noise[(size_t) (c.draws + 2 * i + 1)], kTolerance) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Machines, NoiseShared,
    ::testing::Values (
        // MOD WAVE 1 at SPEED 1: a target every int(48000 / max(0.1, 16)) = 3000 samples.
        SharedCase { "DigitalModWaveDrawsEvery3000Samples", { cv::indexOf<cv::Digital>, false, 1.0f, 0.0f, 1.0f, 0.0f }, 9000, 3, true },
        // MOD WAVE at 0.02 is the plain sine: no draw.
        SharedCase { "DigitalPlainSineDrawsNothing", { cv::indexOf<cv::Digital>, false, 1.0f, 0.0f, 0.02f, 0.0f }, 9000, 0, true },
        // INFINITE leaves the hiss out, not the wow: one target in 6000 samples at 8 Hz.
        SharedCase { "DTapeInfiniteDrawsOnlyTheWow", { cv::indexOf<cv::DTape>, true, 1.0f, 0.5f, 1.0f, 0.0f }, 6000, 1, true },
        SharedCase { "DBucketInfiniteDrawsNothing", { cv::indexOf<cv::DBucket>, true, 0.3f, 1.0f, 0.5f, 0.0f }, 6000, 0, true },
        // LO-FI keeps its noise with INFINITE: two values a sample.
        SharedCase { "LoFiInfiniteStillDraws", { cv::indexOf<cv::LoFi>, true, 0.3f, 0.5f, 0.5f, 1.0f }, 3000, 6000, false }),
    [] (const auto& row) { return std::string (row.param.name); });
} // namespace
