// What a player hears at each transition: the built VST3 loaded through JUCE's
// hosting plays a sustained chord, the transition happens between two blocks as a
// host makes it (parameters, the bypass flag, a restored state, a sound's block, the
// tempo), and the output must hold no click by the measure of
// ClickMeasure.h. One table, one row per transition; rows that wait
// for a mend are skipped with the reason.
#include "ClickMeasure.h"

#include "host/HostRig.h"
#include "shared/MachineNames.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace hosttest;

constexpr double kPi = 3.14159265358979323846;

// An A minor chord, 0.1 per note, that fades in (and out and in again on request)
// over 50 ms: the measure sees nothing of it above 8 kHz.
struct Chord
{
    double phase[3] {};
    double level = 0.0;
    bool sounding = true;

    float next()
    {
        constexpr double hz[] = { 220.0, 261.63, 329.63 };
        const double step = 1.0 / (0.05 * kRate);
        level = sounding ? std::min (1.0, level + step) : std::max (0.0, level - step);
        const double shaped = 0.5 - 0.5 * std::cos (kPi * level);
        double sum = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            sum += std::sin (2.0 * kPi * phase[i]);
            phase[i] += hz[i] / kRate;
            phase[i] -= std::floor (phase[i]);
        }
        return static_cast<float> (0.1 * shaped * sum);
    }
};

// One instance of the built VST3 as a host runs it, and what it played.
class Instance
{
public:
    Instance() : plugin (loadVst3 (kRate, kBlock)) {}

    bool loaded() const { return plugin != nullptr; }
    juce::AudioPluginInstance& instance() { return *plugin; }

    juce::AudioProcessorParameter* param (const juce::String& name)
    {
        auto* p = parameterNamed (*plugin, name);
        if (p == nullptr)
            ADD_FAILURE() << "no parameter " << name;
        return p;
    }

    // As typed into the host's field for the parameter.
    void set (const juce::String& name, const juce::String& text) { setText (*plugin, name, text); }

    // From the current value to the target's, one step per block, over `seconds`.
    void automate (const juce::String& name, const juce::String& targetText, double seconds)
    {
        auto* p = param (name);
        if (p == nullptr)
            return;
        const float from = p->getValue(), to = p->getValueForText (targetText);
        const int steps = std::max (1, static_cast<int> (seconds * kRate / kBlock));
        for (int i = 1; i <= steps; ++i)
        {
            p->setValueNotifyingHost (from + (to - from) * static_cast<float> (i) / static_cast<float> (steps));
            play (static_cast<double> (kBlock) / kRate);
        }
    }

    void bypass (bool on)
    {
        if (auto* p = plugin->getBypassParameter())
            p->setValueNotifyingHost (on ? 1.0f : 0.0f);
        else
            ADD_FAILURE() << "no bypass parameter";
    }

    juce::MemoryBlock hostState() { return stateOf (*plugin); }

    void restore (const juce::MemoryBlock& saved) { hosttest::restore (*plugin, saved); }

    // A sound, a block of the plug-in's own, reaching this instance.
    void restoreBlock (const juce::MemoryBlock& block) { hosttest::restoreBlock (*plugin, block); }

    void restoreSound (const juce::String& name)
    {
        if (const auto sound = soundNamed (name))
            restoreBlock (sound->block);
    }

    // This instance's own state with another response named.
    void restoreWithResponse (const juce::String& ir)
    {
        const auto state = withIr (hostState(), ir);
        ASSERT_FALSE (state.isEmpty());
        restore (state);
    }

    void start()
    {
        player.emplace (*plugin);
        player->start();
    }

