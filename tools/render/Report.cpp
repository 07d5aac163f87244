/*
 * Prints what the tool tells its user: plug-in details, levels and a progress bar. The two print
 * functions write to the stream the caller picks, since stdout may be carrying the audio itself,
 * while ProgressBar draws on stderr. Call finish() before printing a report, so that the bar is
 * wiped from the terminal line first.
 */
#include "Report.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace render
{
namespace
{
// Takes a linear gain where 1.0 is full scale: 0.5 gives -6.02 dBFS. Zero is caught first because
// its logarithm is not finite.
juce::String decibels (double gain)
{
    if (gain <= 0.0)
        return "-inf dBFS";
    return juce::String (20.0 * std::log10 (gain), 2) + " dBFS";
}

juce::String channelName (int channel, int count)
{
    if (count == 2)
        return channel == 0 ? "L" : "R";
    return juce::String (channel + 1);
}
} // namespace

void printInfo (std::ostream& out, juce::AudioPluginInstance& plugin)
{
    const auto d = plugin.getPluginDescription();
    out << "Name: " << d.name << "\n"
        << "Version: " << d.version << "\n"
        << "Category: " << d.category << "\n"
        << "Vendor: " << d.manufacturerName << "\n"
        << "Format: " << d.pluginFormatName << "\n";

    const auto& params = plugin.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = params[i];
        out << i << "\t" << p->getName (1024) << "\t" << p->getText (p->getValue(), 1024) << "\n";
    }
    out.flush();
}

void printLevels (std::ostream& out, const juce::AudioBuffer<float>& audio, double sampleRate,
                  double processSeconds, juce::int64 nonFiniteSamples)
{
    const int n = audio.getNumSamples();
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        // An empty render has no range to measure and is reported as silence.
        const double peak = n > 0 ? static_cast<double> (audio.getMagnitude (c, 0, n)) : 0.0;
        const double rms = n > 0 ? static_cast<double> (audio.getRMSLevel (c, 0, n)) : 0.0;
        out << "channel " << channelName (c, audio.getNumChannels())
            << ": peak " << juce::String (peak, 6) << " (" << decibels (peak) << ")"
            << ", RMS " << juce::String (rms, 6) << " (" << decibels (rms) << ")\n";
    }
    if (nonFiniteSamples > 0)
        out << "warning: " << nonFiniteSamples << " non-finite samples from the plug-in, written as 0\n";

    const double audioSeconds = n / sampleRate;
    out << "rendered " << juce::String (audioSeconds, 2) << " s in " << juce::String (processSeconds, 3) << " s";
    // Guards the division; 10 s of audio processed in 0.5 s prints as 20.0x.
    if (processSeconds > 0.0)
        out << " (" << juce::String (audioSeconds / processSeconds, 1) << "x real time)";
    out << "\n";
    out.flush();
}

ProgressBar::ProgressBar (double audioSeconds)
    : shown (audioSeconds >= 5.0 && isatty (STDERR_FILENO) != 0)
{
}

// Wipes the bar if the render is left early. After an explicit finish() this does nothing, as
// drawn is false by then.
ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update (double fraction)
{
    if (! shown)
        return;
    const double now = juce::Time::getMillisecondCounterHiRes();
    // The first call draws at once and a fraction of 1 is drawn whatever the time, so the bar does
    // not stop short of 100%.
    if (drawn && now - lastDrawMs < 100.0 && fraction < 1.0)
        return;
    lastDrawMs = now;
    drawn = true;

    // The whole line comes to 57 characters, which the 60 spaces in finish() cover; a wider bar
    // needs more spaces there.
    constexpr int width = 40; // characters
    const int filled = juce::jlimit (0, width, static_cast<int> (fraction * width));
    std::string bar (static_cast<size_t> (filled), '#');
    bar.append (static_cast<size_t> (width - filled), '-');
    // The carriage return with no newline makes each drawing overwrite the last one.
    std::fprintf (stderr, "\rrendering [%s] %3d%%", bar.c_str(), juce::jlimit (0, 100, static_cast<int> (fraction * 100.0)));
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    if (shown && drawn)
    {
        // Clear the bar so the report starts on a clean line.
        std::fprintf (stderr, "\r%60s\r", "");
        std::fflush (stderr);
    }
    drawn = false;
}
} // namespace render
