#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Reading an Ogg-Vorbis stream as a response. A stream may be a chain of
// streams ("cat a.ogg b.ogg"), each with its own channel count and rate; the
// framework's reader takes the first one's count for all of them and copies
// that many channels out of a shorter one. Here every decoded part is checked
// against the first: the response is the run of parts from the start that
// have its channel count and rate, and reading stops at the first that
// differs. Loading thread only.
namespace cv
{
// A reader of the Ogg-Vorbis stream that lies in the given bytes of source
// (the whole file, or the data chunk of a WAV file that wraps one). The reader
// owns source; nothing (and source deleted) when no Vorbis stream opens there.
std::unique_ptr<juce::AudioFormatReader> openOggVorbisResponse (std::unique_ptr<juce::InputStream> source,
                                                                juce::int64 start, juce::int64 length);
} // namespace cv