    // One block of the chord in, its output kept. The message loop runs a little
    // between blocks, as a host's would.
    void block()
    {
        auto& buffer = player->next (kBlock);
        for (int k = 0; k < kBlock; ++k)
        {
            const float x = chord.next();
            buffer.setSample (0, k, x);
            buffer.setSample (1, k, x);
            in.push_back (x);
        }
        player->process();
        for (int c = 0; c < 2; ++c)
            out[static_cast<size_t> (c)].insert (out[static_cast<size_t> (c)].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + kBlock);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    void play (double seconds)
    {
        for (int n = static_cast<int> (std::ceil (seconds * kRate / kBlock)); n > 0; --n)
            block();
    }

    size_t now() const { return out[0].size(); }
    const std::vector<std::vector<float>>& output() const { return out; }
    const std::vector<float>& input() const { return in; } // both channels took it
    Transport& transport() { return player->transport; }

    Chord chord;

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::optional<hosttest::Player> player; // once started
    std::vector<std::vector<float>> out { {}, {} };
    std::vector<float> in;
};

// Largest difference between the last block two players gave.
double lastBlockDifference (const Instance& a, const Instance& b)
{
    double worst = 0.0;
    for (size_t c = 0; c < 2; ++c)
        worst = std::max (worst, testsupport::maxDifference (a.output()[c], b.output()[c], a.now() - kBlock, a.now()));
    return worst;
}

// Plays both players in step until the condition holds after a block; false when
// it has not held within the event bound (a fault, reported by the caller).
bool playBothUntil (Instance& a, Instance& b, const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 120000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        a.block();
        b.block();
        if (condition())
            return true;
    }
    return false;
}

// What the row's render must show.
enum class Check
{
    noClick,      // the click measure, around the transition
    noOldRepeats  // the input silent since before the transition: nothing comes out after it
};

struct Scene
{
    Instance player;
    std::optional<Instance> twin; // a second instance fed the same chord, for rows that compare
    size_t eventStart = 0, eventEnd = 0;
    bool failed = false;

    void mark() { eventStart = player.now(); }
};

struct Row
{
    std::string name;
    // Before the audio starts: the instance's settings.
    std::function<void (Scene&)> setUp;
    // The transition, between blocks; it may play through steps, and may mark its
    // own start after playing a lead-in. The end is where it returns.
    std::function<void (Scene&)> event;
    Check check = Check::noClick;
    // While set, the row is skipped: what it waits for.
    const char* waitsFor = nullptr;
    // How long after the transition the measure looks: rows whose transition
    // changes what the loop writes look on past the first repeat of it.
    double watchSeconds = 0.4;
};

void PrintTo (const Row& row, std::ostream* os) { *os << row.name; }


// A setting of another instance, saved as a host saves it.
juce::MemoryBlock otherInstanceState (const std::function<void (Instance&)>& settings)
{
    Instance other;
    EXPECT_TRUE (other.loaded());
    settings (other);
    other.start();
    other.play (0.1);
    return other.hostState();
}

