// What holds for all twelve machines, through the plug-in's own processBlock:
// bounded finite output under hostile settings, no allocation while processing,
// the same output whatever the host's block size, and repeats that keep sounding
// through a change of machine. One table row per machine (and per case).

#include "plugin/ProcessorRig.h"
#include "shared/MachineNames.h"
#include "support/AllocationCounter.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <limits>

using namespace plugintest;
using testsupport::energy;
using testsupport::peakAbs;

namespace
{
struct Hostile
{
    const char* name;
    Settings settings;
    float noise;          // input noise amplitude from 0.1 s
    bool badSamples;      // NaN, infinities, 1e30 and denormals mixed into the input
    size_t freezeAt;      // INFINITE on from this sample (0: never)
    double seconds;       // rendered length: past the first repeat
};

Stereo hostileInput (const Hostile& h, size_t n)
{
    Stereo in (n);
    addNoise (in, h.noise, samples (0.1), n);
    if (h.badSamples)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        for (size_t k = samples (0.1); k < n; ++k)
        {
            float* x = k % 2 == 0 ? &in.l[k] : &in.r[k];
            if (k % 37 == 0)
                *x = nan;
            else if (k % 101 == 0)
                *x = inf;
            else if (k % 211 == 0)
                *x = -inf;
            else if (k % 307 == 0)
                *x = 1.0e30f;
            else if (k % 401 == 0)
                *x = 1.0e-40f;
        }
    }
    return in;
}

const std::vector<Hostile>& hostileCases()
{
    static const std::vector<Hostile> cases = {
        { "REPEATS 1.1 under full-scale noise", { { "repeats", 1.1f }, { "grit", 1.0f }, { "mix", 1.0f } }, 1.0f, false, 0, 1.2 },
        { "INFINITE over a loud growing loop", { { "repeats", 1.1f }, { "mix", 0.7f } }, 4.0f, false, samples (0.5), 1.2 },
        { "every knob at its minimum",
          { { "sync", 0.0f }, { "time", 0.0f }, { "repeats", 0.0f }, { "mix", 1.0f }, { "filter", 0.0f }, { "grit", 0.0f },
            { "speed", 0.0f }, { "depth", 0.0f }, { "p1", 0.0f }, { "p2", 0.0f }, { "spread", 0.0f }, { "lowcut", 20.0f },
            { "hicut", 1000.0f }, { "irmix", 0.0f } },
          0.8f, false, 0, 1.2 },
        { "every knob at its maximum",
          { { "sync", 0.0f }, { "time", 1.0f }, { "repeats", 1.1f }, { "mix", 1.0f }, { "filter", 1.0f }, { "grit", 1.0f },
            { "speed", 1.0f }, { "depth", 1.0f }, { "p1", 1.0f }, { "p2", 1.0f }, { "spread", 1.0f }, { "lowcut", 1000.0f },
            { "hicut", 20000.0f }, { "irmix", 1.0f }, { "wet100", 1.0f } },
          0.8f, false, 0, 3.5 }, // 3 s delay
        { "shortest time, REPEATS 1.1, knobs at 1",
          { { "sync", 0.0f }, { "time", 0.0f }, { "repeats", 1.1f }, { "grit", 1.0f }, { "speed", 1.0f }, { "depth", 1.0f },
            { "p1", 1.0f }, { "p2", 1.0f }, { "spread", 1.0f }, { "filter", 1.0f } },
          1.0f, false, 0, 1.2 },
        { "NaN, infinite and huge input samples", { { "repeats", 1.1f }, { "mix", 0.5f } }, 0.5f, true, 0, 1.2 },
    };
    return cases;
}

// Every output sample finite and inside +-1; the repeats still sound at the end
// (bad input samples are treated as silence, the rest passes on).
TEST (AllMachines, HostileSettingsGiveBoundedFiniteOutput)
{
    for (int machine = 0; machine < cv::numMachines; ++machine)
        for (const Hostile& h : hostileCases())
        {
            const size_t n = samples (h.seconds);
            SCOPED_TRACE (testing::Message() << cv::modeName (machine) << ": " << h.name);
            Settings base = h.settings;
            base.push_back ({ "mode", (float) machine });
            std::vector<Change> changes;
            if (h.freezeAt > 0)
                changes.push_back ({ h.freezeAt, { { "infinite", 1.0f } } });
            const Stereo out = render (base, changes, hostileInput (h, n));
            size_t bad = 0;
            for (size_t k = 0; k < n; ++k)
                for (float x : { out.l[k], out.r[k] })
                    bad += std::isfinite (x) ? 0 : 1;
            EXPECT_EQ (bad, 0u);
            EXPECT_LE (std::max (peakAbs (out.l), peakAbs (out.r)), 1.0f);
            EXPECT_GT (peakAbs (out.l, n - samples (0.2), n) + peakAbs (out.r, n - samples (0.2), n), 0.01f);
        }
}

