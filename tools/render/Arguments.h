#pragma once
#include <juce_core/juce_core.h>

#include <optional>

namespace render
{
// Everything the command line asks for, checked for range but not yet for
// existence of files or the plug-in.
struct Options
{
    juce::String plugin;                  // bundle path or LV2 URI; empty = the default VST3
    bool info = false;
    juce::String valuesOf;                // --values NAME: the texts a stepped parameter takes
    bool help = false;

    juce::String inputFile;               // --in
    juce::String signal;                  // --signal
    juce::String outputFile;              // --out
    int bits = 32;                        // 32 = float WAV, 24 or 16 = integer PCM

    std::optional<double> seconds;        // source length, s; default: the file's or the signal's
    std::optional<double> sampleRate;     // Hz; default: the file's, else 48000
    int blockSize = 512;                  // samples per processBlock
    std::optional<int> channels;          // 1 or 2; default: the file's (at most 2), else 2
    double bpm = 120.0;                   // reported through the play head
    std::optional<double> tail;           // s after the source; default: the plug-in's tail
    double settle = 3.0;                  // s of message loop before rendering

    juce::StringArray settings;           // --set NAME=VALUE, in order
    juce::String stateFile;               // --state
    juce::String saveStateFile;           // --save-state

    bool rendering() const { return outputFile.isNotEmpty() || inputFile.isNotEmpty() || signal.isNotEmpty(); }
};

// Parses argv. On a mistake returns nothing and puts a one-line reason in error.
std::optional<Options> parseArguments (const juce::StringArray& args, juce::String& error);

juce::String usageText();
} // namespace render
