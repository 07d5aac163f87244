#include "EditorRig.h"

#include "editor/DisplayText.h"
#include "editor/KnobText.h"

#include <limits>
#include <vector>

using namespace editorrig;

namespace
{
// Counts the editor's repaint requests: the whole window, or a part of it (a
// child such as a knob repainting itself). Installed as the editor's cached
// image, which every repaint request passes through; it draws nothing itself.
struct RepaintProbe : juce::CachedComponentImage
{
    int* whole;
    int* parts;
    RepaintProbe (int* w, int* p) : whole (w), parts (p) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++*whole; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++*parts; return true; }
    void releaseResources() override {}
};

// How many machine buttons are lit, and (in which) the last one lit.
int litMachineButtons (CalvetraEditor& e, int* which = nullptr)
{
    int lit = 0;
    for (size_t i = 0; i < inside (e).modeButtons.size(); ++i)
    {
        if (inside (e).modeButtons[i].getToggleState())
        {
            ++lit;
            if (which != nullptr)
                *which = static_cast<int> (i);
        }
    }
    return lit;
}

// The lit states of MS, off, frozen and SEND: MS and not NOTE, ON dark, INFINITE
// lit, SEND and not INSERT, and MIX dimmed.
void expectMsOffFrozenSend (CalvetraEditor& e)
{
    auto in = inside (e);
    EXPECT_TRUE (in.msButton.getToggleState());
    EXPECT_FALSE (in.noteButton.getToggleState());
    EXPECT_FALSE (in.onButton.getToggleState());
    EXPECT_TRUE (in.infiniteButton.getToggleState());
    EXPECT_TRUE (in.sendButton.getToggleState());
    EXPECT_FALSE (in.insertButton.getToggleState());
    EXPECT_NEAR (in.knobs[2].getAlpha(), 0.35f, 1.0f / 255.0f); // alpha is kept in 8 bits
}

struct Refresh : ::testing::Test, EditorOnProcessor
{
    int whole = 0, parts = 0;

    void SetUp() override
    {
        editor->setVisible (true);
        editor->setCachedComponentImage (new RepaintProbe (&whole, &parts));
    }
    void TearDown() override { editor->setCachedComponentImage (nullptr); }

    // One tick of the refresh timer; returns whether it repainted the window.
    bool tick()
    {
        const int before = whole;
        editor->timerCallback();
        return whole > before;
    }
    juce::AudioProcessorParameter& param (const char* id) { return *processor.parameters().getParameter (id); }
};
} // namespace

TEST_F (Refresh, HostAutomationOfAnyParameterShowsOnTheNextTick)
{
    tick();
    for (auto* prm : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (prm);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        // Move it far from where it is: the other end of its range.
        const float to = prm->getValue() < 0.5f ? 1.0f : 0.0f;
        prm->setValueNotifyingHost (to);
        EXPECT_TRUE (tick()) << id;
        EXPECT_FALSE (tick()) << id << ": a second tick with nothing new repaints again";
    }
    // After those flips: DIGITAL (DTAPE was past the middle), MS, off, frozen, SEND.
    EXPECT_TRUE (inside (*editor).modeButtons[0].getToggleState());
    expectMsOffFrozenSend (*editor);
    EXPECT_EQ (editor->knobValue (2), "SEND");
    EXPECT_EQ (editor->knobName (4), "SMEAR");
}

TEST_F (Refresh, SwitchStatesFollowTheParameters)
{
    // Each row: a value written by the host, then every switch button and MIX's alpha.
    struct Row { const char* id; float plain; bool note, ms, on, inf, send, insert; float mixAlpha; };
    const Row rows[] = {
        { "sync", 0.0f, false, true, true, false, false, true, 1.0f },
        { "on", 0.0f, false, true, false, false, false, true, 1.0f },
        { "infinite", 1.0f, false, true, false, true, false, true, 1.0f },
        { "wet100", 1.0f, false, true, false, true, true, false, 0.35f },
        { "sync", 1.0f, true, false, false, true, true, false, 0.35f },
        { "wet100", 0.0f, true, false, false, true, false, true, 1.0f },
        { "on", 1.0f, true, false, true, true, false, true, 1.0f },
    };
    for (const auto& r : rows)
    {
        automate (processor, r.id, r.plain);
        tick();
        EXPECT_EQ (inside (*editor).noteButton.getToggleState(), r.note) << r.id;
        EXPECT_EQ (inside (*editor).msButton.getToggleState(), r.ms) << r.id;
        EXPECT_EQ (inside (*editor).onButton.getToggleState(), r.on) << r.id;
        EXPECT_EQ (inside (*editor).infiniteButton.getToggleState(), r.inf) << r.id;
        EXPECT_EQ (inside (*editor).sendButton.getToggleState(), r.send) << r.id;
        EXPECT_EQ (inside (*editor).insertButton.getToggleState(), r.insert) << r.id;
        EXPECT_NEAR (inside (*editor).knobs[2].getAlpha(), r.mixAlpha, 1.0f / 255.0f) << r.id;
    }
}

