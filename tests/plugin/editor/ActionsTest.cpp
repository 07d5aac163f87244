// Button actions as the host sees them: each click is one begin/set/end gesture
// per parameter it writes, and INSERT/SEND settle the send mode for good.
#include "EditorRig.h"

#include "shared/MachineNames.h"

using namespace editorrig;

namespace
{
// Clicks a button the way the framework does for a real click, and lets the message loop deliver it.
void click (juce::Button& b)
{
    bool clicked = false;
    auto previous = b.onClick;
    b.onClick = [&] { clicked = true; if (previous) previous(); };
    b.triggerClick();
    testsupport::waitFor ([&] { return clicked; });
    b.onClick = previous;
    EXPECT_TRUE (clicked) << b.getButtonText();
}
} // namespace

TEST (EditorActions, EachMachineButtonWritesModeAsOneGesture)
{
    EditorOnProcessor f;
    for (int i = 0; i < cv::numMachines; ++i)
    {
        SCOPED_TRACE (i);
        HostRecorder host (f.processor);
        click (inside (*f.editor).modeButtons[static_cast<size_t> (i)]);
        expectGestures (host.gestures(), { { "mode", static_cast<float> (i) / static_cast<float> (cv::numMachines - 1) } });
        EXPECT_EQ (juce::roundToInt (raw (f.processor, "mode")), i);
        // No button lights itself: the lit state comes from the parameters only.
        EXPECT_FALSE (inside (*f.editor).modeButtons[static_cast<size_t> (i)].getClickingTogglesState());
    }

    // The lit machine again writes the same value again.
    HostRecorder host (f.processor);
    click (inside (*f.editor).modeButtons[cv::numMachines - 1]);
    expectGestures (host.gestures(), { { "mode", 1.0f } });
}

TEST (EditorActions, OnAndInfiniteFlipTheCurrentValue)
{
    struct Row { const char* id; juce::Button* (*button) (CalvetraEditor&); float start; float written; };
    const Row rows[] = {
        { "on", [] (CalvetraEditor& e) -> juce::Button* { return &inside (e).onButton; }, 1.0f, 0.0f },
        { "on", [] (CalvetraEditor& e) -> juce::Button* { return &inside (e).onButton; }, 0.0f, 1.0f },
        { "infinite", [] (CalvetraEditor& e) -> juce::Button* { return &inside (e).infiniteButton; }, 0.0f, 1.0f },
        { "infinite", [] (CalvetraEditor& e) -> juce::Button* { return &inside (e).infiniteButton; }, 1.0f, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " from " + juce::String (row.start));
        EditorOnProcessor f;
        // As host automation would have left it.
        automate (f.processor, row.id, row.start);
        HostRecorder host (f.processor);
        click (*row.button (*f.editor));
        expectGestures (host.gestures(), { { row.id, row.written } });
    }
}

TEST (EditorActions, InsertAndSendSetTheModeAndLockOutTheAutomaticSend)
{
    struct Row { bool send; float written; };
    for (const auto row : { Row { true, 1.0f }, Row { false, 0.0f } })
    {
        SCOPED_TRACE (row.send ? "SEND" : "INSERT");
        EditorOnProcessor f;
        automate (f.processor, "wet100", 1.0f - row.written);
        ASSERT_FALSE (f.processor.isSendModeLocked());
        HostRecorder host (f.processor);
        click (row.send ? inside (*f.editor).sendButton : inside (*f.editor).insertButton);
        expectGestures (host.gestures(), { { "wet100", row.written } });
        EXPECT_TRUE (f.processor.isSendModeLocked());

        // Closed editor, then the host reports an auxiliary track: the choice by hand holds.
        f.editor.reset();
        juce::AudioProcessor::TrackProperties track;
        track.name = "Aux 1";
        f.processor.updateTrackProperties (track);
        testsupport::pumpFor (100);
        EXPECT_EQ (raw (f.processor, "wet100") > 0.5f, row.send);
    }
}

TEST (EditorActions, NoteMsAndTapWriteSyncThenTimeEachAsOneGesture)
{
    EditorOnProcessor f;
    plugintest::reportTempo (f.processor, 120.0);

    // From NOTE "1/4" (default) to MS: 500 ms.
    {
        HostRecorder host (f.processor);
        click (inside (*f.editor).msButton);
        expectGestures (host.gestures(), { { "sync", 0.0f }, { "time", std::log (25.0f) / std::log (150.0f) } });
    }
    // MS while in MS writes nothing.
    {
        HostRecorder host (f.processor);
        click (inside (*f.editor).msButton);
        EXPECT_TRUE (host.events.empty());
    }
    // Back to NOTE: 500 ms at 120 BPM is "1/4" again.
    {
        HostRecorder host (f.processor);
        click (inside (*f.editor).noteButton);
        expectGestures (host.gestures(), { { "sync", 1.0f }, { "time", 11.0f / 19.0f } });
    }
    // Two taps: the first changes nothing, the second leaves NOTE and sets the time.
    {
        HostRecorder host (f.processor);
        inside (*f.editor).tapAt (10000.0);
        EXPECT_TRUE (host.events.empty());
        inside (*f.editor).tapAt (10500.0);
        expectGestures (host.gestures(), { { "sync", 0.0f }, { "time", std::log (25.0f) / std::log (150.0f) } });
    }
    // Tapping on in MS writes only the time.
    {
        HostRecorder host (f.processor);
        inside (*f.editor).tapAt (11000.0);
        expectGestures (host.gestures(), { { "time", std::log (25.0f) / std::log (150.0f) } });
    }
    // The TAP button itself runs the handler: a first tap of a new series writes nothing.
    {
        inside (*f.editor).tapTimesMs.clear();
        HostRecorder host (f.processor);
        click (inside (*f.editor).tapButton);
        EXPECT_TRUE (host.events.empty());
        EXPECT_EQ (inside (*f.editor).tapTimesMs.size(), 1);
    }
}
