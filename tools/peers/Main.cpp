// calvetra-bench --peers: the built or installed VST3 (every machine) beside the
// delay plug-ins Linux users already have, all loaded through JUCE's VST3 and LV2
// hosting as a DAW loads them, timed on one pinned core.
//     calvetra-bench --peers [-s seconds] [-r rounds] [-p processes] [-b block] [--cpu N] [--vst3 path] [name ...]
// Names (DIGITAL, Calf-Vintage-Delay ...) keep only those plug-ins, for a profile
// of one (without the first peer, the ratios are n/a). --vst3 given twice or more
// times every build side by side, in the same rounds and processes (VST3-2:...).
// A plug-in's cost can depend on where its memory lands in a process, so the
// measuring is done by `processes` fresh processes one after the other (this
// program again, started with --one-process), each loading every plug-in anew.
// In each, every round times every plug-in and block size once over `seconds` of
// 48 kHz stereo noise (plug-ins at their defaults, ours at each machine), the
// rounds interleaved so a slow patch of the machine is shared by all, and each
// keeps its minimum over the rounds. Printed: the best over the processes, the
// worst of the processes' minima and the spread between the two.

#include "Peers.h"

#include "../NoStrayDisplay.h"
#include "../ToolCommandLine.h"
#include "../render/PluginLoading.h"

#include <juce_events/juce_events.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

extern char** environ;

namespace peers
{
bool Options::wants (const std::string& name) const
{
    return names.empty() || std::find (names.begin(), names.end(), name) != names.end();
}

std::vector<int> Options::blocks() const
{
    return block != 0 ? std::vector<int> { block } : std::vector<int> { 512, 64 };
}

std::vector<juce::String> Options::builds() const
{
    return vst3.empty() ? std::vector<juce::String> { render::PluginLoader::defaultPlugin() } : vst3;
}

std::string buildLabel (size_t build)
{
    return build == 0 ? std::string ("VST3") : "VST3-" + std::to_string (build + 1);
}
} // namespace peers

