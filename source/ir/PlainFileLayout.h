#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// Where the sound of a WAV (RIFF or RF64) or AIFF (AIFF or AIFC) file lies,
// found by walking its chunks without trusting the sizes that streaming or
// careless writers leave: outer sizes are ignored; a data size that is a
// placeholder (0 with samples after it, all ones, beyond the end; or an RF64
// size table left at 0) stands for "up to the end"; chunks may come in any
// order; a chunk of odd size whose pad byte is missing is stepped over all
// the same. From that the file's "seekable twin" is built: the same format
// chunk, then exactly the frames the file holds, in the form every reader
// takes. Loading thread only.
namespace cv
{
enum class PlainKind { wav, aiff };

struct PlainLayout
{
    // The twin's bytes up to its first frame: the outer header, the format
    // chunk as the file has it (AIFF: its frame count set to `frames`), and
    // the header of the data chunk.
    juce::MemoryBlock header;
    juce::int64 dataStart = 0; // byte offset of the first frame in the file
    juce::int64 frames = 0;    // whole frames present, no more than the header promises
    juce::int64 bytesPerFrame = 0;
    // A WAV format tag of an Ogg-Vorbis stream: the data chunk holds an Ogg
    // stream of dataBytes bytes from dataStart; header and frames are unused.
    bool oggInside = false;
    juce::int64 dataBytes = 0;
    // Frames the header promised (0 when its size is a placeholder).
    juce::int64 promised = 0;
};

// The layout of the file in `in`, or nothing when it has no format chunk or
// no data chunk, or its format gives no frame size.
std::optional<PlainLayout> findPlainLayout (juce::InputStream& in, PlainKind kind);

// A stream that reads as the twin: layout.header, then layout.frames frames
// from layout.dataStart of source. Owns source.
std::unique_ptr<juce::InputStream> makeTwinStream (std::unique_ptr<juce::InputStream> source, const PlainLayout& layout);
} // namespace cv
