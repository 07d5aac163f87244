// calvetra-bench --session N: what a big session costs per instance, for the VST3
// (at its default machine and on DUAL) and for the delay plug-ins Linux users
// already have, all loaded through JUCE's VST3 and LV2 hosting as a DAW loads them.
//     calvetra-bench --session N [-r runs] [--vst3 path] [name ...]
// Every subject and rate runs in a fresh process of its own (this executable with
// --one), so that each one's memory and threads are counted from the same start:
//   - memory per instance: private dirty memory of the process (what it alone
//     holds in RAM) with N instances less that with 1, over N - 1; each instance
//     prepared at the rate and fed 0.25 s of noise first;
//   - threads of the whole process with 1, 8 and N instances (the resident one included);
//   - the session: create, restore (a state saved from an instance like it) and
//     prepare N instances one after another, timed per step, as a host loading a
//     project does, then destroying them all.
// One plug-in instance stays loaded beside the session throughout, as in a host
// where the module is already in use, so no figure includes loading the module.
// Times come from the 48 kHz processes (-r of them, least and most printed),
// memory from one process at each of 44.1, 48, 96 and 192 kHz.

#include "../Timing.h"
#include "../../render/Rendering.h"
#include "../../ToolCommandLine.h"
#include "../../NoStrayDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr double kTimingRate = 48000.0;
constexpr double kRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr double kFeedSeconds = 0.25;
constexpr int kSettleMs = 300; // the message loop runs this long before a count

struct Subject
{
    const char* name;    // as printed after SESSION:
    const char* uri;     // LV2 URI, or null for the VST3
    int machine;         // the VST3's machine (0 DIGITAL, 1 DUAL)
    const char* package; // Debian package of a peer
};

const Subject kSubjects[] = {
    { "VST3:DIGITAL", nullptr, 0, nullptr },
    { "VST3:DUAL", nullptr, 1, nullptr },
    { "PEER:Calf-Vintage-Delay", "http://calf.sourceforge.net/plugins/VintageDelay", 0, "calf-plugins" },
    { "PEER:LSP-Artistic-Delay-Stereo", "http://lsp-plug.in/plugins/lv2/art_delay_stereo", 0, "lsp-plugins-lv2" },
};

const char* const kUsage =
    "usage: calvetra-bench --session N [-r RUNS] [--vst3 PATH] [NAME...]\n"
    "N instances of the VST3 (DIGITAL, then DUAL) and of the peers when installed, each\n"
    "subject and rate in a fresh process: memory per instance at 44.1/48/96/192 kHz, the\n"
    "process's threads with 1, 8 and N instances, and the session's create, restore,\n"
    "prepare and destroy times at 48 kHz (RUNS processes, default 3, least..most).\n"
    "NAMEs (VST3:DIGITAL, PEER:Calf-Vintage-Delay ...) keep only those subjects.\n";

struct Options
{
    int instances = 0;
    int runs = 3;
    juce::String vst3;
    std::vector<std::string> names;
    // A measuring process: the subject and the rate.
    std::string one;
    double rate = 0.0;
};

long long privateDirtyKiB()
{
    std::ifstream in ("/proc/self/smaps_rollup");
    std::string key;
    long long value = 0, total = 0;
    while (in >> key)
    {
        if (key == "Private_Dirty:" && in >> value)
            total += value;
        in.ignore (1 << 20, '\n');
    }
    return total;
}

int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

juce::String defaultVst3()
{
    const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/QV-Calvetra.vst3");
    return installed.isDirectory() ? installed.getFullPathName() : juce::String (CALVETRA_BUILT_VST3);
}

// ---- one measuring process ----

struct Host
{
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    double rate = 48000.0;
    const Subject* subject = nullptr;