namespace
{
using peers::Options;

const char* const kUsage =
    "usage: calvetra-bench --peers [-s seconds] [-r rounds] [-p processes] [-b block] [--cpu N] [--vst3 path] [name ...]\n";

// The options followed by a value, one row each (toolcli has checked that a value follows).
struct ValuedOption
{
    const char* name;
    void (*take) (const char* value, Options&);
};
const ValuedOption kValued[] = {
    { "-s", [] (const char* v, Options& o) { o.seconds = std::atof (v); } },
    { "-r", [] (const char* v, Options& o) { o.rounds = std::atoi (v); } },
    { "-p", [] (const char* v, Options& o) { o.processes = std::atoi (v); } },
    { "-b", [] (const char* v, Options& o) { o.block = std::atoi (v); } },
    { "--cpu", [] (const char* v, Options& o) { o.cpu = std::atoi (v); } },
    { "--vst3", [] (const char* v, Options& o) { o.vst3.push_back (juce::String::fromUTF8 (v)); } },
    { "--one-process", [] (const char* v, Options& o) { o.oneProcess = std::max (0, std::atoi (v)); } },
};

bool parse (int argc, char** argv, Options& o)
{
    for (int a = 1; a < argc; ++a)
    {
        if (std::strcmp (argv[a], "--peers") == 0)
            continue;
        const auto* valued = std::find_if (std::begin (kValued), std::end (kValued),
                                           [&] (const ValuedOption& v) { return std::strcmp (v.name, argv[a]) == 0; });
        if (valued != std::end (kValued) && a + 1 < argc)
            valued->take (argv[++a], o);
        else if (argv[a][0] != '-')
            o.names.emplace_back (argv[a]);
        else
        {
            std::fprintf (stderr, "calvetra-bench --peers: unknown argument '%s'\n%s", argv[a], kUsage);
            return false;
        }
    }
    if (! (o.seconds > 0.0) || o.seconds > 3600.0 || o.rounds < 1 || o.rounds > 100 || o.processes < 1 || o.processes > 100
        || o.block < 0 || o.block > 8192)
    {
        std::fprintf (stderr, "calvetra-bench --peers: seconds in (0, 3600], rounds and processes in 1..100, block in 1..8192\n");
        return false;
    }
    return true;
}

// Runs this program again as measuring process `index`, with this command line
// and the core already chosen; returns what it printed on stdout, or false.
bool runMeasuringProcess (int argc, char** argv, int index, int core, std::string& out)
{
    std::vector<std::string> args { "/proc/self/exe" };
    for (int a = 1; a < argc; ++a)
        args.emplace_back (argv[a]);
    args.insert (args.end(), { "--one-process", std::to_string (index), "--cpu", std::to_string (core) });
    std::vector<char*> raw;
    for (auto& a : args)
        raw.push_back (a.data());
    raw.push_back (nullptr);

    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn (&pid, "/proc/self/exe", &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);
    if (spawned != 0)
    {
        close (pipeEnds[0]);
        return false;
    }
    char chunk[4096];
    for (ssize_t got; (got = read (pipeEnds[0], chunk, sizeof (chunk))) != 0;)
        if (got > 0)
            out.append (chunk, static_cast<size_t> (got));
        else if (errno != EINTR)
            break;
    close (pipeEnds[0]);
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

// One subject's figures over the processes, in the order the first process printed them.
struct Figures
{
    std::string label;
    int block = 0;
    std::string missing;     // the first process's reason, for a peer not installed
    std::vector<double> ns;  // one minimum per process
};

// Adds a measuring process's lines to the figures.
void gather (const std::string& out, std::vector<Figures>& all)
{
    std::istringstream lines (out);
    for (std::string line; std::getline (lines, line);)
    {
        char label[256] = {};
        int block = 0, used = 0;
        if (std::sscanf (line.c_str(), "%255s block=%d %n", label, &block, &used) < 2)
            continue;
        const std::string rest = line.substr (static_cast<size_t> (used));
        auto it = std::find_if (all.begin(), all.end(), [&] (const Figures& f) { return f.label == label && f.block == block; });
        if (it == all.end())
            it = all.insert (all.end(), { label, block, {}, {} });
        double ns = 0.0;
        if (std::sscanf (rest.c_str(), "ns_per_frame=%lf", &ns) == 1)
            it->ns.push_back (ns);
        else if (rest.rfind ("missing: ", 0) == 0 && it->missing.empty())
            it->missing = rest.substr (9);
    }
}

double best (const Figures& f) { return f.ns.empty() ? 0.0 : *std::min_element (f.ns.begin(), f.ns.end()); }
double worst (const Figures& f) { return f.ns.empty() ? 0.0 : *std::max_element (f.ns.begin(), f.ns.end()); }

void print (const Options& o, const std::vector<Figures>& all)
{
    const std::string reference = std::string ("PEER:") + peers::referencePeer();
    for (int block : o.blocks())
    {
        double ref = 0.0;
        for (const auto& f : all)
            if (f.label == reference && f.block == block)
                ref = best (f);
        for (const auto& f : all)
        {
            if (f.block != block)
                continue;
            if (f.ns.empty())
            {
                std::printf ("%s block=%d missing: %s\n", f.label.c_str(), block, f.missing.c_str());
                continue;
            }
            const double b = best (f), w = worst (f);
            std::printf ("%s block=%d ns_per_frame=%.1f", f.label.c_str(), block, b);
            if (f.label.rfind ("PEER:", 0) != 0)
            {
                if (ref > 0.0)
                    std::printf (" ratio=%.2f", b / ref);
                else
                    std::printf (" ratio=n/a");
            }
            std::printf (" worst=%.1f spread=%.0f%%\n", w, 100.0 * (w - b) / b);
        }
    }
}

int coordinate (int argc, char** argv, const Options& o)
{
    const int core = peers::pinToCore (o.cpu);
    std::printf ("# 48 kHz stereo noise, %g s per plug-in and block in each of %d interleaved rounds, in %d fresh processes;"
                 " best and worst of the processes' minima; ",
                 o.seconds, o.rounds, o.processes);
    if (core >= 0)
        std::printf ("pinned to core %d\n", core);
    else
        std::printf ("not pinned (the core could not be chosen)\n");
    const auto builds = o.builds();
    for (size_t b = 0; b < builds.size(); ++b)
        std::printf ("# %s: %s\n", peers::buildLabel (b).c_str(), builds[b].toRawUTF8());
    std::fflush (stdout);

    std::vector<Figures> all;
    for (int p = 0; p < o.processes; ++p)
    {
        std::string out;
        if (! runMeasuringProcess (argc, argv, p, core, out))
        {
            std::fprintf (stderr, "calvetra-bench --peers: measuring process %d failed\n", p + 1);
            return 1;
        }
        gather (out, all);
    }
    print (o, all);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (const auto answered = toolcli::answer (argc, argv, { "calvetra-bench --peers",
            "usage: calvetra-bench --peers [-s seconds] [-r rounds] [-p processes] [-b block] [--cpu N] [--vst3 path] [name ...]\n"
            "The built (or given) VST3, every machine, beside other makers' delay plug-ins when\n"
            "installed: ns per frame for each, in rounds on one core, in several fresh processes\n"
            "(-p, default 5): the best, the worst process's figure and the spread between them.\n"
            "--vst3 more than once: each build in the same rounds (lines VST3-2:, VST3-3: ...).\n",
            { "-s", "-r", "-p", "-b", "--cpu", "--vst3", "--one-process" }, { "--peers" }, 1 << 20 }))
        return *answered;
    Options options;
    if (! parse (argc, argv, options))
        return 2;
    // Each measuring process the run starts inherits it.
    toolcli::keepOffStrayDisplays();
    if (options.oneProcess < 0)
        return coordinate (argc, argv, options);
    int code = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        code = peers::measureInThisProcess (options);
        juce::DeletedAtShutdown::deleteAll();
    }
    return code;
}
