#include "editor/CalvetraEditor.h"

#include "editor/DisplayText.h"
#include "editor/KnobText.h"
#include "processor/CalvetraProcessor.h"

namespace
{
constexpr float mixAlphaInSend = 0.35f;   // MIX has no effect in SEND: shown dimmed

bool isOn (const CalvetraProcessor& p, const char* id)
{
    if (auto* value = p.parameters().getRawParameterValue (id))
        return value->load() > 0.5f;
    return false;
}

void light (juce::Button& b, bool lit)
{
    b.setToggleState (lit, juce::dontSendNotification);
}
} // namespace

// Every 50 ms, and once from the constructor before the first paint: the lit
// states follow the parameters (the editor never listens to them), and the
// whole window repaints only when the painted texts would change.
void CalvetraEditor::timerCallback()
{
    const auto& p = processorRef;

    // The machine the engine plays lights its button.
    const int machine = cv::knobtext::currentMachine (p);
    for (size_t i = 0; i < modeButtons.size(); ++i)
        light (modeButtons[i], static_cast<int> (i) == machine);

    const bool sync = isOn (p, "sync");
    light (noteButton, sync);
    light (msButton, ! sync);
    light (onButton, isOn (p, "on"));
    light (infiniteButton, isOn (p, "infinite"));
    const bool send = isOn (p, "wet100");
    light (sendButton, send);
    light (insertButton, ! send);

    knobs[2].setAlpha (send ? mixAlphaInSend : 1.0f);

    const float delayMs = p.currentDelayMs();
    light (tapButton, cv::display::tapLit (juce::Time::getMillisecondCounter(), delayMs));

    auto key = cv::display::displayKey (processorRef, processorRef.currentSoundName(), readout());
    if (key != lastDisplayKey)
    {
        lastDisplayKey = std::move (key);
        repaint();
    }
}
