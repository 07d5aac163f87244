#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Watches the application's audio device. While none plays (its server went
// away, the device failed to open, none is there), a banner across the top of
// the window says so; and the system the player chose, which the device manager
// keeps as its explicit settings, is looked for again every two seconds and
// opened as soon as it is back. Message thread only.
class AudioDeviceWatch : private juce::Timer
{
public:
    struct Channels
    {
        int inputs = 2;
        int outputs = 2;
    };

    // The banner goes over the top of window's content; a click on it calls
    // openSettings (the audio settings dialog).
    AudioDeviceWatch (juce::AudioDeviceManager& deviceManager, juce::ResizableWindow& window,
                      Channels channels, std::function<void()> openSettings);
    ~AudioDeviceWatch() override;

    // The banner's colour, for the tests that look for it on the screen.
    static juce::Colour bannerColour() { return juce::Colour (0xffc0282d); }

private:
    class Banner : public juce::Component
    {
    public:
        juce::String text;
        std::function<void()> onClick;

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };

    void timerCallback() override;
    bool devicePlays() const;
    // Scans the chosen system afresh; true when it offers the chosen devices again.
    bool chosenDeviceIsBack (const juce::XmlElement& chosen);
    void reopen (const juce::XmlElement* chosen);
    void showBanner (bool shown);

    juce::AudioDeviceManager& devices;
    juce::ResizableWindow& window;
    Channels channels;
    Banner banner;
    int ticksUntilRetry = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceWatch)
};
