// The engine's run-based loop against the reference loop (ReferenceLoop.h): for
// every machine the two must give the same output bit for bit (the run-based form
// only reorders work that does not depend on itself).

#include "engine/EngineRig.h"

#include "ReferenceLoop.h"
#include "engine/WetOutput.h"
#include "shared/MachineNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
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
    // SPEED and SPREAD in steps: the modulation's rate and the right channel's
    // lead change from one block to the next.
    s.push_back ({ "SpeedAndWidthSteps", 48000.0f, 0.5f, 0.5f,
                   [] (int m, int, size_t at) {
                       auto p = busy (m);
                       const size_t step = at / 1500;
                       p.speed = 0.2f + 0.2f * (float) (step % 4);
                       p.spread = step % 3 == 0 ? 0.5f : 0.3f;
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
    // Every 10 ms, inside the 20 ms crossfade the switch before started.
    s.push_back ({ "MachineChangesDuringCrossfades", 48000.0f, 0.6f, 0.5f,
                   [] (int m, int, size_t at) { return busy ((m + 5 * (int) (at / 480)) % cv::kNumMachines); }, {} });
    return s;
}

struct Case
{
    Scenario scenario;
    int block;
    int prepared = 0; // the engines' largest sub-block; 0: the block (at least 64)
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.scenario.name << " at block " << c.block;
    if (c.prepared > 0)
        *os << " prepared for " << c.prepared;
}

std::vector<Case> cases()
{
    std::vector<Case> c;
    for (const auto& s : scenarios())
    {
        for (int block : { 37, 64, 512 })
            c.push_back ({ s, block });
        // Calls longer than the prepared sub-block go in pieces, switches too.
        if (s.name == "MachineChanges")
            c.push_back ({ s, 512, 100 });
    }
    return c;
}

std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    return info.param.scenario.name + "_block" + std::to_string (info.param.block)
           + (info.param.prepared > 0 ? "_prepared" + std::to_string (info.param.prepared) : "");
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
    const auto& [sc, block, prepared] = GetParam();
    const int largest = prepared > 0 ? prepared : std::max (64, block);
    Stereo in = bursts (sc.rate, sc.seconds, sc.level);
    if (sc.edit)
        sc.edit (in);

    // The loop's baseline build, and its AVX2 build where the CPU has AVX2: each
    // must give the reference output exactly.
    std::vector<bool> builds { false };
    if (cv::cpuHasAvx2())
        builds.push_back (true);

    // A third engine runs the wet guard and limiter inside its loop: it must give
    // the reference output followed by the limiter on its own, exactly.
    cv::Engine tiled, plain, limited;
    tiled.prepare (sc.rate, largest);
    plain.prepare (sc.rate, largest);
    limited.prepare (sc.rate, largest);
    bool limiterActed = false;
    for (const bool avx2 : builds)
    {
        for (int machine = 0; machine < cv::kNumMachines; ++machine)
        {
            SCOPED_TRACE (std::string (cv::modeName (machine)) + (avx2 ? " (AVX2 build)" : " (baseline build)"));
            tiled.avx2 = limited.avx2 = avx2;
            tiled.reset();
            plain.reset();
            limited.reset();
            cv::Env inLoop, after;
            cv::prepareWetLimiter (inLoop, sc.rate);
            cv::prepareWetLimiter (after, sc.rate);
            Stereo a (in.size()), b (in.size()), c (in.size()), d (in.size());
            int blockIndex = 0;
            for (size_t s0 = 0; s0 < in.size(); s0 += (size_t) block, ++blockIndex)
            {
                const int n = (int) std::min<size_t> ((size_t) block, in.size() - s0);
                const auto p = sc.params (machine, blockIndex, s0);
                tiled.beginBlock (p);
                plain.beginBlock (p);
                limited.beginBlock (p);
                tiled.process (in.l.data() + s0, in.r.data() + s0, a.l.data() + s0, a.r.data() + s0, n);
                processReference (plain, in.l.data() + s0, in.r.data() + s0, b.l.data() + s0, b.r.data() + s0, n);
                const bool faultInLoop = limited.process (in.l.data() + s0, in.r.data() + s0, c.l.data() + s0, c.r.data() + s0, n, &inLoop);
                std::copy_n (b.l.data() + s0, n, d.l.data() + s0);
                std::copy_n (b.r.data() + s0, n, d.r.data() + s0);
                ASSERT_EQ (faultInLoop, cv::guardAndLimitWet (after, d.l.data() + s0, d.r.data() + s0, n));
            }

            const auto firstDifference = [&] (const Stereo& x, const Stereo& y) {
                for (size_t i = 0; i < in.size(); ++i)
                    if (! same (x.l[i], y.l[i]) || ! same (x.r[i], y.r[i]))
                        return i;
                return in.size();
            };
            const size_t firstDiff = firstDifference (a, b);
            ASSERT_EQ (firstDiff, in.size()) << "run-based " << a.l[firstDiff] << " / " << a.r[firstDiff]
                                             << ", reference " << b.l[firstDiff] << " / " << b.r[firstDiff];
            const size_t firstLimitedDiff = firstDifference (c, d);
            ASSERT_EQ (firstLimitedDiff, in.size()) << "limited in the loop " << c.l[firstLimitedDiff] << ", after it "
                                                    << d.l[firstLimitedDiff];
            EXPECT_EQ (inLoop.level, after.level);
            limiterActed = limiterActed || firstDifference (c, b) != in.size();
            // The repeats are really there (the comparison is not between two silences).
            EXPECT_GT (peakAbs (a.l, in.size() / 2), 1e-3f);
        }
    }
    // The hot case drives the wet limiter, so its scaling is compared too.
    if (sc.name == "HotRepeatsAboveOne")
    {
        EXPECT_TRUE (limiterActed);
    }
}

// A non-finite value read from the lines reaches the wet output: the loop's own
// wet guard must silence that pair, clear its level and report the fault as
// guardAndLimitWet does after the reference loop, for every machine.
TEST (WetGuardInTheLoop, MatchesTheGuardAfterTheReference)
{
    const float rate = 48000.0f;
    const Stereo in = bursts (rate, 0.5f, 0.5f);
    std::vector<bool> builds { false };
    if (cv::cpuHasAvx2())
        builds.push_back (true);
    for (const bool avx2 : builds)
        for (int machine = 0; machine < cv::kNumMachines; ++machine)
        {
            SCOPED_TRACE (std::string (cv::modeName (machine)) + (avx2 ? " (AVX2 build)" : " (baseline build)"));
            cv::Engine plain, limited;
            plain.prepare (rate, 512);
            limited.prepare (rate, 512);
            limited.avx2 = avx2;
            cv::Env inLoop, after;
            cv::prepareWetLimiter (inLoop, rate);
            cv::prepareWetLimiter (after, rate);
            auto p = busy (machine);
            p.delayMs = 100.0f;
            // Slots the reads reach about 100 ms into the render, in both lines (and
            // in DUAL's line B, which takes its own limiter's guard).
            const auto spoil = [] (std::vector<float>& line) {
                for (int k = 0; k < 64; ++k)
                    line[line.size() - 64 + (size_t) k] = k % 2 == 0 ? std::nanf ("") : std::numeric_limits<float>::infinity();
            };
            for (auto* e : { &plain, &limited })
            {
                for (auto& c : e->ch)
                    spoil (c.line);
                for (auto& b : e->machine<cv::Dual>().lineB)
                    spoil (b.line);
            }
            Stereo a (in.size()), b (in.size());
            bool faultInLoop = false, faultAfter = false;
            for (size_t s0 = 0; s0 < in.size(); s0 += 512)
            {
                const int n = (int) std::min<size_t> (512, in.size() - s0);
                plain.beginBlock (p);
                limited.beginBlock (p);
                faultInLoop |= limited.process (in.l.data() + s0, in.r.data() + s0, a.l.data() + s0, a.r.data() + s0, n, &inLoop);
                processReference (plain, in.l.data() + s0, in.r.data() + s0, b.l.data() + s0, b.r.data() + s0, n);
                faultAfter |= cv::guardAndLimitWet (after, b.l.data() + s0, b.r.data() + s0, n);
            }
            EXPECT_EQ (faultInLoop, faultAfter);
            for (size_t i = 0; i < in.size(); ++i)
            {
                ASSERT_TRUE (same (a.l[i], b.l[i]) && same (a.r[i], b.r[i])) << "sample " << i << ": " << a.l[i] << " / " << b.l[i];
                ASSERT_TRUE (std::isfinite (a.l[i]) && std::isfinite (a.r[i])) << "sample " << i;
            }
            EXPECT_EQ (inLoop.level, after.level);
            // The write limiters the non-finite values cleared.
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_EQ (limited.ch[c].lim.level, plain.ch[c].lim.level);
                EXPECT_EQ (limited.machine<cv::Dual>().second.lim[c].level, plain.machine<cv::Dual>().second.lim[c].level);
            }
            if (machine == cv::indexOf<cv::Digital>)
            {
                EXPECT_TRUE (faultInLoop); // the plain read meets the values
            }
        }
}

