/*
 * Builds the processor's parameter list with identifiers, ranges, defaults and, for each float, a
 * function that shows the value as text paired with a reader for typed text. createLayout works
 * through small helpers that wrap the framework's parameter classes in TypedParameter, which takes
 * the reader, while the showing function travels in the attributes. Only the TIME reader needs the
 * processor, since its result depends on the sync switch and the host tempo.
 */
#include "processor/CalvetraProcessor.h"
#include "processor/ParameterText.h"
#include "processor/TypedParameter.h"
#include "shared/MachineNames.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using TextFn = juce::String (*) (float);
using Reader = std::function<std::optional<float> (const juce::String&)>;

// The callback's second argument, the host's maximum text length, is ignored, so a text may come
// out longer than asked.
juce::AudioParameterFloatAttributes withText (TextFn fn)
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction (
        [fn] (float v, int) { return fn (v); });
}

void addFloat (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> range, float def, TextFn fn, Reader read)
{
    layout.add (std::make_unique<TypedParameter<juce::AudioParameterFloat>> (
        std::move (read), juce::ParameterID { id, 1 }, name, range, def, withText (fn)));
}

juce::StringArray machineNames()
{
    juce::StringArray names;
    // Names must stay in index order: the choice's value is this index, and readMachine returns
    // the same one.
    for (int m = 0; m < cv::numMachines; ++m)
        names.add (cv::modeName (m));
    return names;
}

void addBool (Layout& layout, const char* id, const char* name, bool def)
{
    layout.add (std::make_unique<TypedParameter<juce::AudioParameterBool>> (
        cv::text::readSwitch, juce::ParameterID { id, 1 }, name, def));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout CalvetraProcessor::createLayout (const CalvetraProcessor& owner)
{
    Layout layout;
    const juce::NormalisableRange<float> unit { 0.0f, 1.0f };

    // A plain 0..1 knob with the percent text.
    auto plain = [&] (const char* id, const char* name, float def)
    {
        addFloat (layout, id, name, unit, def, cv::text::percent, cv::text::readPercent);
    };
    // Typed TIME text is read as the current NOTE/MS reading takes it; the
    // parameter lives inside the owner, so the reference outlives it.
    auto readTime = [&owner] (const juce::String& text)
    {
        // Looked up each time text is read, so a switch of "sync" or a new tempo counts at once.
        const bool sync = owner.apvts.getRawParameterValue ("sync")->load() > 0.5f;
        return cv::text::readTime (text, { sync, owner.hostBpm.load() });
    };

    layout.add (std::make_unique<TypedParameter<juce::AudioParameterChoice>> (
        cv::text::readMachine, juce::ParameterID { "mode", 1 }, "Machine", machineNames(), cv::defaultMachine));
    // The default is 11/19 as a float, on the 1/19 spacing that insideDivision assumes.
    addFloat (layout, "time", "Time", unit, 0.578947365f, cv::text::time, readTime);
    // The top of 1.1 shows as "110%", and typing 110 reads back to it.
    addFloat (layout, "repeats", "Repeats", { 0.0f, 1.1f }, 0.35f, cv::text::percent, cv::text::readPercent);
    plain ("mix", "Mix", 0.35f);
    addFloat (layout, "filter", "Filter", unit, 0.5f, cv::text::tilt, cv::text::readTilt);
    plain ("grit", "Grit", 0.1f);
    addFloat (layout, "speed", "Speed", unit, 0.3f, cv::text::rate, cv::text::readRate);
    plain ("depth", "Depth", 0.2f);
    plain ("p1", "Param 1", 0.5f);
    plain ("p2", "Param 2", 0.5f);
    addBool (layout, "on", "On", true);
    addBool (layout, "infinite", "Infinite", false);
    addBool (layout, "sync", "Sync", true);
    addBool (layout, "wet100", "Send (solo effetto)", false);
    // 0.5 shows "STEREO 100%"; ping-pong begins just above it.
    addFloat (layout, "spread", "Spread", unit, 0.5f, cv::text::spread, cv::text::readSpread);
    // Skews put 150 Hz and 5 kHz at mid-travel.
    addFloat (layout, "lowcut", "Low Cut", { 20.0f, 1000.0f, 0.0f, 0.34313908f }, 20.0f, cv::text::lowCut, cv::text::readLowCut);
    // Both cuts default to the end of their range where the text is "OFF".
    addFloat (layout, "hicut", "High Cut", { 1000.0f, 20000.0f, 0.0f, 0.44485423f }, 20000.0f, cv::text::highCut, cv::text::readHighCut);
    plain ("irmix", "IR Mix", 0.0f);
    return layout;
}
