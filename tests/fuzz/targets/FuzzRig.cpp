/*
 * Builds one processor on first use and keeps it for the whole process, so its state and the noise
 * sequence carry over from one call to the next. Parameter changes and noise blocks go to that
 * same instance, while the timer functions act on whichever processor they are given.
 */
#include "FuzzRig.h"

#include "soak/Home.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace fuzzrig
{
namespace
{
constexpr double kRate = 48000.0; // Hz
constexpr int kBlock = 64;        // frames

struct Rig
{
    // Declared first so that it outlives JUCE and the processors, since members are destroyed in
    // reverse order.
    soak::PrivateHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<CalvetraProcessor> proc = std::make_unique<CalvetraProcessor>();
    std::vector<std::unique_ptr<CalvetraProcessor>> others;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    std::uint32_t noise = 1;

    Rig() { proc->prepareToPlay (kRate, kBlock); }
    ~Rig()
    {
        // Processors go first, while JUCE is still initialised; its shutdown singletons follow.
        others.clear();
        proc.reset();
        juce::DeletedAtShutdown::deleteAll();
    }
};

Rig& rig()
{
    static Rig r;
    return r;
}

// The timer is a private base of the response loader; a C-style cast may name
// an inaccessible base, which lets the rig drive it as JUCE's timer thread would.
juce::Timer& timerOf (CalvetraProcessor& p) { return (juce::Timer&) p.irLoader; }
} // namespace

CalvetraProcessor& processor() { return *rig().proc; }

void stopTimerOf (CalvetraProcessor& p) { timerOf (p).stopTimer(); }
void tickTimerOf (CalvetraProcessor& p) { timerOf (p).timerCallback(); }
// Takes ownership, so p must come from new and not be deleted elsewhere.
void deleteAtExit (CalvetraProcessor* p) { rig().others.emplace_back (p); }

void setPlain (const char* id, float plainValue)
{
    auto* param = processor().parameters().getParameter (id);
    // The setter expects a normalised value, hence the conversion.
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

void processAndCheck (int blocks)
{
    auto& r = rig();
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto* x = r.buffer.getWritePointer (c);
            for (int k = 0; k < kBlock; ++k)
            {
                r.noise = r.noise * 1664525u + 1013904223u;
                // The top 24 bits map to [-0.5, 0.5): the first state, 1015568748, gives 3967065,
                // about -0.264.
                x[k] = ((float) (r.noise >> 8) / 8388608.0f - 1.0f) * 0.5f;
            }
        }
        // Works in place, so the input is refilled for each block.
        r.proc->processBlock (r.buffer, r.midi);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < kBlock; ++k)
            {
                const float y = r.buffer.getSample (c, k);
                // NaN compares false with 1.0f, so it needs the separate finite test; exactly 1.0
                // passes.
                if (! std::isfinite (y) || std::fabs (y) > 1.0f)
                {
                    std::fprintf (stderr, "output sample %d of channel %d is %g\n", k, c, (double) y);
                    std::abort();
                }
            }
    }
}
} // namespace fuzzrig