// The wet limiter one pair at a time, four pairs per call (the form the loop falls
// back to), against the whole buffer at once, on hot stretches with non-finite
// pairs among them: the same values, level and fault.
TEST (WetLimiterInFours, MatchesTheWholeBuffer)
{
    struct Row
    {
        const char* name;
        std::vector<int> nonFinite; // pair indices set to NaN / inf
        int tail;                   // pairs in the last, short group
    };
    const Row rows[] = {
        { "finite", {}, 0 },
        { "NaN in a group", { 37 }, 3 },
        { "infinities at both ends", { 0, 199 }, 2 },
        { "a run of NaN", { 60, 61, 62, 63, 64 }, 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const int n = 200 + row.tail;
        std::vector<float> l ((size_t) n + 4, 0.0f), r ((size_t) n + 4, 0.0f);
        std::uint32_t rng = 4242u;
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = 1.6f * cv::noise (rng);
            r[(size_t) i] = 0.4f * cv::noise (rng);
        }
        for (int i : row.nonFinite)
            (i % 2 == 0 ? l : r)[(size_t) i] = i % 3 == 0 ? std::numeric_limits<float>::infinity() : std::nanf ("");
        const auto original = l;
        auto wl = l, wr = r;
        cv::Env whole, fours;
        cv::prepareWetLimiter (whole, 48000.0f);
        cv::prepareWetLimiter (fours, 48000.0f);
        const bool faultWhole = cv::guardAndLimitWet (whole, wl.data(), wr.data(), n);
        bool faultFours = false;
        for (int i = 0; i < n; i += 4)
            faultFours |= cv::guardWetPairs (fours, l.data() + i, r.data() + i, std::min (4, n - i));
        EXPECT_EQ (faultFours, faultWhole);
        EXPECT_EQ (faultWhole, ! row.nonFinite.empty());
        EXPECT_EQ (fours.level, whole.level);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE (same (l[(size_t) i], wl[(size_t) i])) << i;
            ASSERT_TRUE (same (r[(size_t) i], wr[(size_t) i])) << i;
        }
        EXPECT_NE (std::memcmp (wl.data(), original.data(), sizeof (float) * (size_t) n), 0); // the limiter acted
    }
}

INSTANTIATE_TEST_SUITE_P (EveryMachine, RunLoop, ::testing::ValuesIn (cases()), caseName);
} // namespace