std::vector<Row> rows()
{
    std::vector<Row> r;
    auto on = [] (const char* machine) { return [machine] (Scene& s) { s.player.set ("Machine", machine); }; };
    auto nothing = [] (Scene&) {};

    // Loading a sound or a host state while the chord plays.
    r.push_back ({ "FactorySoundEcoDigitalePulitoOverDtape", on ("DTAPE"),
                   [] (Scene& s) { s.player.restoreSound ("Eco digitale pulito"); } });
    r.push_back ({ "FactorySoundEcoDubOverDigital", on ("DIGITAL"),
                   [] (Scene& s) { s.player.restoreSound ("Eco dub"); } });
    r.push_back ({ "OwnSoundOverDtape", on ("DTAPE"),
                   [] (Scene& s)
                   {
                       const auto saved = otherInstanceState ([] (Instance& p)
                       {
                           p.set ("Machine", "REVERSE");
                           p.set ("Sync", "Off");
                           p.set ("Time", "430 ms");
                           p.set ("Repeats", "60");
                           p.set ("Mix", "55");
                           p.set ("Low Cut", "180");
                           p.set ("High Cut", "6000");
                       });
                       const auto xml = pluginXml (saved);
                       ASSERT_NE (xml, nullptr);
                       s.player.restoreBlock (blockOf (*xml));
                   } });
    // Another instance's project state, as a host restores it.
    const auto restoreOf = [] (const char* machine, const char* time) {
        return [machine, time] (Scene& s)
        {
            s.player.restore (otherInstanceState ([machine, time] (Instance& p)
            {
                p.set ("Machine", machine);
                p.set ("Time", time);
                p.set ("Repeats", "70");
                p.set ("Mix", "50");
                p.set ("Filter", "30");
                p.set ("Spread", "90");
            }));
        };
    };
    r.push_back ({ "HostStateRestoreOverDigital", on ("DIGITAL"), restoreOf ("DTAPE", "1/8") });
    r.push_back ({ "HostStateRestoreOfDualOverDigital", on ("DIGITAL"), restoreOf ("DUAL", "1/4") });

    // The host's bypass.
    r.push_back ({ "BypassOn", on ("DIGITAL"), [] (Scene& s) { s.player.bypass (true); } });
    const auto releasedAfterTwoSeconds = [] (Scene& s)
    {
        s.player.bypass (true);
        s.player.play (2.0);
        s.mark();
        s.player.bypass (false);
    };
    r.push_back ({ "BypassOff", on ("DIGITAL"), releasedAfterTwoSeconds });
    r.push_back ({ "BypassOffAtFullMix", [] (Scene& s) { s.player.set ("Machine", "DIGITAL"); s.player.set ("Mix", "100"); },
                   releasedAfterTwoSeconds });
    r.push_back ({ "NoRepeatsFromBeforeTheBypass", [] (Scene& s) { s.player.set ("Machine", "DIGITAL"); s.player.set ("Repeats", "80"); },
                   [] (Scene& s)
                   {
                       s.player.bypass (true);
                       s.player.chord.sounding = false;
                       s.player.play (1.0);
                       s.mark();
                       s.player.bypass (false);
                   },
                   Check::noOldRepeats });

    // The cut filters leaving OFF.
    r.push_back ({ "HighCutLeavesOffJumped", on ("DIGITAL"), [] (Scene& s) { s.player.set ("High Cut", "2000"); } });
    r.push_back ({ "HighCutLeavesOffInSteps", on ("DIGITAL"), [] (Scene& s) { s.player.automate ("High Cut", "2000", 0.5); } });
    r.push_back ({ "LowCutLeavesOffJumped", on ("DIGITAL"), [] (Scene& s) { s.player.set ("Low Cut", "500"); } });
    r.push_back ({ "LowCutLeavesOffInSteps", on ("DIGITAL"), [] (Scene& s) { s.player.automate ("Low Cut", "500", 0.5); } });
    // Leaving OFF a second time: today's filter would start from what it held then.
    const auto leavesOffAgain = [] (const char* name, const char* used, const char* off, const char* target) {
        return [name, used, off, target] (Scene& s)
        {
            s.player.set (name, used);
            s.player.play (1.0);
            s.player.set (name, off);
            s.player.play (2.0);
            s.mark();
            s.player.set (name, target);
        };
    };
    r.push_back ({ "HighCutLeavesOffAgain", on ("DIGITAL"), leavesOffAgain ("High Cut", "3000", "20000", "2000") });
    r.push_back ({ "LowCutLeavesOffAgain", on ("DIGITAL"), leavesOffAgain ("Low Cut", "300", "20", "500") });

    // The response becoming unreadable at IR MIX 100 %: a twin instance with IR MIX
    // at 0 tells when the response is heard and when it has gone (the outputs are
    // then the same). The host plays on at once after the restore, or first lets
    // its message loop run for pauseMs with no audio (as a host whose audio stalls
    // does): the response's loading then fails before the next block.
    const auto responseBecomesUnreadable = [] (int pauseMs)
    {
        return [pauseMs] (Scene& s)
        {
            auto& twin = *s.twin;
            // The first response loads by itself; then a second for its fade.
            if (! playBothUntil (s.player, twin, [&] { return lastBlockDifference (s.player, twin) > 1e-3; }))
            {
                ADD_FAILURE() << "the response was never heard";
                s.failed = true;
                return;
            }
            s.player.play (1.5);
            twin.play (1.5);
            s.mark();
            const auto missing = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("manca.wav").getFullPathName();
            s.player.restoreWithResponse (missing);
            twin.restoreWithResponse (missing);
            testsupport::pumpFor (pauseMs);
            if (! playBothUntil (s.player, twin, [&] { return lastBlockDifference (s.player, twin) == 0.0; }))
            {
                ADD_FAILURE() << "the unreadable response was never let go";
                s.failed = true;
            }
        };
    };
    const auto withTwinAtFullIrMix = [] (Scene& s)
    {
        s.twin.emplace();
        for (auto* p : { &s.player, &*s.twin })
            p->set ("Machine", "DIGITAL");
        s.player.set ("IR Mix", "100");
    };
    r.push_back ({ "ResponseBecomesUnreadableAtFullIrMix", withTwinAtFullIrMix, responseBecomesUnreadable (0) });
    r.push_back ({ "ResponseBecomesUnreadableAtFullIrMixBeforeTheNextBlock", withTwinAtFullIrMix, responseBecomesUnreadable (300) });

    // Every machine to and from DIGITAL.
    for (int m = 0; m < cv::numMachines; ++m)
    {
        const char* x = cv::modeName (m);
        if (juce::String (x) == "DIGITAL")
            continue;
        const auto id = juce::String (x).removeCharacters ("-").toStdString();
        r.push_back ({ "MachineDigitalTo" + id, on ("DIGITAL"), [x] (Scene& s) { s.player.set ("Machine", x); } });
        r.push_back ({ "Machine" + id + "ToDigital", on (x), [] (Scene& s) { s.player.set ("Machine", "DIGITAL"); } });
    }

    // Transitions that are clean and must stay so.
    r.push_back ({ "RepeatsRamp", on ("DIGITAL"), [] (Scene& s) { s.player.automate ("Repeats", "95", 0.5); } });
    r.push_back ({ "MixRamp", on ("DIGITAL"), [] (Scene& s) { s.player.automate ("Mix", "100", 0.5); } });
    r.push_back ({ "FilterRamp", on ("DIGITAL"), [] (Scene& s) { s.player.automate ("Filter", "10", 0.5); } });
    r.push_back ({ "GritRamp", on ("DIGITAL"), [] (Scene& s) { s.player.automate ("Grit", "80", 0.5); } });
    r.push_back ({ "OnOff", on ("DIGITAL"), [] (Scene& s) { s.player.set ("On", "off"); } });
    r.push_back ({ "OnAgain", [] (Scene& s) { s.player.set ("Machine", "DIGITAL"); s.player.set ("On", "off"); },
                   [] (Scene& s) { s.player.set ("On", "on"); } });
    // INFINITE on, and off after 2 s, on every machine (DIGITAL's rows without its
    // name). The repeat of what was written at the switch comes about 540 ms later.
    const auto releasedAfterTwoSecondsFrozen = [] (Scene& s)
    {
        s.player.set ("Infinite", "on");
        s.player.play (2.0);
        s.mark();
        s.player.set ("Infinite", "off");
    };
    for (int m = 0; m < cv::numMachines; ++m)
    {
        const char* x = cv::modeName (m);
        const juce::String name (x);
        const auto id = name == "DIGITAL" ? std::string() : name.removeCharacters ("-").toStdString();
        r.push_back ({ "InfiniteOn" + id, on (x), [] (Scene& s) { s.player.set ("Infinite", "on"); }, Check::noClick, nullptr, 1.0 });
        r.push_back ({ "InfiniteOff" + id, on (x), releasedAfterTwoSecondsFrozen, Check::noClick, nullptr, 1.0 });
    }
    r.push_back ({ "InsertToSend", on ("DIGITAL"), [] (Scene& s) { s.player.set ("Send (solo effetto)", "on"); } });
    r.push_back ({ "SendToInsert", [] (Scene& s) { s.player.set ("Machine", "DIGITAL"); s.player.set ("Send (solo effetto)", "on"); },
                   [] (Scene& s) { s.player.set ("Send (solo effetto)", "off"); } });
    r.push_back ({ "SpreadToPingPong", on ("DIGITAL"), [] (Scene& s) { s.player.set ("Spread", "100"); } });
    r.push_back ({ "TempoChange", on ("DIGITAL"), [] (Scene& s) { s.player.transport().bpm = 96.0; } });
    r.push_back ({ "DefaultMachineAtRest", nothing, nothing });
    return r;
}

