// calvetra-bench: noise through the plug-in's audio path in-process, 48 kHz stereo,
// one line per machine and block size, plus the floor of a bare delay loop.
//     calvetra-bench [-s seconds] [-b block] [--isa avx2|baseline]... [name ...]
// runs only the named cases (FLOOR, DIGITAL, IR:Molla ...), only one block size,
// or shorter passes (for instruction counts under callgrind); --isa times the
// machine loop's AVX2 or baseline build (both when given twice, side by side).
//     calvetra-bench --peers [...]
// times the VST3 beside other makers' delay plug-ins through a host instead
// (calvetra-bench-peers, next to this executable, runs in this process's place).
//     calvetra-bench --session N [...]
// loads a big session of the VST3 and the peers instead (calvetra-bench-session).

#include "BenchCase.h"
#include "Floor.h"
#include "Timing.h"
#include "ToolCommandLine.h"
#include "NoStrayDisplay.h"

#include "engine/EngineCore.h"
#include "shared/MachineNames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

namespace bench
{
std::vector<Case>& registeredCases()
{
    static std::vector<Case> cases;
    return cases;
}

void setPlain (CalvetraProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}
} // namespace bench

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlocks[] = { 64, 512 };

// The builds of the machine loop --isa can choose (the engine takes AVX2 where the CPU has it).
struct Isa
{
    const char* name;
    bool baseline; // held to the baseline build
};
constexpr Isa kIsas[] = { { "avx2", false }, { "baseline", true } };

struct Options
{
    int seconds = 10; // of audio per timed pass
    int block = 0;    // 0: every block size
    std::vector<const Isa*> isas; // empty: the CPU's own choice
    std::vector<std::string> names;

    bool wants (const std::string& name, int b) const
    {
        if (block != 0 && b != block)
            return false;
        if (names.empty())
            return true;
        for (const auto& n : names)
            if (n == name)
                return true;
        return false;
    }
};

// A whole number of at least 1, or 0 when the text is not one.
int positiveWhole (const char* text)
{
    char* end = nullptr;
    const long v = std::strtol (text, &end, 10);
    return end != text && *end == '\0' && v >= 1 && v <= 1000000 ? static_cast<int> (v) : 0;
}

// Every case name the command line may give.
std::vector<std::string> caseNames()
{
    std::vector<std::string> names { "FLOOR" };
    for (int machine = 0; machine < cv::numMachines; ++machine)
        names.emplace_back (cv::modeName (machine));
    for (const auto& c : bench::registeredCases())
        names.push_back (c.name);
    return names;
}

bool takeWhole (const char* option, const char* value, int& to)
{
    to = positiveWhole (value);
    if (to == 0)
        std::fprintf (stderr, "calvetra-bench: %s takes a whole number of at least 1, not '%s'\n", option, value);
    return to != 0;
}

bool takeIsa (const char* option, const char* value, std::vector<const Isa*>& to)
{
    for (const auto& isa : kIsas)
        if (std::strcmp (isa.name, value) == 0)
        {
            if (! isa.baseline && ! cv::cpuHasAvx2())
            {
                std::fprintf (stderr, "calvetra-bench: %s avx2: this CPU has no AVX2\n", option);
                return false;
            }
            to.push_back (&isa);
            return true;
        }
    std::fprintf (stderr, "calvetra-bench: %s takes avx2 or baseline, not '%s'\n", option, value);
    return false;
}

// The options followed by a value: one row each (the shape of the command line,
// a value after each, is checked by toolcli before this).
struct ValuedOption
{
    const char* name;
    bool (*take) (const char* option, const char* value, Options&);
};
const ValuedOption kValued[] = {
    { "-s", [] (const char* o, const char* v, Options& to) { return takeWhole (o, v, to.seconds); } },
    { "-b", [] (const char* o, const char* v, Options& to) { return takeWhole (o, v, to.block); } },
    { "--isa", [] (const char* o, const char* v, Options& to) { return takeIsa (o, v, to.isas); } },
};

std::optional<Options> parse (int argc, char** argv)
{
    Options o;
    const auto known = caseNames();
    for (int a = 1; a < argc; ++a)
    {
        const auto* valued = std::find_if (std::begin (kValued), std::end (kValued),
                                           [&] (const ValuedOption& v) { return std::strcmp (v.name, argv[a]) == 0; });
        if (valued != std::end (kValued))
        {
            if (! valued->take (argv[a], argv[a + 1], o))
                return std::nullopt;
            ++a;
        }
        else if (std::find (known.begin(), known.end(), argv[a]) == known.end())
        {
            std::string list;
            for (const auto& n : known)
                list += (list.empty() ? "" : ", ") + n;
            std::fprintf (stderr, "calvetra-bench: no case named '%s' (one of: %s)\n", argv[a], list.c_str());
            return std::nullopt;
        }
        else
            o.names.emplace_back (argv[a]);
    }
    if (o.isas.empty())
        o.isas.push_back (&kIsas[cv::cpuHasAvx2() ? 0 : 1]);
    return o;
}