    bool find (const Options& o, juce::String& error)
    {
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::LV2PluginFormat());
        const juce::String wanted = subject->uri != nullptr ? juce::String (subject->uri)
                                                            : (o.vst3.isNotEmpty() ? o.vst3 : defaultVst3());
        juce::OwnedArray<juce::PluginDescription> found;
        for (auto* f : formats.getFormats())
            if (f->getName() == (subject->uri != nullptr ? "LV2" : "VST3"))
                f->findAllTypesForFile (found, wanted);
        if (found.isEmpty())
        {
            error = "not installed: " + wanted;
            return false;
        }
        description = *found.getFirst();
        return true;
    }

    std::unique_ptr<juce::AudioPluginInstance> create()
    {
        juce::String reason;
        auto p = formats.createPluginInstance (description, rate, kBlock, reason);
        if (p != nullptr)
        {
            render::setChannelLayout (*p, 2);
            p->setNonRealtime (false);
        }
        return p;
    }
};

void feed (juce::AudioPluginInstance& p, const bench::NoiseBlocks& noise, double rate)
{
    juce::AudioBuffer<float> work (2, kBlock);
    juce::MidiBuffer midi;
    const int blocks = (int) (kFeedSeconds * rate) / kBlock;
    for (int b = 0, at = 0; b < blocks; ++b, at += kBlock)
    {
        if (at + kBlock > noise.frames)
            at = 0;
        work.copyFrom (0, 0, noise.left.data() + at, kBlock);
        work.copyFrom (1, 0, noise.right.data() + at, kBlock);
        p.processBlock (work, midi);
    }
}

bool chooseMachine (juce::AudioPluginInstance& plugin, int machine)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64).trim().equalsIgnoreCase ("Machine"))
        {
            const int steps = std::max (2, p->getNumSteps());
            p->setValueNotifyingHost ((float) machine / (float) (steps - 1));
            return true;
        }
    return false;
}

void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (kSettleMs); }

int measure (const Options& o)
{
    Host host;
    host.rate = o.rate;
    for (const auto& s : kSubjects)
        if (o.one == s.name)
            host.subject = &s;
    if (host.subject == nullptr)
        return 2;
    const int n = o.instances;
    const std::string head = "SESSION:" + o.one + " rate=" + std::to_string ((int) o.rate) + " n=" + std::to_string (n);

    juce::String error;
    if (! host.find (o, error))
    {
        std::printf ("%s missing: %s%s%s\n", head.c_str(), error.toRawUTF8(),
                     host.subject->package != nullptr ? " (Debian package " : "",
                     host.subject->package != nullptr ? (std::string (host.subject->package) + ")").c_str() : "");
        return 0;
    }

    const bench::NoiseBlocks noise (kBlock, (int) o.rate);
    // The instance that keeps the module loaded, and the state the session restores.
    auto resident = host.create();
    if (resident == nullptr || (host.subject->uri == nullptr && ! chooseMachine (*resident, host.subject->machine)))
    {
        std::fprintf (stderr, "calvetra-bench --session: cannot load %s\n", o.one.c_str());
        return 1;
    }
    resident->prepareToPlay (o.rate, kBlock);
    feed (*resident, noise, o.rate);
    settle();
    juce::MemoryBlock state;
    resident->getStateInformation (state);

    // Counts: instances added one by one, each restored, prepared and fed.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> session;
    std::map<int, long long> memory;
    std::map<int, int> threads;
    threads[0] = threadCount();
    for (int k = 1; k <= n; ++k)
    {
        auto p = host.create();
        if (p == nullptr)
            return 1;
        p->setStateInformation (state.getData(), (int) state.getSize());
        p->prepareToPlay (o.rate, kBlock);
        feed (*p, noise, o.rate);
        session.push_back (std::move (p));
        // With the resident one, 8 and n instances are alive at k = 7 and n - 1.
        if (k == 1 || k == 7 || k == n - 1 || k == n)
        {
            settle();
            memory[k] = privateDirtyKiB();
            threads[k] = threadCount();
        }
    }
    const double perInstance = n > 1 ? (double) (memory[n] - memory[1]) / 1024.0 / (n - 1) : 0.0;

    auto start = std::chrono::steady_clock::now();
    while (! session.empty())
        session.pop_back();
    const double destroyMs = msSince (start);
    settle();

    // The session load: create, restore and prepare, timed step by step.
    double createMs = 0.0, restoreMs = 0.0, prepareMs = 0.0;
    for (int k = 0; k < n; ++k)
    {
        start = std::chrono::steady_clock::now();
        auto p = host.create();
        createMs += msSince (start);
        if (p == nullptr)
            return 1;
        start = std::chrono::steady_clock::now();
        p->setStateInformation (state.getData(), (int) state.getSize());
        restoreMs += msSince (start);
        start = std::chrono::steady_clock::now();
        p->prepareToPlay (o.rate, kBlock);
        prepareMs += msSince (start);
        session.push_back (std::move (p));
    }
    start = std::chrono::steady_clock::now();
    session.clear();
    const double destroyFreshMs = msSince (start);

    std::printf ("%s mib_per_instance=%.2f threads_with_resident=%d", head.c_str(), perInstance, threads[0]);
    for (const auto& [k, t] : threads)
        if (k == 7 || k == n - 1)
            std::printf (" threads_%d=%d", k + 1, t);
    std::printf (" create_ms=%.2f restore_ms=%.2f prepare_ms=%.2f session_load_ms=%.1f destroy_ms=%.1f destroy_unplayed_ms=%.1f\n",
                 createMs, restoreMs, prepareMs, createMs + restoreMs + prepareMs, destroyMs, destroyFreshMs);
    std::fflush (stdout);
    resident.reset();
    return 0;
}

