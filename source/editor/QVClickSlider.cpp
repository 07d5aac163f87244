/*
 * Adds click, touch and stepped-wheel reporting to a JUCE slider through its mouse handlers. A
 * press clears the travel flag, a long enough drag sets it, and the release reads it to decide on
 * a click. Wheel events go to the base class slowed down, or become whole steps through cv::wheel,
 * whose running sum and timestamps this object keeps between events.
 */
#include "editor/QVClickSlider.h"


namespace
{
// Travel from the press, in whole pixels, from which a press is a drag.
constexpr int dragThresholdPx = 4;
// The framework's wheel is too quick for these knobs.
constexpr float slowWheel = 0.35f;
} // namespace

void QVClickSlider::touched()
{
    if (onTouch)
        onTouch();
}

void QVClickSlider::mouseDown (const juce::MouseEvent& e)
{
    movedSinceDown = false;
    juce::Slider::mouseDown (e);
    touched();
}

void QVClickSlider::mouseDrag (const juce::MouseEvent& e)
{
    // Latched until the next press, so dragging out and back to the start is still no click.
    if (e.getDistanceFromDragStart() >= dragThresholdPx)
        movedSinceDown = true;
    if (isEnabled())
        juce::Slider::mouseDrag (e);
    touched();
}

void QVClickSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    if (! movedSinceDown && onClick)
        onClick();
}

void QVClickSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    if (details.isInertial)
        return;

    const double minimum = getMinimum();
    const double maximum = getMaximum();
    const int steps = cv::wheel::positions (wheelSteps ? wheelSteps() : 0, minimum, maximum, getInterval());

    if (steps < 2 || maximum <= minimum)
    {
        auto slowed = details;
        slowed.deltaX *= slowWheel;
        slowed.deltaY *= slowWheel;
        juce::Slider::mouseWheelMove (e, slowed);
        touched();
        return;
    }

    const juce::uint32 now = clock ? clock() : juce::Time::getMillisecondCounter();
    // At most one position per event, however large the delta.
    const int dir = cv::wheel::direction (details.deltaX, details.deltaY, details.isReversed, details.isSmooth, now,
                                           wheelAccumulator, lastWheelStepMs, lastSmoothWheelMs);
    if (dir != 0)
        setValue (cv::wheel::steppedValue (getValue(), minimum, maximum, steps, dir), juce::sendNotificationSync);
    touched();
}
