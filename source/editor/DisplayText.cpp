/*
 * Turns the processor's parameters, delay, tempo and IR name into the strings paint() draws, and
 * into a key that the editor's timer compares with the last one to decide on a repaint. Nothing is
 * kept between calls. A new source of text in compose() needs its place in displayKey() too, or
 * the panel would go stale.
 */
#include "editor/DisplayText.h"

#include "editor/KnobText.h"
#include "processor/CalvetraProcessor.h"
#include "shared/DelayTime.h"
#include "shared/MachineNames.h"

#include <cmath>

namespace cv::display
{
namespace
{
bool isOn (const CalvetraProcessor& p, const char* id)
{
    if (auto* value = p.parameters().getRawParameterValue (id))
        return value->load() > 0.5f;
    return false;
}
} // namespace

juce::String delayText (float ms)
{
    if (ms < 1000.0f)
        return juce::String (cv::nearestInt (static_cast<double> (ms))) + " ms";
    return juce::String (ms / 1000.0f, 2) + " s";
}

juce::String tempoText (double bpm)
{
    return juce::String (cv::nearestInt (bpm)) + " BPM";
}

bool tapLit (juce::uint32 nowMs, float delayMs)
{
    // The 20 ms floor also keeps fmod from dividing by zero. The phase counts from the counter's
    // zero, not from a tap: with a 500 ms delay, 1040 gives phase 40, lit, and 1100 gives 100,
    // dark, because 40 % would be 200 but the cap is 90.
    const double period = juce::jmax (static_cast<double> (delayMs), 20.0);
    const double phase = std::fmod (static_cast<double> (nowMs), period);
    return phase < juce::jmin (0.4 * period, 90.0);
}

juce::String displayKey (CalvetraProcessor& p, const juce::String& currentSound, const juce::String& readout)
{
    juce::String key;
    key.preallocateBytes (512);
    // The ';' keeps neighbouring values from running together into an equal key.
    for (auto* param : p.getParameters())
        key << juce::String (param->getValue(), 4) << ';';

    const auto irName = p.irLoader.name();
    key << currentSound << '|' << readout << '|' << irName << '|'
        << juce::String (p.currentDelayMs(), 1) << '|' << juce::roundToInt (p.hostTempo());
    return key;
}

Texts compose (const CalvetraProcessor& p, const juce::String& currentSound, const juce::String& readout)
{
    const juce::String machine = cv::modeName (cv::knobtext::currentMachine (p));
    const juce::String delay = delayText (p.currentDelayMs());
    const juce::String tempo = tempoText (p.hostTempo());
    const bool sync = isOn (p, "sync");

    const auto irName = p.irLoader.name();

    Texts t;
    t.soundName = currentSound.isEmpty() ? juce::String ("QV-CALVETRA") : currentSound.toUpperCase();

    t.status = machine + "   " + delay;
    if (sync)
        t.status << "   " << tempo;
    if (! isOn (p, "on"))
        t.status << "   BYPASS";
    if (isOn (p, "infinite"))
        t.status << "   INF";

    t.readout = readout;
    t.soundSection = "SUONO  -  " + machine;
    t.timeLine = sync ? delay + "  a " + tempo : delay;
    t.irLine = "IR: " + irName;
    return t;
}
} // namespace cv::display
