// The knobs' mouse handling: click versus drag, the stepped wheel of TIME in
// NOTE mode, trackpad accumulation, and the button drawing colours.
#include "EditorRig.h"

#include "editor/CalvetraLookAndFeel.h"
#include "editor/CalvetraTheme.h"
#include "shared/DelayTime.h"

#include <ostream>
#include <string>
#include <vector>

using namespace editorrig;

namespace
{
juce::MouseWheelDetails notch (float deltaY)
{
    juce::MouseWheelDetails w {};
    w.deltaY = deltaY;
    return w;
}

juce::MouseWheelDetails smooth (float deltaY)
{
    auto w = notch (deltaY);
    w.isSmooth = true;
    return w;
}

// A wheel event at the centre of a knob at an instant: the framework drops
// repeated events of one instant.
void wheelAt (QVClickSlider& knob, juce::Time at, const juce::MouseWheelDetails& w)
{
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseWheelMove (mouseAt (knob, centre, centre, false, {}, 0, at), w);
}

// The TIME knob under a clock the test sets, and wheel events on it.
struct TimeWheel
{
    explicit TimeWheel (EditorOnProcessor& fixture) : f (fixture), knob (inside (*f.editor).knobs[0])
    {
        knob.clock = [this] { return now; };
    }
    void wheel (juce::uint32 atMs, const juce::MouseWheelDetails& w)
    {
        now = atMs;
        // Distinct event times.
        wheelAt (knob, juce::Time (static_cast<juce::int64> (1'000'000 + ++count)), w);
    }
    int division() const { return cv::divisionIndex (raw (f.processor, "time")); }

    EditorOnProcessor& f;
    QVClickSlider& knob;
    juce::uint32 now = 0;
    int count = 0;
};
} // namespace

namespace
{
// A series of wheel events on TIME in NOTE mode, from a division: notches of a
// mouse wheel, which step one division each, or a trackpad's smooth deltas, which
// add up to one. After each event: the division, the trackpad's running sum and
// the instant of the last step.
struct WheelStep { juce::uint32 atMs; float delta; int division; float sum; juce::uint32 lastStepMs; };
struct WheelSeries { const char* name; bool smooth; int start; std::vector<WheelStep> steps; };

const WheelSeries wheelSeries[] = {
    // Notches (their sum is not kept: 0 in the rows).
    { "notches_up_and_down", false, 11, { { 1000, 0.1f, 12, 0, 1000 }, { 1100, 0.1f, 13, 0, 1100 }, { 1200, -0.1f, 12, 0, 1200 } } },
    { "notches_clamped_at_2_1", false, 19, { { 1000, 0.1f, 19, 0, 1000 }, { 1100, 0.1f, 19, 0, 1100 } } },
    { "notches_clamped_at_1_64", false, 0, { { 1000, -0.1f, 0, 0, 1000 }, { 1100, -0.1f, 0, 0, 1100 } } },
    // The dropped repeat does not restart the 60 ms.
    { "two_notches_within_60_ms_move_one", false, 5, { { 1000, 0.1f, 6, 0, 1000 }, { 1059, 0.1f, 6, 0, 1000 }, { 1060, 0.1f, 7, 0, 1060 } } },
    { "zero_delta_does_nothing", false, 5, { { 1000, 0.0f, 5, 0, 0 } } },
    // Trackpad deltas from 1/4, the default.
    { "trackpad_from_rest_third_delta_reaches_0_22", true, 11,
      { { 1000, 0.1f, 11, 0.1f, 0 }, { 1010, 0.1f, 11, 0.2f, 0 }, { 1020, 0.1f, 12, 0.0f, 1020 } } },
    { "trackpad_sum_cleared_after_the_step", true, 11,
      { { 1000, 0.25f, 12, 0.0f, 1000 }, { 1010, 0.1f, 12, 0.1f, 1000 }, { 1020, 0.1f, 12, 0.2f, 1000 }, { 1030, 0.05f, 13, 0.0f, 1030 } } },
    { "trackpad_pause_above_350_ms_forgets_the_sum", true, 11,
      { { 1000, 0.25f, 12, 0.0f, 1000 }, { 1010, 0.15f, 12, 0.15f, 1000 }, { 1361, 0.15f, 12, 0.15f, 1000 },
        { 1370, 0.05f, 12, 0.2f, 1000 }, { 1380, 0.05f, 13, 0.0f, 1380 } } },
    { "trackpad_downwards", true, 11, { { 1000, -0.3f, 10, 0.0f, 1000 }, { 1010, -0.3f, 9, 0.0f, 1010 } } },
};

void PrintTo (const WheelSeries& series, std::ostream* out) { *out << series.name; }

struct KnobWheelSeries : ::testing::TestWithParam<WheelSeries> {};
} // namespace