// ---- the coordinating process ----

std::string selfPath()
{
    std::vector<char> self (4096, '\0');
    const auto length = readlink ("/proc/self/exe", self.data(), self.size() - 1);
    return length > 0 ? std::string (self.data(), (size_t) length) : std::string();
}

// Runs one measuring process; its figures as key=value pairs, or its whole
// line under "missing" / "failed".
std::map<std::string, std::string> runOne (const Options& o, const Subject& s, double rate)
{
    juce::StringArray args { juce::String (selfPath()), "--session", juce::String (o.instances), "--one", s.name,
                             "--rate", juce::String (rate, 1) };
    if (o.vst3.isNotEmpty())
        args.addArray ({ "--vst3", o.vst3 });
    juce::ChildProcess child;
    std::map<std::string, std::string> fields;
    if (! child.start (args, juce::ChildProcess::wantStdOut))
    {
        fields["failed"] = "could not start " + selfPath();
        return fields;
    }
    const auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (-1);
    for (const auto& line : juce::StringArray::fromLines (out))
    {
        if (! line.startsWith ("SESSION:"))
            continue;
        if (line.contains (" missing: "))
        {
            fields["missing"] = line.fromFirstOccurrenceOf (" missing: ", false, false).toStdString();
            return fields;
        }
        for (const auto& word : juce::StringArray::fromTokens (line, " ", ""))
            if (word.contains ("="))
                fields[word.upToFirstOccurrenceOf ("=", false, false).toStdString()] =
                    word.fromFirstOccurrenceOf ("=", false, false).toStdString();
    }
    if (fields.empty())
        fields["failed"] = "no figures (exit " + std::to_string (child.getExitCode()) + ")";
    return fields;
}

double number (const std::map<std::string, std::string>& f, const std::string& key)
{
    const auto it = f.find (key);
    return it == f.end() ? 0.0 : std::atof (it->second.c_str());
}

