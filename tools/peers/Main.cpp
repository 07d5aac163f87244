// calvetra-bench --peers: the built or installed VST3 (every machine) beside the
// delay plug-ins Linux users already have, all loaded through JUCE's VST3 and LV2
// hosting as a DAW loads them, timed in one run on one pinned core.
//     calvetra-bench --peers [-s seconds] [-r rounds] [-b block] [--cpu N] [--vst3 path] [name ...]
// Names (DIGITAL, Calf-Vintage-Delay ...) keep only those plug-ins, for a profile
// of one (without the first peer, the ratios are n/a).
// Each round times every plug-in and block size once over `seconds` of 48 kHz
// stereo noise (plug-ins at their defaults, ours at each machine); the rounds are
// interleaved so a slow patch of the machine is shared by all, and each figure is
// the minimum over the rounds. A peer that is not installed gets a line saying so.

#include "../bench/Timing.h"
#include "../render/PluginLoading.h"
#include "../render/Rendering.h"
#include "../ToolCommandLine.h"
#include "shared/MachineNames.h"

#include <juce_events/juce_events.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kNoiseSeconds = 10.0; // the noise repeats past this
constexpr double kWarmUpSeconds = 1.0; // untimed, after loading and after a machine is chosen

struct Peer
{
    const char* name;    // as printed after PEER:
    const char* uri;     // LV2 URI
    const char* package; // Debian package that installs it
};

// The first peer is the reference of every ratio.
const Peer kPeers[] = {
    { "Calf-Vintage-Delay", "http://calf.sourceforge.net/plugins/VintageDelay", "calf-plugins" },
    { "LSP-Artistic-Delay-Stereo", "http://lsp-plug.in/plugins/lv2/art_delay_stereo", "lsp-plugins-lv2" },
};

struct Options
{
    double seconds = 120.0;
    int rounds = 5;
    int block = 0; // 0: 512 and 64
    int cpu = -1;  // -1: the last one this process may run on
    juce::String vst3;
    std::vector<std::string> names;

    bool wants (const std::string& name) const
    {
        return names.empty() || std::find (names.begin(), names.end(), name) != names.end();
    }
};

bool parse (int argc, char** argv, Options& o)
{
    for (int a = 1; a < argc; ++a)
    {
        const bool hasValue = a + 1 < argc;
        if (std::strcmp (argv[a], "--peers") == 0)
            continue;
        if (std::strcmp (argv[a], "-s") == 0 && hasValue)
            o.seconds = std::atof (argv[++a]);
        else if (std::strcmp (argv[a], "-r") == 0 && hasValue)
            o.rounds = std::atoi (argv[++a]);
        else if (std::strcmp (argv[a], "-b") == 0 && hasValue)
            o.block = std::atoi (argv[++a]);
        else if (std::strcmp (argv[a], "--cpu") == 0 && hasValue)
            o.cpu = std::atoi (argv[++a]);
        else if (std::strcmp (argv[a], "--vst3") == 0 && hasValue)
            o.vst3 = juce::String::fromUTF8 (argv[++a]);
        else if (argv[a][0] != '-')
            o.names.emplace_back (argv[a]);
        else
        {
            std::fprintf (stderr, "calvetra-bench --peers: unknown argument '%s'\n"
                                  "usage: calvetra-bench --peers [-s seconds] [-r rounds] [-b block] [--cpu N] [--vst3 path] [name ...]\n",
                          argv[a]);
            return false;
        }
    }
    if (! (o.seconds > 0.0) || o.seconds > 3600.0 || o.rounds < 1 || o.rounds > 100 || o.block < 0 || o.block > 8192)
    {
        std::fprintf (stderr, "calvetra-bench --peers: seconds in (0, 3600], rounds in 1..100, block in 1..8192\n");
        return false;
    }
    return true;
}

// Keeps this thread on one core, as the figures assume; returns the core or -1.
int pinToCore (int wanted)
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
        return -1;
    int core = wanted;
    if (core < 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET (c, &allowed))
                core = c;
    if (core < 0 || core >= CPU_SETSIZE || ! CPU_ISSET (core, &allowed))
        return -1;
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (core, &one);
    return sched_setaffinity (0, sizeof (one), &one) == 0 ? core : -1;
}

// One loaded plug-in at one block size, with its best time so far.
struct Subject
{
    std::string label; // "PEER:<name>" or "VST3:<MACHINE>"
    bool isReference = false;
    int block = 0;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> work;
    double bestNs = 1e300;
};

// Plays frames of the looping noise through the subject; returns the time spent in
// processBlock alone, in nanoseconds.
double play (Subject& s, const bench::NoiseBlocks& noise, long long frames)
{
    juce::MidiBuffer midi;
    double spent = 0.0;
    int at = 0;
    const int block = s.block;
    for (long long done = 0; done < frames; done += block)
    {
        if (at + block > noise.frames)
            at = 0;
        s.work.copyFrom (0, 0, noise.left.data() + at, block);
        s.work.copyFrom (1, 0, noise.right.data() + at, block);
        at += block;
        const auto start = std::chrono::steady_clock::now();
        s.plugin->processBlock (s.work, midi);
        const auto end = std::chrono::steady_clock::now();
        spent += std::chrono::duration<double, std::nano> (end - start).count();
        bench::doNotOptimise (s.work.getSample (0, block - 1));
    }
    return spent;
}

