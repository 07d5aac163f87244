#include "Soak.h"

#include "AllocationTrap.h"
#include "Random.h"
#include "ResponseFiles.h"
#include "Stats.h"
#include "TestSignal.h"

#include "presets/PresetStore.h"
#include "processor/CalvetraProcessor.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <time.h>
#include <vector>

namespace soak
{
namespace
{
constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 }; // Hz
constexpr int kMaxBlocks[] = { 4096, 64, 256, 441, 512, 1000, 1024, 2048, 3000, 4096 };
const char* const kProduct = "QV-Calvetra";

// Knobs automated by a random walk every block; IR MIX sweeps instead.
const char* const kKnobIds[] = { "time", "repeats", "mix", "filter", "grit", "speed", "depth",
                                 "p1", "p2", "spread", "lowcut", "hicut" };
const char* const kSwitchIds[] = { "on", "infinite", "sync", "wet100" };

// Work the message thread does for the audio thread, one at a time.
enum Job : int
{
    noJob,
    captureState,     // keep the current state block for later restores
    restoreState,     // one of the kept blocks
    restoreDamaged,   // a kept block with bytes changed or cut off
    saveSound,
    loadSound,
    chooseResponse,   // built-in, a file, or a missing file
    numJobs
};

const char* const kJobNames[] = { "", "state saved", "state restored", "damaged state", "sound saved",
                                  "sound loaded", "response chosen" };

// CPU time of the calling thread: unlike the wall clock, it does not count the
// time the thread waited while the machine ran something else.
double threadCpuNs() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e9 + (double) t.tv_nsec;
}

// One job slot of a thread that works for the audio thread.
struct JobSlot
{
    std::atomic<int> job { noJob };
    std::atomic<std::uint64_t> arg { 0 };
};

// State calls come on a thread of the host's own (as hosts may make them);
// sounds and the response choice on the message thread, as the editor makes them.
bool onHostThread (int job) { return job == captureState || job == restoreState || job == restoreDamaged; }

struct Shared
{
    JobSlot message, host;
    std::atomic<bool> audioDone { false };
};

struct Finding
{
    int segment;
    long long block;
    int frame;
    int channel;
    float value;
};

struct RateFigures
{
    std::vector<double> nsPerFrame;   // blocks of at least 64 frames, wall clock
    std::vector<double> cpuNsPerFrame; // the same blocks, the audio thread's own CPU time
    // The block that used most of its real-time length (time / (frames / rate)).
    double worstBlockUs = 0.0;
    int worstBlockFrames = 0;
    double worstBudgetShare = 0.0;
    double seconds = 0.0;             // of audio
};

class Session
{
public:
    Session (CalvetraProcessor& p, const SoakOptions& o, const juce::StringArray& files)
        : proc (p), options (o), responseFiles (files)
    {
        for (auto* id : kKnobIds)
            knobs.push_back (proc.parameters().getParameter (id));
        for (auto* id : kSwitchIds)
            switches.push_back (proc.parameters().getParameter (id));
        mode = proc.parameters().getParameter ("mode");
        irMix = proc.parameters().getParameter ("irmix");
    }

    // Audio thread.
    void renderAll();
    // Message thread.
    void serveJobs();
    // The host's own thread for state calls.
    void serveStateCalls();
    int report (double wallSeconds) const;

private:
    void automate (Random& rng, double seconds);
    void maybeAskForJob (Random& rng);
    void doJob (int job, std::uint64_t arg);

    CalvetraProcessor& proc;
    const SoakOptions options;
    const juce::StringArray responseFiles;
    std::vector<juce::RangedAudioParameter*> knobs, switches;
    juce::RangedAudioParameter* mode = nullptr;
    juce::RangedAudioParameter* irMix = nullptr;
    Shared shared;

    // Audio thread's.
    std::array<RateFigures, 3> figures;
    std::vector<Finding> findings;
    long long badOutputSamples = 0;
    long long blocks = 0;
    long long allocations = 0, releases = 0;
    long long firstAllocatingBlock = -1;
    int machineChanges = 0;
    int bypassChanges = 0;
    bool bypassed = false; // the host's bypass: processBlockBypassed while it holds
    long long badInputSamples = 0;
    int framesUntilJob = 0;

    // The host thread's.
    std::vector<juce::MemoryBlock> keptStates;
    // Each thread counts only its own kinds of job.
    std::array<int, numJobs> jobsDone {};
};

void Session::automate (Random& rng, double seconds)
{
    for (auto* p : knobs)
    {
        float v = p->getValue();
        if (rng.chance (0.02))
            v = (float) rng.uniform();
        else
            v = juce::jlimit (0.0f, 1.0f, v + 0.02f * rng.bipolar());
        p->setValueNotifyingHost (v);
    }
    for (auto* p : switches)
        if (rng.chance (0.004))
            p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
    // ON stays lit most of the time, or the repeats would just ring out.
    if (switches[0]->getValue() < 0.5f && rng.chance (0.02))
        switches[0]->setValueNotifyingHost (1.0f);

    // The host's bypass, on for a while now and then.
    if (rng.chance (bypassed ? 0.02 : 0.002))
    {
        bypassed = ! bypassed;
        ++bypassChanges;
    }

    if (rng.chance (0.006))
    {
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) rng.below (12)));
        ++machineChanges;
    }

    // IR MIX: a triangle from 0 to 1 and back every 6 s of audio.
    const double t = std::fmod (seconds, 6.0) / 3.0;
    irMix->setValueNotifyingHost ((float) (t < 1.0 ? t : 2.0 - t));
}

