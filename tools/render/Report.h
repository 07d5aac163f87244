#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <iosfwd>

namespace render
{
// Name, version, category, vendor and format, then "index<TAB>name<TAB>text"
// for every parameter the host sees, in host order.
void printInfo (std::ostream& out, juce::AudioPluginInstance& plugin);

// Peak and RMS per channel, then the render speed as a multiple of real time.
void printLevels (std::ostream& out, const juce::AudioBuffer<float>& audio, double sampleRate,
                  double processSeconds, juce::int64 nonFiniteSamples);

// A one-line bar on stderr, redrawn at most ten times a second; silent unless
// stderr is a terminal and the render is long enough to wait for.
class ProgressBar
{
public:
    explicit ProgressBar (double audioSeconds);
    ~ProgressBar();

    void update (double fraction);
    void finish();

private:
    bool shown;
    double lastDrawMs = 0.0;
    bool drawn = false;
};
} // namespace render