class TransitionClicks : public testing::TestWithParam<Row>
{
};

TEST_P (TransitionClicks, NoneAtTheTransition)
{
    const auto& row = GetParam();
    // CALVETRA_RUN_WAITING_ROWS=1 runs them anyway, to see what they measure now.
    if (row.waitsFor != nullptr && std::getenv ("CALVETRA_RUN_WAITING_ROWS") == nullptr)
        GTEST_SKIP() << row.waitsFor;

    Scene scene;
    ASSERT_TRUE (scene.player.loaded());
    row.setUp (scene);
    scene.player.start();
    if (scene.twin)
        scene.twin->start();
    // Long enough for the repeats to settle and for the references 1 s back.
    scene.player.play (2.5);
    if (scene.twin)
        scene.twin->play (2.5);

    scene.mark();
    row.event (scene);
    if (scene.failed)
        return;
    scene.eventEnd = scene.player.now();
    // The fades and the first repeats after the transition, then the references 1 s on.
    scene.player.play (row.watchSeconds + 1.2);

    const auto& out = scene.player.output();
    if (row.check == Check::noOldRepeats)
    {
        float loudest = 0.0f;
        for (const auto& c : out)
            loudest = std::max (loudest, testsupport::peakAbs (c, scene.eventEnd));
        const double db = testsupport::toDb (static_cast<double> (loudest));
        std::cout << "[ figures  ] " << row.name << ": loudest after the transition " << db << " dBFS\n";
        EXPECT_LT (db, -90.0) << "repeats of the audio from before the transition came back";
        return;
    }

    const ClickMeasure measure (out, kRate);
    const auto from = scene.eventStart > 2400 ? scene.eventStart - 2400 : 0; // 50 ms ahead
    const auto to = scene.eventEnd + static_cast<size_t> (row.watchSeconds * kRate);
    const auto figures = measure.scan (from, to);
    std::cout << "[ figures  ] " << row.name << ": " << figures << "\n";
    EXPECT_FALSE (figures.click) << figures;
}

