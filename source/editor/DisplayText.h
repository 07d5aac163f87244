#pragma once
#include <juce_core/juce_core.h>

class CalvetraProcessor;

// The texts the painted panel shows, composed apart from the drawing so they
// can be checked without a screen. Message thread.
namespace cv::display
{
// A delay in milliseconds: "500 ms" below one second, else "1.25 s".
juce::String delayText (float ms);
// A tempo: "120 BPM".
juce::String tempoText (double bpm);

struct Texts
{
    juce::String soundName;     // left of the display line: the sound, or "QV-CALVETRA"
    juce::String status;        // machine, delay, tempo in NOTE, BYPASS, INF
    juce::String readout;       // right end of the display line
    juce::String soundSection;  // title of the middle section: "SUONO  -  DTAPE"
    juce::String timeLine;      // under TIME: delay, and "  a 120 BPM" in NOTE
    juce::String irLine;        // under SCEGLI IR: "IR: " and the response's name
};

// currentSound is the name of the sound in use ("" for none); readout is the
// editor's read-out text. Copies the response name under the loader's lock only.
Texts compose (const CalvetraProcessor&, const juce::String& currentSound, const juce::String& readout);
// TAP blinks with the echo: lit for the first 40 % of each delay period, at most
// 90 ms; the period is never taken below 20 ms. nowMs is the millisecond counter.
bool tapLit (juce::uint32 nowMs, float delayMs);

// Everything the painted panel shows that can change without a child component
// repainting itself: every parameter at four decimals, the sound, the read-out,
// the IR name, the delay at 0.1 ms and the tempo. Equal keys mean equal pictures.
juce::String displayKey (CalvetraProcessor&, const juce::String& currentSound, const juce::String& readout);
} // namespace cv::display