// No heap allocation inside processBlock on any machine: blocks of the prepared
// size, smaller and larger ones, and parameter and machine changes between them
// (made outside the counted calls, as a host's message thread would), one of them
// during the crossfade of another.
TEST (AllMachines, ProcessBlockNeverAllocates)
{
    for (int machine = 0; machine < cv::numMachines; ++machine)
    {
        SCOPED_TRACE (cv::modeName (machine));
        size_t allocations = 0;
        Render how;
        how.prepared = 256;
        how.blocks.sizes = { 256, 1, 7, 64, 256, 1500, 256 };
        how.blocks.around = [&allocations] (const std::function<void()>& process) {
            testsupport::AllocationCounter::Scope scope;
            process();
            allocations += scope.count();
        };
        Stereo in (samples (1.0));
        addNoise (in, 0.5f, samples (0.05), in.size());
        const std::vector<Change> changes = {
            { samples (0.3), { { "p1", 1.0f }, { "p2", 1.0f }, { "time", 0.2f }, { "depth", 1.0f } } },
            { samples (0.5), { { "mode", (float) ((machine + 1) % cv::numMachines) }, { "infinite", 1.0f } } },
            // Another switch during the crossfade the first one started.
            { samples (0.51), { { "mode", (float) ((machine + 2) % cv::numMachines) } } },
            { samples (0.7), { { "mode", (float) machine }, { "infinite", 0.0f }, { "spread", 1.0f } } },
        };
        render ({ { "mode", (float) machine } }, changes, in, how);
        EXPECT_EQ (allocations, 0u);
    }
}

// Block-size independence. Everything in the loop runs per sample and the
// block-rate values depend only on the parameters, so host blocks of 1, 7, 64,
// 512 (and varying, and larger than prepared, which the processor cuts into
// prepared-size pieces) give the reference output to the bit. FILTER updates
// its coefficients every 8 samples counted from each sub-block's start, so its
// sweep is sampled at other instants: at these settings (DEPTH 0.6, SPEED 0.7)
// the cutoff moves by up to 0.2 % of itself in 7 samples, which stays within
// 5e-3 of full scale at the output. Without a sweep (DEPTH 0) it is exact too.
TEST (AllMachines, OutputDoesNotDependOnHostBlockSize)
{
    const Settings settings = { { "sync", 0.0f }, { "time", freeTime (120.0) }, { "repeats", 0.6f }, { "grit", 0.3f },
                                { "depth", 0.6f }, { "speed", 0.7f }, { "spread", 0.8f }, { "mix", 0.5f } };
    Stereo in (samples (0.8));
    addNoise (in, 0.4f, samples (0.05), samples (0.12));
    addNoise (in, 0.2f, samples (0.4), samples (0.43), 99u);
    in.l[samples (0.25)] = 0.9f;

    struct Way
    {
        const char* name;
        int prepared;
        std::vector<int> blocks;
    };
    const Way ways[] = {
        { "1", 1, { 1 } },
        { "7", 7, { 7 } },
        { "64", 64, { 64 } },
        { "varying 1 7 64 512", 512, { 1, 7, 64, 512, 300 } },
        { "700 on a 64 preparation", 64, { 700 } },
    };
    struct Row
    {
        int machine;
        Settings extra;
        float tolerance;
    };
    std::vector<Row> rows;
    for (int machine = 0; machine < cv::numMachines; ++machine)
        rows.push_back ({ machine, {}, machine == cv::indexOf<cv::Filter> ? 5e-3f : 0.0f });
    rows.push_back ({ cv::indexOf<cv::Filter>, { { "depth", 0.0f } }, 0.0f });

    for (const Row& row : rows)
    {
        Settings base = settings;
        base.push_back ({ "mode", (float) row.machine });
        base.insert (base.end(), row.extra.begin(), row.extra.end());
        const Stereo reference = render (base, {}, in);
        ASSERT_GT (peakAbs (reference.l, samples (0.3), in.size()), 0.01f) << cv::modeName (row.machine);
        for (const Way& way : ways)
        {
            SCOPED_TRACE (testing::Message() << cv::modeName (row.machine) << (row.extra.empty() ? "" : " (DEPTH 0)")
                                             << ", blocks " << way.name);
            Render how;
            how.prepared = way.prepared;
            how.blocks.sizes = way.blocks;
            const Stereo out = render (base, {}, in, how);
            EXPECT_LE (std::max (testsupport::maxDifference (out.l, reference.l), testsupport::maxDifference (out.r, reference.r)), row.tolerance);
        }
    }
}

// A change of machine while repeats sound: the lines carry over, so the repeats
// go on through the new machine. Each machine is entered from the one six places
// away; a noise burst, 150 ms delay, REPEATS 0.7, SEND on (only the repeats). The
// energy over the 0.3 s after the change against the 0.15 s before it: about
// 0.7^2 ... 0.7^4 per period if nothing else changed, reduced by the machines'
// colour; silence after the change would give 0.
TEST (AllMachines, MachineChangeKeepsTheRepeats)
{
    const size_t change = samples (0.55);
    for (int machine = 0; machine < cv::numMachines; ++machine)
    {
        const int from = (machine + cv::numMachines / 2) % cv::numMachines;
        SCOPED_TRACE (testing::Message() << cv::modeName (from) << " to " << cv::modeName (machine));
        Stereo in (samples (0.9));
        addNoise (in, 0.3f, samples (0.3), samples (0.35));
        const Settings base = { { "mode", (float) from }, { "sync", 0.0f }, { "time", freeTime (150.0) },
                                { "repeats", 0.7f }, { "wet100", 1.0f } };
        const Stereo out = render (base, { { change, { { "mode", (float) machine } } } }, in);
        const double before = energy (out.l, change - samples (0.15), change) + energy (out.r, change - samples (0.15), change);
        const double after = energy (out.l, change, change + samples (0.3)) + energy (out.r, change, change + samples (0.3));
        ASSERT_GT (before, 0.0);
        EXPECT_GT (after / before, 0.05) << "ratio " << after / before;
        // And still there in the second period after the change.
        EXPECT_GT (peakAbs (out.l, change + samples (0.15), change + samples (0.3)), 0.01f);
    }
}
} // namespace
