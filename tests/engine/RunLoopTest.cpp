// The engine's run-based loop against the reference loop (ReferenceLoop.h): for
// every machine the two must give the same output bit for bit (the run-based form
// only reorders work that does not depend on itself).

#include "EngineTestUtil.h"

#include "ReferenceLoop.h"
#include "shared/MachineNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace enginetest;

namespace
{

// Parameters of block b, which starts at sample `at`, for a starting machine.
using ParamsAt = std::function<cv::EngineParams (int machine, int b, size_t at)>;

struct Scenario
{
    std::string name;
    float rate;       // Hz
    float seconds;    // length
    float level;      // input peak
    ParamsAt params;
    std::function<void (Stereo&)> edit; // changes to the input, may be empty
};

// Noise bursts, 60 ms on and 120 ms off (so SWELL and DUCK see onsets and quiet),
// from a fixed seed; right and left differ.
Stereo bursts (float rate, float seconds, float level)
{
    Stereo s ((size_t) (rate * seconds));
    std::uint32_t rng = 987654u;
    const size_t on = (size_t) (0.06f * rate), period = (size_t) (0.18f * rate);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const float l = cv::noise (rng), r = cv::noise (rng);
        if (i % period < on)
        {
            s.l[i] = level * l;
            s.r[i] = level * r;
        }
    }
    return s;
}

// Every parameter away from its neutral value, so each machine's colour is on.
cv::EngineParams busy (int machine)
{
    cv::EngineParams p;
    p.machine = machine;
    p.delayMs = 180.0f;
    p.repeats = 0.6f;
    p.filter = 0.35f;
    p.grit = 0.4f;
    p.speed = 0.5f;
    p.depth = 0.5f;
    p.p1 = 0.7f;
    p.p2 = 0.4f;
    p.spread = 0.5f;
    return p;
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> s;
    s.push_back ({ "GlidingTime", 48000.0f, 1.2f, 0.5f,
                   [] (int m, int, size_t at) {
                       auto p = busy (m);
                       const float ms[] = { 300.0f, 40.0f, 900.0f, 7.0f, 120.0f };
                       p.delayMs = ms[(at / 12000) % 5]; // a new time every 0.25 s
                       return p;
                   },
                   {} });
    s.push_back ({ "FiveMsFullDepth", 48000.0f, 0.6f, 0.5f,
                   [] (int m, int, size_t) {
                       auto p = busy (m);
                       p.delayMs = 5.0f;
                       p.depth = 1.0f;
                       p.speed = 1.0f;
                       p.p1 = 0.0f; // PATTERN's nearest tap, DUAL's shortest line B
                       p.p2 = 0.0f; // DIGITAL's plain sine
                       return p;
                   },
                   {} });
    s.push_back ({ "EightKilohertz", 8000.0f, 1.0f, 0.5f,
                   [] (int m, int, size_t at) {
                       auto p = busy (m);
                       // 5 ms unmodulated: the reads sit right at the nearest slot.
                       p.delayMs = at < 4000 ? 5.0f : 60.0f;
                       p.depth = at < 4000 ? 0.0f : 1.0f;
                       return p;
                   },
                   {} });
    s.push_back ({ "FortyFourPingPong", 44100.0f, 1.0f, 0.5f,
                   [] (int m, int, size_t at) {
                       auto p = busy (m);
                       p.spread = 1.0f;
                       p.delayMs = at < 22050 ? 90.0f : 140.0f;
                       return p;
                   },
                   {} });
    s.push_back ({ "InfiniteAndOnToggling", 48000.0f, 1.0f, 0.5f,
                   [] (int m, int, size_t at) {
                       auto p = busy (m);
                       const size_t phase = (at / 6000) % 4; // every 125 ms
                       p.infinite = phase == 1;
                       p.on = phase != 3;
                       return p;
                   },
                   {} });
    s.push_back ({ "HotRepeatsAboveOne", 48000.0f, 0.8f, 4.0f,
                   [] (int m, int, size_t) {
                       auto p = busy (m);
                       p.repeats = 1.1f;
                       p.grit = 1.0f;
                       p.filter = 0.5f;
                       return p;
                   },
                   {} });
    // Straight into the engine, not through the input copy: the loop's own guards.
    s.push_back ({ "HugeSample", 48000.0f, 0.6f, 0.5f, [] (int m, int, size_t) { return busy (m); },
                   [] (Stereo& in) {
                       in.l[10000] = 1e30f;
                       in.r[10003] = -1e30f;
                   } });
    s.push_back ({ "MachineChanges", 48000.0f, 1.2f, 0.5f,
                   [] (int m, int, size_t at) {
                       return busy ((m + (int) (at / 2400)) % cv::kNumMachines); // every 50 ms
                   },
                   {} });
    return s;
}

struct Case
{
    Scenario scenario;
    int block;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.scenario.name << " at block " << c.block;
}

std::vector<Case> cases()
{
    std::vector<Case> c;
    for (const auto& s : scenarios())
        for (int block : { 37, 64, 512 })
            c.push_back ({ s, block });
    return c;
}

std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    return info.param.scenario.name + "_block" + std::to_string (info.param.block);
}

// Bit patterns equal, or both NaN (the loops may carry different NaN payloads).
bool same (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b));
}

class RunLoop : public ::testing::TestWithParam<Case>
{
};

TEST_P (RunLoop, GivesThePerSampleOutputExactly)
{
    const auto& [sc, block] = GetParam();
    Stereo in = bursts (sc.rate, sc.seconds, sc.level);
    if (sc.edit)
        sc.edit (in);

    // The loop's baseline build, and its AVX2 build where the CPU has AVX2: each
    // must give the reference output exactly.
    std::vector<bool> builds { false };
    if (cv::cpuHasAvx2())
        builds.push_back (true);

    cv::Engine tiled, plain;
    tiled.prepare (sc.rate, std::max (64, block));
    plain.prepare (sc.rate, std::max (64, block));
    for (const bool avx2 : builds)
    {
        for (int machine = 0; machine < cv::kNumMachines; ++machine)
        {
            SCOPED_TRACE (std::string (cv::modeName (machine)) + (avx2 ? " (AVX2 build)" : " (baseline build)"));
            tiled.avx2 = avx2;
            tiled.reset();
            plain.reset();
            Stereo a (in.size()), b (in.size());
            int blockIndex = 0;
            for (size_t s0 = 0; s0 < in.size(); s0 += (size_t) block, ++blockIndex)
            {
                const int n = (int) std::min<size_t> ((size_t) block, in.size() - s0);
                const auto p = sc.params (machine, blockIndex, s0);
                tiled.beginBlock (p);
                plain.beginBlock (p);
                tiled.process (in.l.data() + s0, in.r.data() + s0, a.l.data() + s0, a.r.data() + s0, n);
                processReference (plain, in.l.data() + s0, in.r.data() + s0, b.l.data() + s0, b.r.data() + s0, n);
            }

            size_t firstDiff = in.size();
            for (size_t i = 0; i < in.size() && firstDiff == in.size(); ++i)
                if (! same (a.l[i], b.l[i]) || ! same (a.r[i], b.r[i]))
                    firstDiff = i;
            ASSERT_EQ (firstDiff, in.size()) << "run-based " << a.l[firstDiff] << " / " << a.r[firstDiff]
                                             << ", reference " << b.l[firstDiff] << " / " << b.r[firstDiff];
            // The repeats are really there (the comparison is not between two silences).
            EXPECT_GT (peakAbs (a.l, in.size() / 2), 1e-3f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryMachine, RunLoop, ::testing::ValuesIn (cases()), caseName);
} // namespace
