/*
 * Turns parameter values into the names and values shown at the knobs and into the read-out line.
 * Knobs 4 and 5 take both name and reading from the current machine, while the rest have fixed
 * names and mostly use their parameter's own text. The read-out reuses these texts for a recently
 * touched knob and otherwise falls back to the mix. The editor's methods at the end pass in its
 * processor and last touch.
 */
#include "editor/KnobText.h"

#include "editor/CalvetraEditor.h"

#include "processor/CalvetraProcessor.h"
#include "shared/DelayTime.h"
#include "shared/Divisions.h"
#include "shared/MachineNames.h"
#include "shared/MachineTables.h"

#include <algorithm>
#include <cmath>

namespace cv::knobtext
{
namespace
{
// ownText indexes kKnobIds with a knob number below numKnobs, so the two sizes must agree.
static_assert (kKnobIds.size() == numKnobs);

// Slots 4 and 5 are blank because knobName answers for them from the machine before it reaches
// this table.
constexpr const char* fixedNames[numKnobs] = { "TIME", "REPEATS", "MIX", "FILTER", "", "", "GRIT",
                                               "SPEED", "DEPTH", "SPREAD", "LOW CUT", "HIGH CUT", "IR MIX" };

// An unknown id reads as 0, so isOn then reports off.
float raw (const CalvetraProcessor& p, const char* id)
{
    if (auto* value = p.parameters().getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

bool isOn (const CalvetraProcessor& p, const char* id) { return raw (p, id) > 0.5f; }

// A 0..1 knob as a plain number: the float product 100 v, halves to even.
juce::String percentNumber (float v)
{
    const float scaled = 100.0f * v;
    return juce::String (cv::nearestInt (static_cast<double> (scaled)));
}

juce::String ownText (const CalvetraProcessor& p, int knob)
{
    if (auto* param = p.parameters().getParameter (kKnobIds[static_cast<size_t> (knob)]))
        return param->getCurrentValueAsText();
    return {};
}

// A P1 or P2 value as its machine's row says it reads.
juce::String reading (cv::KnobReading how, float v)
{
    switch (how)
    {
        case cv::KnobReading::dualRatio: return cv::dualRatioName (v);
        case cv::KnobReading::pattern: return cv::pattern (v).name;
        case cv::KnobReading::interval: return cv::iceName (v);
        case cv::KnobReading::seriesParallel:
            // Only the ends have words: 0.02 reads SERIE, 0.98 reads PARALLELO, and values
            // between, both limits included, show as a number.
            if (v < 0.03f) return "SERIE";
            if (v > 0.97f) return "PARALLELO";
            return percentNumber (v);
        case cv::KnobReading::filterType:
            // Each limit belongs to the range above it: 0.33f already reads PASSA-BANDA and 0.67f
            // PASSA-ALTO.
            if (v < 0.33f) return "PASSA-BASSO";
            if (v < 0.67f) return "PASSA-BANDA";
            return "PASSA-ALTO";
        case cv::KnobReading::percent: break;
    }
    return percentNumber (v);
}
} // namespace

int currentMachine (const CalvetraProcessor& p)
{
    return cv::machineIndex (raw (p, "mode"));
}

juce::String knobName (const CalvetraProcessor& p, int knob)
{
    if (knob == 4) return cv::param1Name (currentMachine (p));
    if (knob == 5) return cv::param2Name (currentMachine (p));
    if (knob < 0 || knob >= numKnobs) return {};
    return fixedNames[knob];
}

juce::String knobValue (const CalvetraProcessor& p, int knob)
{
    switch (knob)
    {
        case 0:
        {
            // Free time uses the processor's text; in sync the raw time picks a row of the
            // division table instead.
            if (! isOn (p, "sync"))
                return p.timeText();
            const auto& row = cv::division (cv::divisionIndex (raw (p, "time")));
            return juce::String (row.label) + "  " + row.name;
        }
        case 2:
            // With wet100 on, the mix value gives way to SEND, as in the read-out's fallback.
            return isOn (p, "wet100") ? juce::String ("SEND") : ownText (p, knob);
        case 4: return reading (cv::machineRow (currentMachine (p)).p1Reads, raw (p, "p1"));
        case 5: return reading (cv::machineRow (currentMachine (p)).p2Reads, raw (p, "p2"));
        default:
            if (knob < 0 || knob >= numKnobs)
                return {};
            return ownText (p, knob);
    }
}

juce::String readout (const CalvetraProcessor& p, int lastKnob, juce::uint32 lastTouchMs, juce::uint32 nowMs)
{
    // The subtraction is modulo 2^32: a touch at 4294967290 read at 10 is 16 ms old, not hugely
    // negative. A touch exactly 4000 ms old still counts.
    if (lastKnob >= 0 && lastKnob < numKnobs && nowMs - lastTouchMs <= touchHoldMs)
    {
        // Unlike the knob's own value, this uses timeText in sync too, not the division's label.
        if (lastKnob == 0)
            return "TIME " + p.timeText();
        return knobName (p, lastKnob) + " " + knobValue (p, lastKnob);
    }
    if (isOn (p, "wet100"))
        return "SEND";
    return "MIX " + knobValue (p, 2);
}
} // namespace cv::knobtext

juce::String CalvetraEditor::knobName (int knob) const { return cv::knobtext::knobName (processorRef, knob); }
juce::String CalvetraEditor::knobValue (int knob) const { return cv::knobtext::knobValue (processorRef, knob); }

juce::String CalvetraEditor::readout() const
{
    // lastKnobTouchMs has to come from this same counter, or the age computed from it means
    // nothing.
    return cv::knobtext::readout (processorRef, lastKnob, lastKnobTouchMs, juce::Time::getMillisecondCounter());
}