const Isa* currentIsa = &kIsas[0];

void useIsa (const Isa& isa)
{
    cv::holdToBaselineBuild (isa.baseline);
    currentIsa = &isa;
}

// isa: the loop build the line's figure was timed with, or nullptr where there is no engine.
void printLine (const std::string& name, int block, double ns, const char* isa)
{
    const double frameNs = 1.0e9 / kRate;
    std::printf ("%s block=%d ns_per_frame=%.1f realtime=%.0fx", name.c_str(), block, ns, frameNs / ns);
    if (isa != nullptr)
        std::printf (" isa=%s", isa);
    std::printf ("\n");
    std::fflush (stdout);
}

// Runs the processor over the noise; setup has already chosen the case's settings.
double timeProcessor (CalvetraProcessor& proc, int block, int seconds)
{
    const bench::NoiseBlocks noise (block, (int) kRate * seconds);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    return bench::bestNsPerFrame (noise, [&] (const float* l, const float* r, int n) {
        buffer.copyFrom (0, 0, l, n);
        buffer.copyFrom (1, 0, r, n);
        proc.processBlock (buffer, midi);
        bench::doNotOptimise (buffer.getSample (0, n - 1));
    });
}

void runCase (const std::string& name, int block, int seconds, const bench::Setup& setup)
{
    auto proc = std::make_unique<CalvetraProcessor>();
    proc->prepareToPlay (kRate, block);
    if (! setup (*proc))
    {
        std::printf ("%s block=%d skipped\n", name.c_str(), block);
        return;
    }
    printLine (name, block, timeProcessor (*proc, block, seconds), currentIsa->name);
}

// Replaces this process with calvetra-bench-<half> from the same folder, same arguments.
int runBeside (char** argv, const char* half)
{
    std::vector<char> self (4096, '\0');
    const auto length = readlink ("/proc/self/exe", self.data(), self.size() - 1);
    std::string path = length > 0 ? std::string (self.data(), static_cast<size_t> (length)) : std::string (argv[0]);
    path = path.substr (0, path.find_last_of ('/') + 1) + "calvetra-bench-" + half;
    argv[0] = path.data();
    execv (path.c_str(), argv);
    std::fprintf (stderr, "calvetra-bench: cannot run %s for --%s\n", path.c_str(), half);
    return 1;
}
} // namespace

const char* bench::isaName() { return currentIsa->name; }

int main (int argc, char** argv)
{
    for (int a = 1; a < argc; ++a)
        if (std::strcmp (argv[a], "--peers") == 0 || std::strcmp (argv[a], "--session") == 0)
            return runBeside (argv, argv[a] + 2);

    if (const auto answered = toolcli::answer (argc, argv, { "calvetra-bench",
            "usage: calvetra-bench [-s SECONDS] [-b BLOCK] [--isa avx2|baseline]... [NAME...]\n"
            "       calvetra-bench --peers ...   (the built VST3 beside other makers' delays; --peers --help)\n"
            "       calvetra-bench --session N ...   (memory, threads and load times of N instances; --session --help)\n"
            "Noise through the plug-in's audio path in-process, 48 kHz stereo: one line per case\n"
            "and block size (64 and 512, and BLOCK when given), SECONDS of audio per timed pass\n"
            "(default 10). NAMEs pick cases: FLOOR, a machine (DIGITAL ... DBUCKET) or a named case.\n"
            "--isa picks the machine loop's build (default: AVX2 where the CPU has it); given\n"
            "twice, each machine's lines come in both builds side by side, and the other cases\n"
            "run with the first.\n",
            { "-s", "-b", "--isa" }, {}, 1 << 20 }))
        return *answered;
    const auto parsed = parse (argc, argv);
    if (! parsed)
        return 2;
    const Options& opt = *parsed;
    toolcli::keepOffStrayDisplays();
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<int> blocks (std::begin (kBlocks), std::end (kBlocks));
    if (opt.block != 0 && std::find (blocks.begin(), blocks.end(), opt.block) == blocks.end())
        blocks.push_back (opt.block);

    useIsa (*opt.isas.front());
    for (int block : blocks)
        if (opt.wants ("FLOOR", block))
            printLine ("FLOOR", block, bench::floorNsPerFrame (block, opt.seconds), nullptr);

    for (int machine = 0; machine < cv::numMachines; ++machine)
        for (int block : blocks)
            for (const Isa* isa : opt.isas)
                if (opt.wants (cv::modeName (machine), block))
                {
                    useIsa (*isa);
                    runCase (cv::modeName (machine), block, opt.seconds, [machine] (CalvetraProcessor& p) {
                        bench::setPlain (p, "mode", (float) machine);
                        return true;
                    });
                }

    useIsa (*opt.isas.front());
    for (const auto& c : bench::registeredCases())
        for (int block : c.sizes.empty() ? blocks : c.sizes)
            if (opt.wants (c.name, block))
            {
                if (c.run)
                    c.run (block, opt.seconds);
                else
                    runCase (c.name, block, opt.seconds, c.setup);
            }
    return 0;
}
