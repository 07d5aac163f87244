/*
 * Measures what processBlock costs per frame while a machine goes from loud noise into long
 * silence. For each machine a new processor is prepared, fed noise, then fed zeros in fixed
 * windows, and the median of each stretch is kept. The bench prints the first, middle and last
 * window with the spread between them, so a cost that climbs as the tail fades becomes visible.
 */
#include "Silence.h"

#include "Random.h"
#include "Stats.h"

#include "processor/CalvetraProcessor.h"
#include "shared/MachineNames.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace soak
{
namespace
{
constexpr double kRate = 48000.0;  // Hz
constexpr int kBlock = 512;        // frames
constexpr double kLoudSeconds = 5.0;
constexpr double kWindowSeconds = 10.0;

// The id must name an existing parameter.
void setPlain (CalvetraProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

struct Timed
{
    double loud = 0.0;                 // median ns/frame over the loud passage
    std::vector<double> windows;       // median ns/frame per window of silence
};

Timed timeMachine (int machine, double silenceSeconds)
{
    // A new processor for each machine keeps an earlier machine's tail out of the measurement.
    auto proc = std::make_unique<CalvetraProcessor>();
    proc->prepareToPlay (kRate, kBlock);
    setPlain (*proc, "mode", (float) machine);
    setPlain (*proc, "repeats", 0.8f);  // long tails that fade through the denormal range
    setPlain (*proc, "mix", 0.5f);
    setPlain (*proc, "sync", 0.0f);
    setPlain (*proc, "time", 0.3f);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    // The fixed seed gives each machine the same noise.
    Random rng (99);
    Timed out;

    auto runBlocks = [&] (long long count, bool loud, std::vector<double>& ns) {
        for (long long b = 0; b < count; ++b)
        {
            // processBlock writes its output into this buffer, so the input is refilled for each
            // block, outside the timed span.
            for (int c = 0; c < 2; ++c)
            {
                auto* x = buffer.getWritePointer (c);
                for (int k = 0; k < kBlock; ++k)
                    x[k] = loud ? 0.9f * rng.bipolar() : 0.0f;
            }
            const auto t0 = std::chrono::steady_clock::now();
            proc->processBlock (buffer, midi);
            const auto t1 = std::chrono::steady_clock::now();
            // Stored per frame: a block that takes 51200 ns counts as 100.
            ns.push_back (std::chrono::duration<double, std::nano> (t1 - t0).count() / kBlock);
        }
    };

    std::vector<double> ns;
    runBlocks ((long long) (kLoudSeconds * kRate / kBlock), true, ns);
    out.loud = spreadOf (ns).median;

    // Rounds down to whole blocks: 10 * 48000 / 512 = 937.5 gives 937.
    const auto perWindow = (long long) (kWindowSeconds * kRate / kBlock);
    // Only full windows are run: 180 s gives 18, 25 s gives 2, and less than 10 s gives none. The
    // small tolerance keeps rounding from losing the last one.
    for (double t = 0.0; t + kWindowSeconds <= silenceSeconds + 1.0e-9; t += kWindowSeconds)
    {
        ns.clear();
        runBlocks (perWindow, false, ns);
        out.windows.push_back (spreadOf (ns).median);
    }
    return out;
}
} // namespace

int runSilenceBench (double silenceSeconds)
{
    std::printf ("silence: 48 kHz, %d-frame blocks, REPEATS 80%%, %.0f s of noise at 0.9 then %.0f s of silence;"
                 " median ns/frame per %.0f s window\n",
                 kBlock, kLoudSeconds, silenceSeconds, kWindowSeconds);
    for (int m = 0; m < cv::numMachines; ++m)
    {
        const auto t = timeMachine (m, silenceSeconds);
        // With no full window there is nothing to compare, and front () needs at least one entry.
        if (t.windows.empty())
            continue;
        double lo = t.windows.front(), hi = t.windows.front();
        for (double w : t.windows)
        {
            lo = juce::jmin (lo, w);
            hi = juce::jmax (hi, w);
        }
        // A max/min near 1 means the cost stayed level through the silence. With 18 windows the
        // middle one is index 9.
        std::printf ("silence: %-8s loud %6.1f  silence first %6.1f  middle %6.1f  last %6.1f  max/min %.2f\n",
                     cv::modeName (m), t.loud, t.windows.front(), t.windows[t.windows.size() / 2], t.windows.back(),
                     hi / lo);
        std::fflush (stdout);
    }
    // The figures are for reading; no threshold turns them into a failure.
    return 0;
}
} // namespace soak