TEST_F (Refresh, ExactlyOneMachineButtonLit)
{
    // Any normalised value a host may write, in steps of 0.005, and non-finite ones.
    std::vector<float> written;
    for (int step = 0; step <= 200; ++step)
        written.push_back (static_cast<float> (step) / 200.0f);
    for (float v : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        written.push_back (v);
    for (float v : written)
    {
        param ("mode").setValueNotifyingHost (v);
        tick();
        int which = -1;
        EXPECT_EQ (litMachineButtons (*editor, &which), 1) << v;
        EXPECT_EQ (which, cv::knobtext::currentMachine (processor)) << v;
    }
}

TEST_F (Refresh, TheRealTimerPicksUpAutomation)
{
    // Through the running 50 ms timer rather than a direct call.
    tick();
    param ("mode").setValueNotifyingHost (4.0f / 11.0f);
    param ("infinite").setValueNotifyingHost (1.0f);
    EXPECT_TRUE (testsupport::waitFor ([&] { return inside (*editor).modeButtons[4].getToggleState() && inside (*editor).infiniteButton.getToggleState(); }));
    EXPECT_EQ (litMachineButtons (*editor), 1);
    EXPECT_GE (whole, 1);
}

TEST_F (Refresh, RepaintsOnlyWhenTheKeyChangesAtFourDecimals)
{
    tick();
    EXPECT_FALSE (tick());

    // REPEATS moved by a hundred-thousandth of its range: same at four decimals.
    auto& repeats = param ("repeats");
    const float start = repeats.getValue();
    repeats.setValueNotifyingHost (start + 0.00001f);
    EXPECT_FALSE (tick());
    repeats.setValueNotifyingHost (start + 0.001f);
    EXPECT_TRUE (tick());

    // The tempo counts rounded to whole BPM; in MS mode it moves nothing else.
    automate (processor, "sync", 0.0f);
    tick();
    plugintest::reportTempo (processor, 120.3);
    EXPECT_FALSE (tick());
    plugintest::reportTempo (processor, 121.0);
    EXPECT_TRUE (tick());

    // The impulse response's name and the sound's name are painted too. The
    // editor's own timer waits while the response loads, so the tick below sees it.
    editor->stopTimer();
    setIrName (processor, "Molla");
    EXPECT_TRUE (tick());
    EXPECT_FALSE (tick());
}

TEST_F (Refresh, ReadoutFallsBackToTheMixOnTheFirstTickAfterFourSeconds)
{
    tick();
    inside (*editor).touchKnob (3);
    EXPECT_TRUE (tick());
    EXPECT_EQ (editor->readout(), "FILTER neutro");
    EXPECT_FALSE (tick());
    inside (*editor).lastKnobTouchMs = juce::Time::getMillisecondCounter() - 4001u;
    EXPECT_TRUE (tick());
    EXPECT_EQ (editor->readout(), "MIX 35%");
}

TEST (TapBlink, DutyCycleFollowsTheDelay)
{
    struct Case { float delayMs; juce::uint32 period; juce::uint32 litMs; };
    const Case cases[] = {
        { 500.0f, 500, 90 },   // 40 % would be 200 ms: capped at 90
        { 100.0f, 100, 40 },
        { 225.0f, 225, 90 },
        { 150.0f, 150, 60 },
        { 10.0f, 20, 8 },      // a period never below 20 ms
        { 0.0f, 20, 8 },
    };
    for (const auto& c : cases)
    {
        // Over whole periods the lit time per period is exact; and it starts each period.
        const juce::uint32 start = 1000u * c.period;   // a multiple of the period
        int lit = 0;
        for (juce::uint32 t = 0; t < 10u * c.period; ++t)
            lit += cv::display::tapLit (start + t, c.delayMs) ? 1 : 0;
        EXPECT_EQ (lit, static_cast<int> (10u * c.litMs)) << c.delayMs;
        EXPECT_TRUE (cv::display::tapLit (start, c.delayMs));
        EXPECT_TRUE (cv::display::tapLit (start + c.litMs - 1, c.delayMs));
        EXPECT_FALSE (cv::display::tapLit (start + c.litMs, c.delayMs));
        EXPECT_FALSE (cv::display::tapLit (start + c.period - 1, c.delayMs));
    }
}

TEST_F (Refresh, TapButtonBlinksAtTheDelayTime)
{
    // Default: 1/4 at 120 BPM, 500 ms. Sample the button against the real
    // counter for just over two periods; samples within 2 ms of an edge are left
    // out (the tick reads the counter a moment after the test does).
    int agree = 0, litSamples = 0, samples = 0;
    const auto end = juce::Time::getMillisecondCounter() + 1100u;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto now = juce::Time::getMillisecondCounter();
        const auto phase = now % 500u;
        editor->timerCallback();
        if (phase >= 2u && phase <= 87u)
        {
            ++samples; ++litSamples;
            agree += inside (*editor).tapButton.getToggleState() ? 1 : 0;
        }
        else if (phase >= 92u && phase <= 497u)
        {
            ++samples;
            agree += inside (*editor).tapButton.getToggleState() ? 0 : 1;
        }
        juce::Thread::sleep (1);
    }
    EXPECT_GT (litSamples, 0);
    EXPECT_GE (agree, samples - 2) << samples;   // a sample may straddle a millisecond tick
}

TEST (EditorReopen, StatesAreRightBeforeTheFirstPaint)
{
    CalvetraProcessor p;
    {
        auto first = openEditor (p);
        automate (p, "mode", 7.0f);
        first->timerCallback();
    }
    // While no editor is open the host changes things.
    automate (p, "mode", 4.0f);
    automate (p, "sync", 0.0f);
    automate (p, "on", 0.0f);
    automate (p, "infinite", 1.0f);
    automate (p, "wet100", 1.0f);

    auto editor = openEditor (p);   // no message loop run, nothing painted yet
    int which = -1;
    EXPECT_EQ (litMachineButtons (*editor, &which), 1);
    EXPECT_EQ (which, 4);
    expectMsOffFrozenSend (*editor);
    EXPECT_FALSE (inside (*editor).lastDisplayKey.isEmpty());
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 50);
    EXPECT_EQ (inside (*editor).lastKnob, -1);   // a new editor starts untouched
}