TEST_P (KnobWheelSeries, StepsTimeOneDivisionInNoteMode)
{
    const auto& series = GetParam();
    EditorOnProcessor f;
    automate (f.processor, "time", cv::timeForDivision (series.start));
    TimeWheel w (f);
    ASSERT_EQ (w.division(), series.start);
    for (const auto& s : series.steps)
    {
        w.wheel (s.atMs, series.smooth ? smooth (s.delta) : notch (s.delta));
        EXPECT_EQ (w.division(), s.division) << "at " << s.atMs << " ms";
        EXPECT_EQ (w.knob.lastWheelStepMs, s.lastStepMs) << "at " << s.atMs << " ms";
        // Float sums of a few tenths: within 1e-6 of the decimal figure.
        if (series.smooth)
        {
            EXPECT_NEAR (w.knob.wheelAccumulator, s.sum, 1e-6f) << "at " << s.atMs << " ms";
        }
        // Each step lands exactly on a division.
        EXPECT_NEAR (raw (f.processor, "time"), cv::timeForDivision (s.division), 1e-6f);
    }
    EXPECT_EQ (inside (*f.editor).lastKnob, 0);
}

INSTANTIATE_TEST_SUITE_P (KnobWheel, KnobWheelSeries, ::testing::ValuesIn (wheelSeries),
                          [] (const ::testing::TestParamInfo<WheelSeries>& row) { return std::string (row.param.name); });

TEST (KnobWheel, DirectionOfAnEvent)
{
    // The larger axis decides; a horizontal swipe to the left counts as up.
    struct Row { float dx, dy; bool reversed; int direction; };
    const Row rows[] = {
        { 0.0f, 0.1f, false, 1 },  { 0.0f, -0.1f, false, -1 }, { 0.0f, 0.1f, true, -1 },
        { -0.3f, 0.1f, false, 1 }, { 0.3f, 0.1f, false, -1 },  { 0.3f, -0.1f, true, 1 },
        { 0.0f, 0.0f, false, 0 },
    };
    for (const auto& r : rows)
    {
        float sum = 0.0f;
        juce::uint32 lastStep = 0, lastSmooth = 0;
        EXPECT_EQ (cv::wheel::direction (r.dx, r.dy, r.reversed, false, 1000, sum, lastStep, lastSmooth), r.direction)
            << r.dx << " " << r.dy << " " << r.reversed;
    }
}

TEST (KnobWheel, InertialEventsDoNothing)
{
    EditorOnProcessor f;
    TimeWheel w (f);
    auto inertial = smooth (0.5f);
    inertial.isInertial = true;
    w.wheel (1000, inertial);
    auto inertialNotch = notch (0.5f);
    inertialNotch.isInertial = true;
    w.wheel (2000, inertialNotch);
    EXPECT_EQ (w.division(), 11);
    EXPECT_EQ (inside (*f.editor).lastKnob, -1);
}

TEST (KnobWheel, ContinuousInMsModeAndOnOtherKnobs)
{
    EditorOnProcessor f;
    automate (f.processor, "sync", 0.0f);
    TimeWheel w (f);
    const float before = raw (f.processor, "time");
    w.wheel (1000, notch (0.1f));
    const float after = raw (f.processor, "time");
    EXPECT_GT (after, before);
    // Not a whole division step (1/19 = 0.0526).
    EXPECT_GT (std::abs (after - before - 1.0f / 19.0f), 1e-3f);
    EXPECT_EQ (inside (*f.editor).lastKnob, 0);
}

