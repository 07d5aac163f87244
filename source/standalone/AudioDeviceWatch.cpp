#include "standalone/AudioDeviceWatch.h"

namespace
{
constexpr int tickMs = 500;
constexpr int ticksPerRetry = 4;   // the chosen system is looked for every two seconds
constexpr int bannerHeight = 30;

juce::String chosenType (const juce::XmlElement& chosen) { return chosen.getStringAttribute ("deviceType"); }

// The device names as the device manager writes them: one name for both
// directions, or one each.
juce::String chosenName (const juce::XmlElement& chosen, bool input)
{
    const auto both = chosen.getStringAttribute ("audioDeviceName");
    if (both.isNotEmpty())
        return both;
    return chosen.getStringAttribute (input ? "audioInputDeviceName" : "audioOutputDeviceName");
}
} // namespace

AudioDeviceWatch::AudioDeviceWatch (juce::AudioDeviceManager& deviceManager, juce::ResizableWindow& windowIn,
                                    Channels channelsIn, std::function<void()> openSettings)
    : devices (deviceManager), window (windowIn), channels (channelsIn)
{
    banner.onClick = std::move (openSettings);
    // Over the window's content, beside it: the content belongs to the framework.
    static_cast<juce::Component&> (window).addChildComponent (banner);
    timerCallback();
    startTimer (tickMs);
}

AudioDeviceWatch::~AudioDeviceWatch()
{
    stopTimer();
    if (auto* parent = banner.getParentComponent())
        parent->removeChildComponent (&banner);
}

void AudioDeviceWatch::Banner::paint (juce::Graphics& g)
{
    g.fillAll (bannerColour());
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawFittedText (text, getLocalBounds().reduced (10, 2), juce::Justification::centred, 1);
}

void AudioDeviceWatch::Banner::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

bool AudioDeviceWatch::devicePlays() const
{
    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

bool AudioDeviceWatch::chosenDeviceIsBack (const juce::XmlElement& chosen)
{
    const auto output = chosenName (chosen, false);
    const auto input = chosenName (chosen, true);
    if (output.isEmpty() && input.isEmpty())
        return false;
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != chosenType (chosen))
            continue;
        type->scanForDevices();
        return (output.isEmpty() || type->getDeviceNames (false).contains (output))
            && (input.isEmpty() || type->getDeviceNames (true).contains (input));
    }
    return false;
}

void AudioDeviceWatch::reopen (const juce::XmlElement* chosen)
{
    // A device whose server has gone cannot be opened again: a new one is made.
    devices.closeAudioDevice();
    // Without a choice to return to, whatever a system offers now will do.
    devices.initialise (channels.inputs, channels.outputs, chosen, chosen == nullptr);
}

void AudioDeviceWatch::timerCallback()
{
    showBanner (! devicePlays());
    const auto chosen = devices.createStateXml();
    // A device of the chosen system that plays is left alone, whatever its name;
    // one of another system (the framework's fallback at start) gives way to the
    // chosen one once that is back.
    if (devicePlays() && (chosen == nullptr || devices.getCurrentAudioDevice()->getTypeName() == chosenType (*chosen)))
    {
        ticksUntilRetry = 0;
        return;
    }
    if (--ticksUntilRetry > 0)
        return;
    ticksUntilRetry = ticksPerRetry;

    if (chosen != nullptr)
    {
        if (chosenDeviceIsBack (*chosen))
            reopen (chosen.get());
    }
    else if (! devicePlays())
    {
        for (auto* type : devices.getAvailableDeviceTypes())
            type->scanForDevices();
        reopen (nullptr);
    }
    showBanner (! devicePlays());
}

void AudioDeviceWatch::showBanner (bool shown)
{
    if (shown)
    {
        const auto chosen = devices.createStateXml();
        const auto system = chosen != nullptr ? chosenType (*chosen) : juce::String();
        banner.text = system.isNotEmpty()
                          ? "AUDIO FERMO: " + system + " non risponde. Riparte da solo appena torna (clic: impostazioni)"
                          : juce::String ("AUDIO FERMO: nessun dispositivo audio. Clic per sceglierne uno");
        auto area = window.getLocalBounds();
        if (auto* content = window.getContentComponent())
            area = content->getBounds();
        banner.setBounds (area.withHeight (bannerHeight));
        banner.toFront (false);
        banner.repaint();
    }
    banner.setVisible (shown);
}
