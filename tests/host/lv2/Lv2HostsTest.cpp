// The built LV2 in two hosts that are not the plug-in's own code: a small lilv
// host (tests/support/LilvTestHost.cpp, no JUCE in it) and JUCE's LV2 hosting
// (calvetra-render), beside the built VST3 in JUCE's VST3 hosting. What a host
// is told of the parameter values, what a project saved by the 1.0.3 LV2
// reopens with, and what the factory sounds sound like with their responses.
#include "host/FreshInstanceTable.h"
#include "host/HostRig.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <set>
#include <vector>

namespace
{
using namespace hosttest;

// What tests/host/lv2/saved-by-1.0.3.state holds: a project's state written by
// the 1.0.3 LV2 through JUCE's hosting, every value away from its default.
struct SavedValue
{
    double plain;
    const char* juceHostText; // as JUCE's LV2 hosting shows it
};
constexpr SavedValue kSaved[18] = { { 1.0, "DUAL" }, { 0.3, "0.3" },   { 0.6, "0.6" },      { 0.5, "0.5" },  { 0.3, "0.3" },
                                    { 0.4, "0.4" },  { 0.7, "0.7" },   { 0.45, "0.45" },    { 0.25, "0.25" }, { 0.8, "0.8" },
                                    { 0.0, "Off" },  { 1.0, "On" },    { 0.0, "Off" },      { 1.0, "On" },   { 0.9, "0.9" },
                                    { 150.0, "150" }, { 6000.0, "6000" }, { 0.75, "0.75" } };

juce::File savedProject() { return juce::File (CALVETRA_SOURCE_DIR "/tests/host/lv2/saved-by-1.0.3.state"); }

Run lilvHost (const juce::StringArray& args)
{
    juce::StringArray all { "--uri", CALVETRA_LV2_URI };
    all.addArray (args);
    return runProgram (CALVETRA_LILV_HOST_EXE, all);
}

struct Told
{
    double value;
    juce::String type;
};

// step -> id -> what the plug-in sent, from the lilv host's report.
std::map<juce::String, std::map<juce::String, Told>> reportOf (const Run& r)
{
    std::map<juce::String, std::map<juce::String, Told>> steps;
    for (const auto& line : juce::StringArray::fromLines (r.out))
    {
        const auto t = juce::StringArray::fromTokens (line, " ", {});
        if (t.size() == 4)
            steps[t[0]][t[1]] = { t[2].getDoubleValue(), t[3] };
    }
    return steps;
}

// The atom type each value comes as: the type its property's range declares.
juce::String typeOf (const juce::String& id)
{
    if (id == "mode")
        return "Int";
    if (id == "on" || id == "infinite" || id == "sync" || id == "wet100")
        return "Bool";
    return "Float";
}

// Every one of the eighteen told once, with these values.
void expectAllTold (const std::map<juce::String, Told>& told, const std::vector<double>& plain, const juce::String& step)
{
    EXPECT_EQ (told.size(), 18u) << step;
    for (size_t i = 0; i < 18; ++i)
    {
        const auto it = told.find (freshParameters[i].id);
        ASSERT_NE (it, told.end()) << step << ": " << freshParameters[i].id << " not told";
        EXPECT_NEAR (it->second.value, plain[i], 1e-4 * std::max (1.0, plain[i])) << step << ": " << freshParameters[i].id;
        EXPECT_EQ (it->second.type, typeOf (freshParameters[i].id)) << step << ": " << freshParameters[i].id;
    }
}

std::vector<double> freshValues()
{
    std::vector<double> v;
    for (const auto& f : freshParameters)
        v.push_back (f.plain);
    return v;
}

std::vector<double> savedValues()
{
    std::vector<double> v;
    for (const auto& s : kSaved)
        v.push_back (s.plain);
    return v;
}

// A host that shows patch properties learns every value from the plug-in: at
// the first run, when it asks with patch:Get, and after a restore.
TEST (Lv2Hosts, LilvHostIsToldEveryValueTheInstanceHolds)
{
    installLv2();
    const auto r = lilvHost ({ "--report", "--state", savedProject().getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto steps = reportOf (r);
    // Telling and answering happen in the plug-in's runs, which must not allocate.
    EXPECT_TRUE (juce::StringArray::fromLines (r.out).contains ("runs-allocated 0")) << r.out;

    expectAllTold (steps.at ("first"), freshValues(), "first run");
    expectAllTold (steps.at ("get"), freshValues(), "patch:Get");
    expectAllTold (steps.at ("restored"), savedValues(), "after the restore");
    expectAllTold (steps.at ("getall"), savedValues(), "patch:Get after the restore");

    // A patch:Get naming one property is answered for that one.
    const auto& one = steps.at ("getmode");
    ASSERT_EQ (one.size(), 1u) << r.out;
    EXPECT_EQ (one.begin()->first, "mode");
    EXPECT_EQ (one.begin()->second.value, 10.0);
}

// The project saved by the 1.0.3 LV2 reopens with the values it was saved with,
// in a host built on JUCE.
TEST (Lv2Hosts, ProjectSavedBy103ReopensInJuceHosting)
{
    installLv2();
    const auto r = runProgram (CALVETRA_RENDER_EXE, { "--plugin", CALVETRA_LV2_URI, "--state", savedProject().getFullPathName(), "--info" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    std::map<juce::String, juce::String> shown;
    for (const auto& line : juce::StringArray::fromLines (r.out))
        if (const auto t = juce::StringArray::fromTokens (line, "\t", {}); t.size() == 3)
            shown[t[1]] = t[2];
    for (size_t i = 0; i < 18; ++i)
        EXPECT_EQ (shown[freshParameters[i].name], juce::String (kSaved[i].juceHostText)) << freshParameters[i].name;
}

// --- jalv ----------------------------------------------------------------------

constexpr int eventBoundMs = 180000; // only stops a hang; each wait ends on its event

// What jalv's dump shows the plug-in telling its generic controls, after the
// controls' own patch:Get (so the answer to it is all there): property id ->
// the last value, its atom type named as the lilv host names it.
std::map<juce::String, Told> toldAfterGet (const juce::String& dump, std::set<juce::String>* seen = nullptr)
{
    std::map<juce::String, Told> told;
    const auto get = dump.indexOf ("a patch:Get");
    if (get < 0)
        return told;
    const auto lines = juce::StringArray::fromLines (dump.substring (get));
    const juce::String prefix = juce::String ("<") + CALVETRA_LV2_URI + ":";
    for (int i = 0; i + 1 < lines.size(); ++i)
    {
        const auto property = lines[i].trim();
        if (! property.startsWith ("patch:property " + prefix))
            continue;
        const auto id = property.fromFirstOccurrenceOf (prefix, false, false).upToFirstOccurrenceOf (">", false, false);
        const auto value = lines[i + 1].trim().fromFirstOccurrenceOf ("patch:value ", false, false).upToLastOccurrenceOf (" .", false, false);
        if (value == "true" || value == "false")
            told[id] = { value == "true" ? 1.0 : 0.0, "Bool" };
        else if (value.endsWith ("^^xsd:int"))
            told[id] = { value.unquoted().getDoubleValue(), "Int" };
        else if (value.endsWith ("^^xsd:float"))
            told[id] = { value.upToFirstOccurrenceOf ("^^", false, false).unquoted().getDoubleValue(), "Float" };
        if (seen != nullptr)
            seen->insert (id);
    }
    return told;
}

// Debian's jalv.gtk3 with its generic controls (the controls a user of jalv sees
// for patch properties), its dump of what passes between them and the plug-in
// on: a fresh instance, a state restored from a folder (jalv -l, as jalv saves
// one), a factory sound chosen as a preset (jalv -p). Its controls end at the
// values the plug-in holds. (jalv's console shows no property values at all,
// whatever the plug-in sends: it prints 0 even for one it has just set itself.)
TEST (Lv2Hosts, JalvControlsShowTheValuesTheInstanceHolds)
{
#if CALVETRA_SANITIZED_PLUGIN
    GTEST_SKIP() << "the plug-in of a sanitizer tree loads only into a process with the sanitizer's runtime";
#endif
    const auto jalv = findProgram ("jalv.gtk3");
    const auto jackd = findProgram ("jackd");
    const auto stdbuf = findProgram ("stdbuf");
    if (jalv == juce::File() || jackd == juce::File() || stdbuf == juce::File())
        GTEST_SKIP() << "needs jalv, jackd (scripts/deps.sh installs them) and stdbuf";
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "jalv's controls need an X server (the test script runs the suite under Xvfb)";
    installLv2();
    const auto dir = freshFolder ("lv2-hosts");

    // jalv's state folder: the project saved by the 1.0.3 LV2 as its state.ttl.
    const auto stateDir = dir.getChildFile ("state");
    ASSERT_TRUE (stateDir.createDirectory());
    ASSERT_TRUE (stateDir.getChildFile ("state.ttl").replaceWithText (
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        + savedProject().loadFileAsString().replace ("<" CALVETRA_LV2_URI "/savedState>", "<>")));

    const auto sound = soundFolder().getChildFile ("02-ottavo-puntato.qvsuono");
    const auto soundReport = lilvHost ({ "--report", "--sound", sound.getFullPathName() });
    ASSERT_EQ (soundReport.exitCode, 0) << soundReport.err;
    auto soundTold = reportOf (soundReport)["restored"];
    std::vector<double> soundValues;
    for (const auto& fresh : freshParameters)
        soundValues.push_back (soundTold[fresh.id].value);

    struct Row
    {
        const char* name;
        juce::StringArray args;
        std::vector<double> values;
    };
    const Row rows[] = {
        { "a fresh instance", {}, freshValues() },
        { "a state restored from its folder", { "-l", stateDir.getFullPathName() }, savedValues() },
        { "a factory sound chosen as a preset", { "-p", juce::String (CALVETRA_LV2_URI "/suoni/") + sound.getFileNameWithoutExtension() }, soundValues },
    };

    JackServer server;
    ASSERT_TRUE (server.start (dir.getChildFile ("jackd.log")) && server.waitUntilUp()) << dir.getChildFile ("jackd.log").loadFileAsString();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A log of its own for each run: the last one's must not be read for this one's.
        const auto log = dir.getNonexistentChildFile ("jalv", ".log");
        // Line-buffered, so the dump is there as jalv writes it.
        juce::StringArray command { stdbuf.getFullPathName(), "-oL", jalv.getFullPathName(), "-g", "-d" };
        command.addArray (row.args);
        command.add (CALVETRA_LV2_URI);
        const pid_t pid = startProgram (command, log);
        ASSERT_GT (pid, 0);
        std::set<juce::String> seen;
        int status = 0;
        bool ended = false;
        const bool allTold = testsupport::pumpUntil ([&]
        {
            seen.clear();
            toldAfterGet (log.loadFileAsString(), &seen);
            ended = ended || waitpid (pid, &status, WNOHANG) == pid;
            return seen.size() >= 18 || ended;
        }, eventBoundMs) && seen.size() >= 18;
        EXPECT_FALSE (ended) << "jalv ended by itself";
        if (! ended)
        {
            EXPECT_TRUE (stopProgram (pid, SIGINT, eventBoundMs));
        }
        const auto dump = log.loadFileAsString();
        ASSERT_TRUE (allTold) << "jalv said:\n" << dump;
        expectAllTold (toldAfterGet (dump), row.values, row.name);
    }
    dir.deleteRecursively();
}

// --- Audio ---------------------------------------------------------------------

// Two short stereo noise bursts and the silence after them, the same for
// every host: 5.5 s, so that the longest delay (2/1 at 120 BPM, 4 s) repeats.
juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> b (2, static_cast<int> (5.5 * kRate));
    b.clear();
    juce::uint32 seed = 12345;
    for (const int start : { 0, static_cast<int> (0.45 * kRate) })
        for (int k = 0; k < 2400; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                seed = seed * 1664525u + 1013904223u;
                const float noise = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
                b.setSample (ch, start + k, 0.5f * noise * (1.0f - static_cast<float> (k) / 2400.0f));
            }
    return b;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& b)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), kRate, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

void writeRaw (const juce::File& file, const juce::AudioBuffer<float>& b)
{
    std::vector<float> interleaved (static_cast<size_t> (b.getNumSamples()) * 2);
    for (int k = 0; k < b.getNumSamples(); ++k)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[static_cast<size_t> (k) * 2 + static_cast<size_t> (ch)] = b.getSample (ch, k);
    ASSERT_TRUE (file.replaceWithData (interleaved.data(), interleaved.size() * sizeof (float)));
}

juce::AudioBuffer<float> readRaw (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const int frames = static_cast<int> (data.getSize() / (2 * sizeof (float)));
    juce::AudioBuffer<float> b (2, frames);
    const auto* f = static_cast<const float*> (data.getData());
    for (int k = 0; k < frames; ++k)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, k, f[k * 2 + ch]);
    return b;
}

// The time positions a host sends, with keys left out and values of odd types
// or beyond what the plug-in takes: the plug-in follows the tempo wherever one
// it can use is given, keeps its own (120 BPM) otherwise, and is not thrown
// off by the rest. What it plays is compared with the same plug-in told only
// the tempo, cleanly, or nothing at all.
TEST (Lv2Hosts, TimePositionsWithKeysLeftOutOrOddAreReadSafely)
{
    installLv2();
    const auto dir = freshFolder ("lv2-hosts");
    writeRaw (dir.getChildFile ("in.f32"), testSignal());
    int renders = 0;
    const auto render = [&] (const juce::StringArray& position)
    {
        const auto out = dir.getChildFile ("out-" + juce::String (++renders) + ".f32");
        juce::StringArray args { "--block", juce::String (kBlock), "--in", dir.getChildFile ("in.f32").getFullPathName(),
                                 "--out", out.getFullPathName() };
        args.addArray (position);
        const auto r = lilvHost (args);
        EXPECT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (juce::StringArray::fromLines (r.out).contains ("runs-allocated 0")) << r.out;
        return readRaw (out);
    };

    const auto own = render ({});
    const auto at90 = render ({ "--position", "beatsPerMinute:f=90" });
    ASSERT_GT (largestDifference (own, at90), 1e-3) << "the tempo is not followed at all";

    struct Row
    {
        const char* name;
        const char* keys;
        bool at90; // else the plug-in's own tempo
    };
    const Row rows[] = {
        { "every key, as hosts send them", "frame:l=0,speed:f=1,bar:l=0,beat:d=0,beatUnit:i=4,beatsPerBar:f=4,beatsPerMinute:f=90", true },
        { "the tempo as a double", "beatsPerMinute:d=90", true },
        { "no key at all", "", false },
        { "the transport without a tempo", "frame:l=48000,speed:f=1", false },
        { "only the time signature", "beatUnit:i=4,beatsPerBar:f=3", false },
        { "values no whole number holds", "frame:d=inf,bar:d=-1e300,beat:i=3,beatUnit:d=1e30,beatsPerBar:d=nan,beatsPerMinute:f=90", true },
        { "a time signature beyond any", "beatUnit:f=nan,beatsPerBar:f=1e30,beatsPerMinute:f=90", true },
        { "a tempo with no value in it", "speed:f=1,beatsPerMinute:e=0", false },
        { "the tempo as a long, the speed no number", "beatsPerMinute:l=90,speed:d=nan", true },
    };
    for (const auto& row : rows)
    {
        const auto heard = render ({ "--position", row.keys });
        EXPECT_LE (largestDifference (heard, row.at90 ? at90 : own), 1e-6) << row.name;
    }
    dir.deleteRecursively();
}

class Lv2FactorySound : public ::testing::TestWithParam<std::string> {};

// Each factory sound at IR MIX 100 %, its response named by the sound: the LV2
// in the lilv host and in JUCE's LV2 hosting sounds as the VST3 does, and the
// response is heard (the output differs from IR MIX 0).
TEST_P (Lv2FactorySound, ResponseHeardAsInTheVst3)
{
    const auto sound = soundFolder().getChildFile (GetParam());
    installLv2();
    const auto dir = freshFolder ("lv2-hosts");
    const auto signal = testSignal();
    writeWav (dir.getChildFile ("in.wav"), signal);
    writeRaw (dir.getChildFile ("in.f32"), signal);

    const auto renderWith = [&] (const juce::String& plugin, const juce::String& irMix, const juce::String& out)
    {
        // --settle 0: nothing but the plug-in itself brings the response in.
        const auto r = runProgram (CALVETRA_RENDER_EXE, { "--plugin", plugin, "--state", sound.getFullPathName(),
                                                          "--set", "IR Mix=" + irMix, "--in", dir.getChildFile ("in.wav").getFullPathName(),
                                                          "--tail", "0", "--settle", "0", "--block", juce::String (kBlock),
                                                          "--out", dir.getChildFile (out).getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << r.err;
        return readWav (dir.getChildFile (out));
    };
    const auto lilvWith = [&] (const juce::String& irMix, const juce::String& out)
    {
        const auto r = lilvHost ({ "--sound", sound.getFullPathName(), "--set", "irmix=" + irMix, "--block", juce::String (kBlock),
                                   "--in", dir.getChildFile ("in.f32").getFullPathName(), "--out", dir.getChildFile (out).getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (juce::StringArray::fromLines (r.out).contains ("runs-allocated 0")) << r.out;
        return readRaw (dir.getChildFile (out));
    };

    const auto vst3 = renderWith (CALVETRA_BUILT_VST3, "100", "vst3.wav");
    const auto juceLv2 = renderWith (CALVETRA_LV2_URI, "1", "juce-lv2.wav");
    const auto lilv = lilvWith ("1", "lilv.f32");
    const auto lilvDry = lilvWith ("0", "lilv-0.f32");

    ASSERT_EQ (vst3.getNumSamples(), signal.getNumSamples());
    EXPECT_LE (largestDifference (lilv, vst3), 1e-6) << "lilv host";
    EXPECT_LE (largestDifference (juceLv2, vst3), 1e-6) << "JUCE's LV2 hosting";
    EXPECT_GT (largestDifference (lilv, lilvDry), 1e-3) << "the response is not heard";
    dir.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Sounds, Lv2FactorySound, ::testing::ValuesIn (soundFileNames()), caseName);
} // namespace
