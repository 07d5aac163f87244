#include "editor/CalvetraEditor.h"

#include "processor/CalvetraProcessor.h"

CalvetraEditor::CalvetraEditor (CalvetraProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (960, 640);
}

CalvetraEditor::~CalvetraEditor() = default;

void CalvetraEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void CalvetraEditor::resized() {}
