/*
 * Turns plain parameter values into the short texts a host shows, without clamping or keeping
 * state. The readers in ParameterTyping.cpp mirror these formulas and limits, so a change here
 * needs its counterpart there.
 */
#include "processor/ParameterText.h"

#include "shared/DelayTime.h"
#include "shared/Divisions.h"

#include <cmath>

namespace cv::text
{
juce::String percent (float v)
{
    return juce::String (nearestInt (v * 100.0f)) + "%";
}

juce::String time (float v)
{
    const auto& d = division (divisionIndex (v));
    return juce::String (d.label) + " " + d.name + " / " + juce::String (nearestInt (freeTimeMs (v))) + " ms";
}

juce::String tilt (float v)
{
    const float d = std::abs (v - 0.5f);
    // At 0.3 the distance 0.2 gives "scuro 40"; amounts below 4 read "neutro".
    if (d < 0.02f)
        return "neutro";
    return juce::String (v < 0.5f ? "scuro " : "sottile ") + juce::String (nearestInt (d * 200.0f));
}

juce::String rate (float v)
{
    // Exponential from 0.05 Hz at 0 to 8 Hz at 1.
    return juce::String (0.05f * std::pow (160.0f, v), 2) + " Hz";
}

juce::String spread (float v)
{
    if (v < 0.02f)
        return "MONO";
    if (v <= 0.5f)
        return "STEREO " + juce::String (nearestInt (v * 200.0f)) + "%";
    return "PING-PONG " + juce::String (nearestInt ((v - 0.5f) * 200.0f)) + "%";
}

juce::String lowCut (float hz)
{
    if (hz <= 20.5f)
        return "OFF";
    return juce::String (nearestInt (hz)) + " Hz";
}

juce::String highCut (float hz)
{
    // From 19950 up, one decimal would round to "20.0 kHz".
    if (hz >= 19950.0f)
        return "OFF";
    return juce::String (hz / 1000.0f, 1) + " kHz";
}
} // namespace cv::text