// Bypassed, once the ramp has ended, the output is the input exactly; released,
// it is the effect again (at MIX 100 %, no dry) from the end of the ramp back.
TEST (Vst3Bypass, PassesTheInputExactlyBetweenItsRamps)
{
    Instance player;
    ASSERT_TRUE (player.loaded());
    player.set ("Machine", "DIGITAL");
    player.set ("Mix", "100");
    player.start();
    player.play (1.0);
    player.bypass (true);
    player.play (0.05); // the 20 ms ramp
    const auto bypassedFrom = player.now();
    player.play (1.0);
    for (size_t c = 0; c < 2; ++c)
        for (size_t k = bypassedFrom; k < player.now(); ++k)
            ASSERT_EQ (player.output()[c][k], player.input()[k]) << "channel " << c << ", sample " << k;

    player.bypass (false);
    player.play (0.05);
    // Cleared lines and no dry signal: silence until the first repeat.
    const auto releasedFrom = player.now();
    player.play (0.05);
    for (size_t c = 0; c < 2; ++c)
        for (size_t k = releasedFrom; k < player.now(); ++k)
            ASSERT_EQ (player.output()[c][k], 0.0f) << "channel " << c << ", sample " << k;
}

INSTANTIATE_TEST_SUITE_P (Vst3, TransitionClicks, testing::ValuesIn (rows()),
                          [] (const testing::TestParamInfo<Row>& row) { return row.param.name; });
} // namespace
