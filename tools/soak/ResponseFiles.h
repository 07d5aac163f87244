#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace soak
{
// Writes a handful of impulse-response files into folder and returns their
// paths: WAV, AIFF and FLAC at 44.1, 48 and 96 kHz with one, two and four
// channels, a float WAV holding NaN and infinities, a WAV cut short after its
// header, and a path where no file exists.
juce::StringArray writeResponseFiles (const juce::File& folder);
} // namespace soak
