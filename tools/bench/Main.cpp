// calvetra-bench: noise through the plug-in's audio path in-process, 48 kHz stereo,
// one line per machine and block size, plus the floor of a bare delay loop.

#include "BenchCase.h"
#include "Floor.h"
#include "Timing.h"

#include <cstdio>
#include <memory>

namespace bench
{
std::vector<Case>& registeredCases()
{
    static std::vector<Case> cases;
    return cases;
}

void setPlain (CalvetraProcessor& p, const char* id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}
} // namespace bench

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSeconds = 10;              // of audio per timed pass
constexpr int kBlocks[] = { 64, 512 };

const char* const kMachineNames[] = { "DIGITAL", "DUAL", "PATTERN", "REVERSE", "ICE", "DUCK",
                                      "SWELL", "TREM", "FILTER", "LO-FI", "DTAPE", "DBUCKET" };

void printLine (const std::string& name, int block, double ns)
{
    const double frameNs = 1.0e9 / kRate;
    std::printf ("%s block=%d ns_per_frame=%.1f realtime=%.0fx\n", name.c_str(), block, ns, frameNs / ns);
    std::fflush (stdout);
}

// Runs the processor over the noise; setup has already chosen the case's settings.
double timeProcessor (CalvetraProcessor& proc, int block)
{
    const bench::NoiseBlocks noise (block, (int) kRate * kSeconds);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    return bench::bestNsPerFrame (noise, [&] (const float* l, const float* r, int n) {
        buffer.copyFrom (0, 0, l, n);
        buffer.copyFrom (1, 0, r, n);
        proc.processBlock (buffer, midi);
        bench::doNotOptimise (buffer.getSample (0, n - 1));
    });
}

void runCase (const std::string& name, int block, const bench::Setup& setup)
{
    auto proc = std::make_unique<CalvetraProcessor>();
    proc->prepareToPlay (kRate, block);
    if (! setup (*proc))
    {
        std::printf ("%s block=%d skipped\n", name.c_str(), block);
        return;
    }
    printLine (name, block, timeProcessor (*proc, block));
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (int block : kBlocks)
        printLine ("FLOOR", block, bench::floorNsPerFrame (block, kSeconds));

    for (int machine = 0; machine < 12; ++machine)
        for (int block : kBlocks)
            runCase (kMachineNames[machine], block, [machine] (CalvetraProcessor& p) {
                bench::setPlain (p, "mode", (float) machine);
                return true;
            });

    for (const auto& c : bench::registeredCases())
        for (int block : kBlocks)
            runCase (c.name, block, c.setup);
    return 0;
}
