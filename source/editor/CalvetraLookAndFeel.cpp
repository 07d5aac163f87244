/*
 * Draws the knobs and buttons and sets the colours JUCE's own drawing uses for menus, dialogs,
 * text fields and tooltips. JUCE calls the drawing methods while a control paints; they keep
 * nothing between calls and work from their arguments and the button's own state. A knob is built
 * from back to front: arcs, shadow, body, ticks, cap and pointer.
 */
#include "editor/CalvetraLookAndFeel.h"

#include "editor/CalvetraTheme.h"

#include <algorithm>
#include <cmath>

CalvetraLookAndFeel::CalvetraLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff10181cu));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffe8f4f8u));
    setColour (juce::PopupMenu::headerTextColourId, cvcol::lcd);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, cvcol::bodyBot);
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe8f4f8u));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xff2a1800u));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff10181cu));
    setColour (juce::AlertWindow::textColourId, juce::Colour (0xffe8f4f8u));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1d2a30u));
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff10181cu));
    setColour (juce::TooltipWindow::textColourId, juce::Colours::white);
}

juce::Colour CalvetraLookAndFeel::buttonFill (bool lit, bool highlighted, bool down)
{
    const auto base = lit ? cvcol::lcd : cvcol::btnOff;
    // Pressed wins over hovered: a button under the pointer while held looks pressed.
    if (down)
        return base.darker (0.3f);
    if (highlighted)
        return base.brighter (0.25f);
    return base;
}

void CalvetraLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The half-pixel inset puts the 1 px outline on whole pixels and inside the button's bounds.
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (buttonFill (button.getToggleState(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (juce::Colour (0xff0a1a22u));
    g.drawRoundedRectangle (area, 5.0f, 1.0f);
}

juce::Font CalvetraLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A 30 px button gives 14.4, held to 14; a 20 px one would give 9.6.
    return panelFont (std::min (0.48f * static_cast<float> (buttonHeight), 14.0f), true);
}

void CalvetraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    auto reducedBy4 = [] (juce::Rectangle<float> r)
    {
        // A side under 8 px becomes 0, so a tiny knob does not get a negative radius.
        return juce::Rectangle<float> (r.getX() + 4.0f, r.getY() + 4.0f,
                                       std::max (r.getWidth() - 8.0f, 0.0f), std::max (r.getHeight() - 8.0f, 0.0f));
    };

    const auto b = reducedBy4 ({ static_cast<float> (x), static_cast<float> (y), static_cast<float> (width), static_cast<float> (height) });
    const auto c = b.getCentre();
    // For the 116 px TIME knob b is 108 px, so r is 56.5 and the 2.5 px stroke runs from 55.25 to
    // 57.75, just inside the 58 px half width.
    const float r = std::min (b.getWidth(), b.getHeight()) / 2.0f + 2.5f;
    const float valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // Track and value arcs, 2.5 px, just outside the knob body.
    const juce::PathStrokeType arcStroke (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    juce::Path track;
    // The last argument starts a new sub-path; without it JUCE would join the arc to the origin
    // with a line.
    track.addCentredArc (c.x, c.y, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (cvcol::ink.withAlpha (static_cast<juce::uint8> (0x59)));
    g.strokePath (track, arcStroke);

    juce::Path value;
    value.addCentredArc (c.x, c.y, r, r, 0.0f, rotaryStartAngle, valueAngle, true);
    g.setColour (cvcol::lcd);
    g.strokePath (value, arcStroke);

    // A second 4 px inset leaves room between the body and the arcs: R is 50 for the 116 px knob.
    const auto k = reducedBy4 (b);
    const float R = std::min (k.getWidth(), k.getHeight()) / 2.0f;

    // Drop shadow: offset 1.5 px right, 4 px down.
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x59)));
    g.fillEllipse (c.x - R + 1.5f, c.y - R + 4.0f, 2.0f * R, 2.0f * R);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3b3d42u), c.x, c.y - R,
                                             juce::Colour (0xff09090au), c.x, c.y + R, false));
    g.fillEllipse (c.x - R, c.y - R, 2.0f * R, 2.0f * R);

    // Knurling: 36 ticks, one every 10 degrees, fixed to the body.
    g.setColour (juce::Colour (0xff050505u));
    for (int i = 0; i < 36; ++i)
    {
        const float a = static_cast<float> (i) * juce::MathConstants<float>::twoPi / 36.0f;
        // Unit vector, clockwise from twelve o'clock. Y grows downwards, hence the minus: i = 0
        // gives (0, -1), up, and i = 9 gives (1, 0), right.
        const juce::Point<float> u { std::sin (a), -std::cos (a) };
        g.drawLine ({ c + u * (0.8f * R), c + u * (0.99f * R) }, 1.2f);
    }

    // The cap stops at 0.74 R, short of the ticks, which start at 0.8 R: 37 against 40 px when R
    // is 50.
    const float Rc = 0.74f * R;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff34363bu), c.x - 0.4f * Rc, c.y - Rc,
                                             juce::Colour (0xff111214u), c.x, c.y + Rc, false));
    g.fillEllipse (c.x - Rc, c.y - Rc, 2.0f * Rc, 2.0f * Rc);
    g.setColour (juce::Colour (0xff4a4d53u));
    g.drawEllipse (c.x - Rc, c.y - Rc, 2.0f * Rc, 2.0f * Rc, 0.8f);

    const juce::Point<float> u { std::sin (valueAngle), -std::cos (valueAngle) };
    g.setColour (juce::Colour (0xfff2f2f2u));
    // Drawn last so that it lies over the cap and the ticks: with R at 50 it runs from 12.95 to
    // 47.5 px from the centre.
    g.drawLine ({ c + u * (0.35f * Rc), c + u * (0.95f * R) }, 2.6f);
}