std::unique_ptr<juce::AudioPluginInstance> loadPrepared (render::PluginLoader& loader, const juce::String& what, int block,
                                                         juce::String& error)
{
    auto plugin = loader.load (what, kRate, block, error);
    if (plugin == nullptr)
        return nullptr;
    if (! render::setChannelLayout (*plugin, 2))
    {
        error = "does not take stereo in and out";
        return nullptr;
    }
    plugin->setNonRealtime (false);
    plugin->prepareToPlay (kRate, block);
    return plugin;
}

// Chooses the machine the way a host's automation does, through the hosted parameter.
bool chooseMachine (juce::AudioPluginInstance& plugin, int machine)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64).trim().equalsIgnoreCase ("Machine"))
        {
            const int steps = std::max (2, p->getNumSteps());
            p->setValueNotifyingHost (static_cast<float> (machine) / static_cast<float> (steps - 1));
            return true;
        }
    return false;
}

int run (const Options& o)
{
    const int core = pinToCore (o.cpu);
    const std::vector<int> blocks = o.block != 0 ? std::vector<int> { o.block } : std::vector<int> { 512, 64 };
    const auto vst3 = o.vst3.isNotEmpty() ? o.vst3 : render::PluginLoader::defaultPlugin();

    std::printf ("# 48 kHz stereo noise, %g s per plug-in and block in each of %d interleaved rounds, minimum kept; ",
                 o.seconds, o.rounds);
    if (core >= 0)
        std::printf ("pinned to core %d\n", core);
    else
        std::printf ("not pinned (the core could not be chosen)\n");
    std::printf ("# VST3: %s\n", vst3.toRawUTF8());
    std::fflush (stdout);

    render::PluginLoader loader;
    std::vector<Subject> subjects;
    for (const auto& peer : kPeers)
        for (int block : blocks)
        {
            if (! o.wants (peer.name))
                continue;
            juce::String error;
            auto plugin = loadPrepared (loader, peer.uri, block, error);
            if (plugin == nullptr)
            {
                std::printf ("PEER:%s block=%d missing: %s (Debian package %s)\n", peer.name, block,
                             error.toRawUTF8(), peer.package);
                continue;
            }
            subjects.push_back ({ std::string ("PEER:") + peer.name, &peer == &kPeers[0], block, std::move (plugin), {}, 1e300 });
        }

    for (int m = 0; m < cv::numMachines; ++m)
        for (int block : blocks)
        {
            if (! o.wants (cv::modeName (m)))
                continue;
            juce::String error;
            auto plugin = loadPrepared (loader, vst3, block, error);
            if (plugin == nullptr || ! chooseMachine (*plugin, m))
            {
                std::fprintf (stderr, "calvetra-bench --peers: %s\n",
                              plugin == nullptr ? error.toRawUTF8() : "the VST3 has no parameter named Machine");
                return 1;
            }
            subjects.push_back ({ std::string ("VST3:") + cv::modeName (m), false, block, std::move (plugin), {}, 1e300 });
        }

    const bench::NoiseBlocks noise (64 * 8, static_cast<int> (kRate * std::min (kNoiseSeconds, std::max (o.seconds, 1.0))));
    for (auto& s : subjects)
    {
        s.work.setSize (2, s.block);
        play (s, noise, static_cast<long long> (kWarmUpSeconds * kRate));
    }

    const auto framesPerRound = std::max<long long> (1, std::llround (o.seconds * kRate));
    for (int round = 0; round < o.rounds; ++round)
        for (auto& s : subjects)
        {
            const long long frames = (framesPerRound + s.block - 1) / s.block * s.block;
            s.bestNs = std::min (s.bestNs, play (s, noise, frames) / static_cast<double> (frames));
        }

    for (int block : blocks)
    {
        double reference = 0.0;
        for (const auto& s : subjects)
            if (s.isReference && s.block == block)
                reference = s.bestNs;
        for (const auto& s : subjects)
        {
            if (s.block != block)
                continue;
            if (s.label.rfind ("PEER:", 0) == 0)
                std::printf ("%s block=%d ns_per_frame=%.1f\n", s.label.c_str(), block, s.bestNs);
            else if (reference > 0.0)
                std::printf ("%s block=%d ns_per_frame=%.1f ratio=%.2f\n", s.label.c_str(), block, s.bestNs, s.bestNs / reference);
            else
                std::printf ("%s block=%d ns_per_frame=%.1f ratio=n/a\n", s.label.c_str(), block, s.bestNs);
        }
    }
    for (auto& s : subjects)
        s.plugin->releaseResources();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (const auto answered = toolcli::answer (argc, argv, { "calvetra-bench --peers",
            "usage: calvetra-bench --peers [-s seconds] [-r rounds] [-b block] [--cpu N] [--vst3 path] [name ...]\n"
            "The built (or given) VST3, every machine, beside other makers' delay plug-ins when\n"
            "installed: ns per frame for each, in rounds on one core.\n",
            { "-s", "-r", "-b", "--cpu", "--vst3" }, { "--peers" }, 1 << 20 }))
        return *answered;
    Options options;
    if (! parse (argc, argv, options))
        return 2;
    int code = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        code = run (options);
        juce::DeletedAtShutdown::deleteAll();
    }
    return code;
}