TEST (KnobClick, ThreePixelsIsAClickFourIsADrag)
{
    struct Row { float travel; bool click; };
    for (const auto row : { Row { 0.0f, true }, Row { 3.0f, true }, Row { 3.4f, true }, Row { 4.0f, false }, Row { 12.0f, false } })
    {
        SCOPED_TRACE (row.travel);
        QVClickSlider knob;
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setRange (0.0, 1.0);
        knob.setBounds (0, 0, 80, 80);
        int clicks = 0, touches = 0;
        knob.onClick = [&] { ++clicks; };
        knob.onTouch = [&] { ++touches; };

        const juce::Point<float> down { 40.0f, 40.0f };
        const auto to = down + juce::Point<float> (0.0f, row.travel);
        knob.mouseDown (mouseAt (knob, down, down, false));
        if (row.travel > 0.0f)
            knob.mouseDrag (mouseAt (knob, to, down, true));
        knob.mouseUp (mouseAt (knob, to, down, row.travel > 0.0f));

        EXPECT_EQ (clicks, row.click ? 1 : 0);
        EXPECT_EQ (touches, row.travel > 0.0f ? 2 : 1);
        EXPECT_EQ (knob.movedSinceDown, ! row.click);
    }
}

TEST (KnobWheel, FewIntervalsStepOneIntervalPerNotch)
{
    QVClickSlider knob;
    knob.setRange (0.0, 4.0, 1.0);  // five positions
    knob.setValue (2.0);
    juce::uint32 now = 1000;
    knob.clock = [&] { return now; };
    auto notchAt = [&] (juce::uint32 t, float d)
    {
        now = t;
        wheelAt (knob, juce::Time (static_cast<juce::int64> (t)), notch (d));
    };
    notchAt (1000, 0.1f);
    EXPECT_DOUBLE_EQ (knob.getValue(), 3.0);
    notchAt (1100, 0.1f);
    notchAt (1200, 0.1f);
    EXPECT_DOUBLE_EQ (knob.getValue(), 4.0);
}

TEST (LookAndFeel, ButtonFillFollowsTheToggleStateAndPressWinsOverHover)
{
    struct Row { bool lit, hover, down; juce::uint32 argb; };
    const Row rows[] = {
        { true, false, false, 0xffffb020u },
        { false, false, false, 0xff0e2632u },
        { true, false, true, 0xffc48718u },   // each channel x 1/1.3, truncated
        { true, true, true, 0xffc48718u },    // pressed and hovered: darker, not brighter
        { false, true, false, 0xff3e515bu },  // 255 - (255 - c) x 0.8, truncated
    };
    for (const auto& r : rows)
        EXPECT_EQ (CalvetraLookAndFeel::buttonFill (r.lit, r.hover, r.down).getARGB(), r.argb)
            << r.lit << r.hover << r.down;
}

TEST (LookAndFeel, ButtonsPaintTheirToggleStateWhateverTheirColour)
{
    CalvetraLookAndFeel lnf;
    juce::TextButton b ("X");
    b.setLookAndFeel (&lnf);
    b.setBounds (0, 0, 100, 30);
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);
    for (bool lit : { false, true })
    {
        b.setToggleState (lit, juce::dontSendNotification);
        const auto img = b.createComponentSnapshot (b.getLocalBounds(), false);
        EXPECT_EQ (img.getPixelAt (10, 15).getARGB(), (lit ? cvcol::lcd : cvcol::btnOff).getARGB()) << lit;
    }
    b.setLookAndFeel (nullptr);

    juce::TextButton tall;
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (tall, 30).getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (tall, 20).getHeight(), 9.6f);
    EXPECT_TRUE (lnf.getTextButtonFont (tall, 40).isBold());
}
