/*
 * Derives the whole musical position from one sample count, so time, beats and bars cannot drift
 * apart between blocks.
 */
#include "RenderPlayHead.h"

#include <cmath>

namespace render
{
RenderPlayHead::RenderPlayHead (double sampleRate, double bpm) : rate (sampleRate), tempo (bpm) {}

juce::Optional<juce::AudioPlayHead::PositionInfo> RenderPlayHead::getPosition() const
{
    PositionInfo info;
    const double seconds = static_cast<double> (position) / rate;
    const double quarters = seconds * tempo / 60.0;
    info.setIsPlaying (true);
    info.setBpm (tempo);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setTimeInSamples (position);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (quarters);
    // Bars are four quarters long: 120000 samples at 48000 Hz and 120 BPM give 2.5 s, 5 quarters,
    // a bar start of 4 and a bar count of 1.
    info.setPpqPositionOfLastBarStart (std::floor (quarters / 4.0) * 4.0);
    info.setBarCount (static_cast<std::int64_t> (std::floor (quarters / 4.0)));
    return info;
}
} // namespace render
