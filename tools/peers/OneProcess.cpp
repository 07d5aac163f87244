// One measuring process of calvetra-bench --peers: loads every subject (each peer
// and each machine of the VST3, at each block size) through JUCE's hosting, then
// times them in interleaved rounds on one core, keeping each one's minimum.

#include "Peers.h"

#include "../bench/Timing.h"
#include "../render/PluginLoading.h"
#include "../render/Rendering.h"
#include "shared/MachineNames.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace peers
{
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

// What to load: a peer, or the VST3 at one machine; at one block size.
struct Want
{
    const Peer* peer = nullptr; // null: a VST3 build
    size_t build = 0;           // which of Options::builds()
    int machine = 0;
    int block = 0;
};

// One loaded plug-in at one block size, with its best time so far.
struct Subject
{
    std::string label; // "PEER:<name>" or "VST3:<MACHINE>"
    int block = 0;
    size_t order = 0;    // place in the printed list
    std::string missing; // why a peer could not be loaded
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

// Every subject the options ask for, in the printed order: peers first, then
// the machines, each at every block size.
std::vector<Want> wanted (const Options& o)
{
    std::vector<Want> list;
    for (const auto& peer : kPeers)
        for (int block : o.blocks())
            if (o.wants (peer.name))
                list.push_back ({ &peer, 0, 0, block });
    for (size_t build = 0; build < o.builds().size(); ++build)
        for (int m = 0; m < cv::numMachines; ++m)
            for (int block : o.blocks())
                if (o.wants (cv::modeName (m)))
                    list.push_back ({ nullptr, build, m, block });
    return list;
}

// Loads them, each measuring process starting the list at another place so that
// no subject always meets the same state of the heap; false (with a message)
// when the VST3 cannot be loaded.
bool load (const Options& o, const std::vector<Want>& list, std::vector<Subject>& subjects)
{
    render::PluginLoader loader;
    const auto builds = o.builds();
    const size_t first = list.empty() ? 0 : static_cast<size_t> (std::max (0, o.oneProcess)) * 5 % list.size();
    for (size_t k = 0; k < list.size(); ++k)
    {
        const size_t order = (first + k) % list.size();
        const auto& w = list[order];
        juce::String error;
        auto plugin = loadPrepared (loader, w.peer != nullptr ? juce::String (w.peer->uri) : builds[w.build], w.block, error);
        if (w.peer != nullptr)
        {
            const auto missing = plugin == nullptr ? (error + " (Debian package " + w.peer->package + ")").toStdString() : std::string();
            subjects.push_back ({ std::string ("PEER:") + w.peer->name, w.block, order, missing, std::move (plugin), {}, 1e300 });
            continue;
        }
        if (plugin == nullptr || ! chooseMachine (*plugin, w.machine))
        {
            std::fprintf (stderr, "calvetra-bench --peers: %s\n",
                          plugin == nullptr ? error.toRawUTF8() : "the VST3 has no parameter named Machine");
            return false;
        }
        subjects.push_back ({ buildLabel (w.build) + ":" + cv::modeName (w.machine), w.block, order, {}, std::move (plugin), {}, 1e300 });
    }
    return true;
}

void timeInRounds (const Options& o, std::vector<Subject>& subjects)
{
    const bench::NoiseBlocks noise (64 * 8, static_cast<int> (kRate * std::min (kNoiseSeconds, std::max (o.seconds, 1.0))));
    for (auto& s : subjects)
        if (s.plugin != nullptr)
        {
            s.work.setSize (2, s.block);
            play (s, noise, static_cast<long long> (kWarmUpSeconds * kRate));
        }
    const auto framesPerRound = std::max<long long> (1, std::llround (o.seconds * kRate));
    for (int round = 0; round < o.rounds; ++round)
        for (auto& s : subjects)
        {
            if (s.plugin == nullptr)
                continue;
            const long long frames = (framesPerRound + s.block - 1) / s.block * s.block;
            s.bestNs = std::min (s.bestNs, play (s, noise, frames) / static_cast<double> (frames));
        }
}
} // namespace

const char* referencePeer() { return kPeers[0].name; }

int measureInThisProcess (const Options& o)
{
    pinToCore (o.cpu);
    std::vector<Subject> subjects;
    if (! load (o, wanted (o), subjects))
        return 1;
    timeInRounds (o, subjects);
    std::sort (subjects.begin(), subjects.end(), [] (const Subject& a, const Subject& b) { return a.order < b.order; });
    for (const auto& s : subjects)
    {
        if (s.plugin == nullptr)
            std::printf ("%s block=%d missing: %s\n", s.label.c_str(), s.block, s.missing.c_str());
        else
            std::printf ("%s block=%d ns_per_frame=%.3f\n", s.label.c_str(), s.block, s.bestNs);
    }
    std::fflush (stdout);
    for (auto& s : subjects)
        if (s.plugin != nullptr)
            s.plugin->releaseResources();
    return 0;
}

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
} // namespace peers
