#include "editor/CalvetraEditor.h"

#include "processor/CalvetraProcessor.h"

// Placeholder drawing until the panel is painted.
void CalvetraEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0c1418u));
}

void drawSection (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    g.setColour (cvcol::ink);
    g.drawRect (area);
    g.setFont (panelFont (12.0f, true));
    g.drawText (title, area.reduced (12, 6).removeFromTop (16), juce::Justification::centredLeft, true);
}
