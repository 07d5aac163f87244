#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

class CalvetraProcessor;

// The plug-in window. Borrows the processor; the host's wrapper owns and deletes it.
class CalvetraEditor : public juce::AudioProcessorEditor
{
public:
    explicit CalvetraEditor (CalvetraProcessor&);
    ~CalvetraEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    CalvetraProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalvetraEditor)
};
