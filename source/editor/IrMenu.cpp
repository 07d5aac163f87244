#include "editor/CalvetraEditor.h"

#include "processor/CalvetraProcessor.h"

// Placeholders until the impulse-response menu is built.
void CalvetraEditor::showIrMenu (juce::Component*) {}
void CalvetraEditor::setIrChoice (const juce::String&) {}