int coordinate (const Options& o)
{
    std::printf ("# %d instances per session, block %d, one instance resident beside them; memory = private dirty\n",
                 o.instances, kBlock);
    std::printf ("# VST3: %s\n", (o.vst3.isNotEmpty() ? o.vst3 : defaultVst3()).toRawUTF8());
    std::fflush (stdout);
    const int n = o.instances;
    const std::string nText = std::to_string (n);
    for (const auto& s : kSubjects)
    {
        if (! o.names.empty() && std::find (o.names.begin(), o.names.end(), s.name) == o.names.end())
            continue;
        std::string memoryLine, failure;
        std::map<std::string, std::string> counts;
        std::vector<std::map<std::string, std::string>> timed;
        for (double rate : kRates)
        {
            const int times = rate == kTimingRate ? o.runs : 1;
            for (int r = 0; r < times; ++r)
            {
                auto f = runOne (o, s, rate);
                if (f.count ("missing") != 0 || f.count ("failed") != 0)
                {
                    failure = f.count ("missing") != 0 ? "missing: " + f["missing"] : "failed: " + f["failed"];
                    break;
                }
                if (r == 0)
                {
                    char text[64];
                    std::snprintf (text, sizeof text, "%s%.2f", memoryLine.empty() ? "" : "/", number (f, "mib_per_instance"));
                    memoryLine += text;
                }
                if (rate == kTimingRate)
                {
                    if (r == 0)
                        counts = f;
                    timed.push_back (f);
                }
            }
            if (! failure.empty())
                break;
        }
        if (! failure.empty())
        {
            std::printf ("SESSION:%s n=%d %s\n", s.name, n, failure.c_str());
            continue;
        }
        auto span = [&] (const std::string& key, int decimals) {
            double least = 1e300, most = 0.0;
            for (const auto& f : timed)
            {
                least = std::min (least, number (f, key));
                most = std::max (most, number (f, key));
            }
            char a[32], b[32];
            std::snprintf (a, sizeof a, "%.*f", decimals, least);
            std::snprintf (b, sizeof b, "%.*f", decimals, most);
            return std::string (a) + ".." + b;
        };
        double least = 1e300, most = 0.0;
        for (const auto& f : timed)
        {
            const double v = (number (f, "create_ms") + number (f, "prepare_ms")) / n;
            least = std::min (least, v);
            most = std::max (most, v);
        }
        char createPrepare[64];
        std::snprintf (createPrepare, sizeof createPrepare, "%.2f..%.2f", least, most);
        const std::string last = "threads_" + std::to_string (n);
        std::printf ("SESSION:%s n=%d mib_per_instance_44k1/48k/96k/192k=%s threads_1/8/%d=%s/%s/%s threads_per_instance=%.2f"
                     " create_prepare_ms_per_instance=%s restore_ms=%s session_load_ms=%s destroy_ms=%s\n",
                     s.name, n, memoryLine.c_str(), n, counts["threads_with_resident"].c_str(), counts["threads_8"].c_str(),
                     counts[last].c_str(), (number (counts, last) - number (counts, "threads_with_resident")) / (n - 1), createPrepare,
                     span ("restore_ms", 1).c_str(), span ("session_load_ms", 0).c_str(),
                     span ("destroy_ms", 1).c_str());
        std::fflush (stdout);
    }
    return 0;
}

bool parse (int argc, char** argv, Options& o)
{
    for (int a = 1; a < argc; ++a)
    {
        const bool hasValue = a + 1 < argc;
        if (std::strcmp (argv[a], "--session") == 0 && hasValue)
            o.instances = std::atoi (argv[++a]);
        else if (std::strcmp (argv[a], "-r") == 0 && hasValue)
            o.runs = std::atoi (argv[++a]);
        else if (std::strcmp (argv[a], "--vst3") == 0 && hasValue)
            o.vst3 = juce::String::fromUTF8 (argv[++a]);
        else if (std::strcmp (argv[a], "--one") == 0 && hasValue)
            o.one = argv[++a];
        else if (std::strcmp (argv[a], "--rate") == 0 && hasValue)
            o.rate = std::atof (argv[++a]);
        else if (argv[a][0] != '-')
            o.names.emplace_back (argv[a]);
        else
            return false;
    }
    return o.instances >= 8 && o.instances <= 256 && o.runs >= 1 && o.runs <= 20
           && (o.one.empty() || (o.rate >= 8000.0 && o.rate <= 768000.0));
}
} // namespace

int main (int argc, char** argv)
{
    if (const auto answered = toolcli::answer (argc, argv, { "calvetra-bench --session", kUsage,
            { "--session", "-r", "--vst3", "--one", "--rate" }, {}, 16 }))
        return *answered;
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "calvetra-bench --session: N in 8..256, RUNS in 1..20\n%s", kUsage);
        return 2;
    }
    int code = 0;
    {
        toolcli::keepOffStrayDisplays();
        juce::ScopedJuceInitialiser_GUI juce;
        code = options.one.empty() ? coordinate (options) : measure (options);
        juce::DeletedAtShutdown::deleteAll();
    }
    return code;
}