void Session::maybeAskForJob (Random& rng)
{
    if (framesUntilJob > 0)
        return;
    const int job = 1 + rng.below (numJobs - 1);
    auto& slot = onHostThread (job) ? shared.host : shared.message;
    if (slot.job.load() != noJob)
        return;
    slot.arg.store (rng.next());
    slot.job.store (job);
    // Next one after 0.2 to 2 s of audio at 48 kHz.
    framesUntilJob = 9600 + rng.below (86400);
}

void Session::renderAll()
{
    Random rng (options.seed);
    TestSignal signal (options.seed + 7);
    juce::MidiBuffer midi;
    std::vector<float> storage (2 * 4096);
    float* channels[2] = { storage.data(), storage.data() + 4096 };

    // At least one segment per rate; about 40 s of audio each.
    const int segments = juce::jmax (3, (int) std::lround (options.seconds / 40.0));
    double renderedSeconds = 0.0;

    for (int seg = 0; seg < segments; ++seg)
    {
        const int rateIndex = seg % 3;
        const double rate = kRates[rateIndex];
        const int maxBlock = kMaxBlocks[(seg / 3 + seg) % (int) std::size (kMaxBlocks)];
        proc.prepareToPlay (rate, maxBlock);
        signal.setRate (rate);

        const auto segFrames = (long long) (options.seconds / segments * rate);
        auto& fig = figures[(size_t) rateIndex];
        for (long long done = 0; done < segFrames;)
        {
            int n = rng.chance (0.7) ? maxBlock : 1 + rng.below (maxBlock);
            n = (int) juce::jmin ((long long) n, segFrames - done);

            automate (rng, renderedSeconds + (double) done / rate);
            signal.fill (channels[0], channels[1], n);
            juce::AudioBuffer<float> buffer (channels, 2, n);

            const auto t0 = std::chrono::steady_clock::now();
            const double cpu0 = threadCpuNs();
            std::size_t allocs = 0, frees = 0;
            {
                AllocationTrap trap;
                if (bypassed)
                    proc.processBlockBypassed (buffer, midi);
                else
                    proc.processBlock (buffer, midi);
                allocs = trap.count();
                frees = trap.releaseCount();
            }
            const double cpu = threadCpuNs() - cpu0;
            const auto t1 = std::chrono::steady_clock::now();

            const double ns = std::chrono::duration<double, std::nano> (t1 - t0).count();
            // Blocks of a few frames cost mostly their fixed overhead: timed from 64 frames up.
            if (n >= 64)
            {
                fig.nsPerFrame.push_back (ns / n);
                fig.cpuNsPerFrame.push_back (cpu / n);
                const double share = ns * 1.0e-9 / ((double) n / rate);
                if (share > fig.worstBudgetShare)
                {
                    fig.worstBudgetShare = share;
                    fig.worstBlockUs = ns * 1.0e-3;
                    fig.worstBlockFrames = n;
                }
            }

            if (allocs + frees > 0 && firstAllocatingBlock < 0)
                firstAllocatingBlock = blocks;
            allocations += (long long) allocs;
            releases += (long long) frees;

            // Bypassed, the input passes as it came, bad samples included.
            for (int c = 0; c < (bypassed ? 0 : 2); ++c)
                for (int k = 0; k < n; ++k)
                {
                    const float x = channels[c][k];
                    if (! std::isfinite (x) || std::fabs (x) > 1.0f)
                    {
                        if (findings.size() < 8)
                            findings.push_back ({ seg, blocks, k, c, x });
                        ++badOutputSamples;
                    }
                }

            done += n;
            ++blocks;
            framesUntilJob -= (int) std::lround (n * 48000.0 / rate);
            maybeAskForJob (rng);
        }
        fig.seconds += (double) segFrames / rate;
        renderedSeconds += (double) segFrames / rate;
    }
    badInputSamples = signal.badSamples();
    shared.audioDone.store (true);
}

