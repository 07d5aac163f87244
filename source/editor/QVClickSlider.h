#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/WheelStepping.h"

#include <functional>

// A knob that tells its owner when it is touched and clicked, and steps through
// discrete positions on the wheel when asked to. Message thread.
class QVClickSlider : public juce::Slider
{
public:
    QVClickSlider() = default;

    // Released without travelling 4 px since the press.
    std::function<void()> onClick;
    // After every press, drag event and non-inertial wheel event.
    std::function<void()> onTouch;
    // Discrete wheel positions; 0 or 1 for none.
    std::function<int()> wheelSteps;

    // The pointer travelled 4 px or more since the press.
    bool movedSinceDown = false;
    // Summed trackpad delta not yet turned into a wheel step.
    float wheelAccumulator = 0.0f;
    // juce::Time::getMillisecondCounter() at the last wheel step.
    juce::uint32 lastWheelStepMs = 0;
    // The counter at the last trackpad event: a pause in the gesture forgets the sum.
    juce::uint32 lastSmoothWheelMs = 0;
    // Millisecond counter for the wheel timing; empty means juce::Time::getMillisecondCounter().
    std::function<juce::uint32()> clock;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void touched();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVClickSlider)
};
