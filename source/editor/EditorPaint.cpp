/*
 * Paints what the window shows apart from its child components: body, title, display line, section
 * panels, knob names, value pills and the IR name. paint() takes its texts from compose() and the
 * knob texts, and its positions from the areas and child bounds set in resized(), so moving a
 * control there moves its labels too. Drawing goes from back to front, and the children are
 * painted over the result afterwards.
 */
#include "editor/CalvetraEditor.h"

#include "editor/DisplayText.h"
#include "processor/CalvetraProcessor.h"
#include "shared/MachineNames.h"

namespace
{
constexpr float minSqueeze = 0.8f;   // horizontal squeeze allowed for fitted texts

// A knob's value pill: dark rounded box with the value in the display's amber.
void drawValuePill (juce::Graphics& g, juce::Rectangle<int> pill, juce::Rectangle<int> textArea, const juce::String& text)
{
    g.setColour (cvcol::lcdBg);
    g.fillRoundedRectangle (pill.toFloat(), 4.0f);
    g.setColour (cvcol::lcd);
    g.setFont (lcdFont (11.5f));
    // One line only: a long text is squeezed to 80 % of its width and then cut with an ellipsis.
    g.drawFittedText (text, textArea, juce::Justification::centred, 1, minSqueeze);
}

void drawKnobName (juce::Graphics& g, juce::Rectangle<int> knob, const juce::String& name, float fontSize)
{
    g.setColour (cvcol::ink);
    g.setFont (panelFont (fontSize, true));
    // The box reaches 30 px past the knob on both sides for names wider than it, so a 60 px knob
    // gets 120 px. It ends 17 px below the knob, 1 px above the pill.
    g.drawText (name, juce::Rectangle<int> (knob.getX() - 30, knob.getBottom() + 1, knob.getWidth() + 60, 16),
                juce::Justification::centred, true);
}
} // namespace

void drawSection (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    const auto r = area.toFloat();
    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x14)));
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (cvcol::ink.withAlpha (static_cast<juce::uint8> (0x59)));
    g.drawRoundedRectangle (r.reduced (0.5f), 10.0f, 1.0f);
    g.setColour (cvcol::ink);
    g.setFont (panelFont (12.0f, true));
    g.drawText (title, juce::Rectangle<int> (area.getX() + 12, area.getY() + 6, area.getWidth() - 24, 16),
                juce::Justification::centredLeft, true);
}

void CalvetraEditor::paint (juce::Graphics& g)
{
    // Composed once per paint, so the status line and the section title show the same machine.
    const auto texts = cv::display::compose (processorRef, processorRef.currentSoundName(), readout());
    const int W = getWidth();
    const int H = getHeight();

    // Covers the 6 px margin and the corners that the rounded body leaves open.
    g.fillAll (juce::Colour (0xff0c1418u));

    // Body with its vertical gradient and a thin light bevel.
    const juce::Rectangle<float> body (6.0f, 6.0f, static_cast<float> (juce::jmax (W - 12, 0)),
                                       static_cast<float> (juce::jmax (H - 12, 0)));
    g.setGradientFill (juce::ColourGradient (cvcol::bodyTop, 0.0f, 6.0f, cvcol::bodyBot, 0.0f, 6.0f + body.getHeight(), false));
    g.fillRoundedRectangle (body, 14.0f);
    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x2e)));
    g.drawRoundedRectangle (body.reduced (1.5f), 13.0f, 1.5f);

    g.setColour (cvcol::ink);
    g.setFont (titleFont (30.0f));
    g.drawText ("QV-Calvetra", juce::Rectangle<int> (24, 12, 260, 40), juce::Justification::centredLeft, true);
    g.setFont (panelFont (11.0f, false));
    g.drawText ("delay a " + juce::String (cv::numMachines) + " macchine", juce::Rectangle<int> (200, 26, 200, 16),
                juce::Justification::centredLeft, true);

    // The display line: frame, screen, then name | status | read-out.
    const auto lcdFrame = lcdArea.toFloat();
    g.setColour (juce::Colour (0xff0b1c25u));
    g.fillRoundedRectangle (lcdFrame, 6.0f);
    g.setColour (cvcol::lcdBg);
    g.fillRoundedRectangle (lcdFrame.reduced (4.0f), 3.0f);

    // The 912 px area loses 4 px a side to the frame and 12 px a side to padding, leaving 880: 230
    // for the name, 390 for the status and the remaining 260 for the read-out. The jmin calls keep
    // the widths from exceeding a narrower line.
    const auto line = lcdFrame.reduced (4.0f).reduced (12.0f, 0.0f).toNearestInt();
    const int nameW = juce::jmin (line.getWidth(), 230);
    const int statusW = juce::jmin (line.getWidth() - nameW, 390);
    g.setColour (cvcol::lcd);
    g.setFont (lcdFont (17.0f));
    g.drawText (texts.soundName, juce::Rectangle<int> (line.getX(), line.getY(), nameW, line.getHeight()),
                juce::Justification::centredLeft, true);
    g.drawText (texts.status, juce::Rectangle<int> (line.getX() + nameW, line.getY(), statusW, line.getHeight()),
                juce::Justification::centredLeft, true);
    g.drawText (texts.readout, juce::Rectangle<int> (line.getX() + nameW + statusW, line.getY(),
                                                     line.getWidth() - nameW - statusW, line.getHeight()),
                juce::Justification::centredRight, true);

    drawSection (g, tempoSection, "TEMPO");
    drawSection (g, soundSection, texts.soundSection);
    drawSection (g, advancedSection, "AVANZATE");

    // TIME has the large knob, a wider pill and the time line underneath.
    const auto time = knobs[0].getBounds();
    const int timeCx = time.getX() + time.getWidth() / 2;
    drawKnobName (g, time, knobName (0), 14.0f);
    drawValuePill (g, { timeCx - 78, time.getBottom() + 18, 156, 18 }, { timeCx - 74, time.getBottom() + 18, 148, 18 }, knobValue (0));

    for (int i = 1; i < static_cast<int> (knobs.size()); ++i)
    {
        const auto b = knobs[static_cast<size_t> (i)].getBounds();
        const int cx = b.getX() + b.getWidth() / 2;
        // The spacing in resized() is 122 px for knobs 1 to 5 and 108 px for the rest, so both
        // widths leave 10 px between neighbouring pills.
        const int pw = i <= 5 ? 112 : 98;  // pill width, px
        drawKnobName (g, b, knobName (i), 12.5f);
        drawValuePill (g, { cx - pw / 2, b.getBottom() + 18, pw, 18 }, { cx - pw / 2 + 4, b.getBottom() + 18, pw - 8, 18 }, knobValue (i));
    }

    // Set again because drawValuePill() leaves the amber colour and the display font in g.
    g.setColour (cvcol::ink);
    g.setFont (panelFont (11.0f, false));
    g.drawText (texts.timeLine, juce::Rectangle<int> (timeCx - 76, time.getBottom() + 38, 152, 14), juce::Justification::centred, true);

    const auto ir = irButton.getBounds();
    // Up to two lines of 134 px for long IR names, squeezed like the pills; top justification
    // keeps a single line close to the button.
    g.drawFittedText (texts.irLine, juce::Rectangle<int> (ir.getX() - 6, ir.getBottom() + 4, ir.getWidth() + 12, 30),
                      juce::Justification::centredTop, 2, minSqueeze);
}