void Session::doJob (int job, std::uint64_t arg)
{
    switch (job)
    {
        case captureState:
        {
            juce::MemoryBlock block;
            proc.getStateInformation (block);
            if (keptStates.size() < 16)
                keptStates.push_back (block);
            else
                keptStates[arg % keptStates.size()] = block;
            break;
        }
        case restoreState:
            if (! keptStates.empty())
            {
                const auto& b = keptStates[arg % keptStates.size()];
                proc.setStateInformation (b.getData(), (int) b.getSize());
            }
            break;
        case restoreDamaged:
            if (! keptStates.empty())
            {
                auto b = keptStates[arg % keptStates.size()];
                Random rng (arg);
                auto* bytes = static_cast<juce::uint8*> (b.getData());
                for (int i = 0, n = 1 + rng.below (8); i < n; ++i)
                    bytes[rng.below ((int) b.getSize())] = (juce::uint8) rng.below (256);
                const int size = rng.chance (0.3) ? rng.below ((int) b.getSize()) : (int) b.getSize();
                proc.setStateInformation (b.getData(), size);
            }
            break;
        case saveSound:
            qvpresets::save (proc, kProduct, "Soak " + juce::String ((int) (arg % 4)));
            break;
        case loadSound:
            qvpresets::load (proc, kProduct, "Soak " + juce::String ((int) (arg % 4)));
            break;
        case chooseResponse:
        {
            const int pick = (int) (arg % (std::uint64_t) (8 + responseFiles.size()));
            const auto id = pick < 8 ? "qv:" + juce::String (pick) : responseFiles[pick - 8];
            proc.irLoader.request (id);
            break;
        }
        default:
            return;
    }
    ++jobsDone[(size_t) job];
}

void Session::serveJobs()
{
    auto* mm = juce::MessageManager::getInstance();
    while (! shared.audioDone.load())
    {
        // The processor's 100 ms timer and the deferred calls run here.
        mm->runDispatchLoopUntil (1);
        if (const int job = shared.message.job.load(); job != noJob)
        {
            doJob (job, shared.message.arg.load());
            shared.message.job.store (noJob);
        }
    }
}

void Session::serveStateCalls()
{
    while (! shared.audioDone.load())
    {
        if (const int job = shared.host.job.load(); job != noJob)
        {
            doJob (job, shared.host.arg.load());
            shared.host.job.store (noJob);
        }
        else
        {
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }
}

int Session::report (double wallSeconds) const
{
    double audioSeconds = 0.0;
    for (const auto& f : figures)
        audioSeconds += f.seconds;

    std::printf ("soak: %.1f s of audio in %.1f s (%.0fx real time), %lld blocks, seed %llu\n",
                 audioSeconds, wallSeconds, audioSeconds / wallSeconds, blocks, (unsigned long long) options.seed);
    std::printf ("soak: %d machine changes, %d bypass changes, %lld bad input samples;", machineChanges, bypassChanges, badInputSamples);
    for (int j = 1; j < numJobs; ++j)
        std::printf (" %s %d%s", kJobNames[j], jobsDone[(size_t) j], j + 1 < numJobs ? "," : "\n");

    for (size_t r = 0; r < figures.size(); ++r)
    {
        auto ns = figures[r].nsPerFrame;
        auto cpuNs = figures[r].cpuNsPerFrame;
        const auto s = spreadOf (ns);
        const auto c = spreadOf (cpuNs);
        std::printf ("soak: %5.1f kHz  %6.1f s  ns/frame median %.1f  p99 %.1f  worst %.1f (%.1fx median)"
                     "  heaviest block %.0f us for %d frames (%.0f%% of its real time)\n",
                     kRates[r] / 1000.0, figures[r].seconds, s.median, s.p99, s.worst,
                     s.median > 0.0 ? s.worst / s.median : 0.0, figures[r].worstBlockUs,
                     figures[r].worstBlockFrames, 100.0 * figures[r].worstBudgetShare);
        std::printf ("soak: %5.1f kHz  thread CPU ns/frame median %.1f  p99 %.1f  worst %.1f (%.1fx median)\n",
                     kRates[r] / 1000.0, c.median, c.p99, c.worst, c.median > 0.0 ? c.worst / c.median : 0.0);
    }

    std::printf ("soak: allocations in processBlock %lld, releases %lld (%s counted)\n", allocations, releases,
                 AllocationTrap::countsMalloc() ? "malloc and operator new" : "operator new");
    if (firstAllocatingBlock >= 0)
        std::printf ("soak: FAIL first allocating block %lld\n", firstAllocatingBlock);
    std::printf ("soak: output samples not finite or beyond +-1: %lld\n", badOutputSamples);
    for (const auto& f : findings)
        std::printf ("soak: FAIL segment %d block %lld frame %d channel %d value %g\n",
                     f.segment, f.block, f.frame, f.channel, (double) f.value);

    const bool ok = badOutputSamples == 0 && allocations == 0 && releases == 0;
    std::printf ("soak: %s\n", ok ? "OK" : "FAILED");
    std::fflush (stdout);
    return ok ? 0 : 1;
}
} // namespace

int runSoak (const SoakOptions& options)
{
    const auto files = writeResponseFiles (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Music/QV IR"));
    auto proc = std::make_unique<CalvetraProcessor>();
    int result = 1;
    {
        Session session (*proc, options, files);
        const auto start = std::chrono::steady_clock::now();
        std::thread audio ([&session] { session.renderAll(); });
        std::thread host ([&session] { session.serveStateCalls(); });
        session.serveJobs();
        audio.join();
        host.join();
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        result = session.report (wall);
    }
    proc.reset();
    return result;
}
} // namespace soak
