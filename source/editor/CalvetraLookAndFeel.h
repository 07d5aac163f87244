#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// Colours for menus, dialogs and tooltips, the knob and button drawing and the
// button font. The editor sets one on itself, so every child and every menu or
// dialog opened from a child draws through it.
class CalvetraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CalvetraLookAndFeel();

    // Fill from the toggle state (amber lit, dark blue-grey unlit); backgroundColour is not used.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // Bold panel font, min(0.48 x height, 14) points.
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    // Angles in radians, 0 at twelve o'clock, clockwise.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // The button fill before the down/hover shading, and after it.
    static juce::Colour buttonFill (bool lit, bool highlighted, bool down);
};
