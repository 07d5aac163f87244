#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// Audio files written by the tests, in a folder of their own under the test
// process's home.
namespace irtest
{
inline juce::File scratchFolder()
{
    auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("ir-test-files");
    dir.createDirectory();
    return dir;
}

// channels x frames of content (channel, frame) -> sample.
inline juce::AudioBuffer<float> makeContent (int channels, int frames, const std::function<float (int, int)>& sample)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < frames; ++k)
            b.setSample (c, k, sample (c, k));
    return b;
}

// Writes the buffer with the given format (32 bits: float samples, exact).
inline bool writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& content,
                        double rate, int bits = 32, int quality = 0)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, static_cast<unsigned> (content.getNumChannels()), bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return content.getNumSamples() == 0 || writer->writeFromAudioSampleBuffer (content, 0, content.getNumSamples());
}

inline juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& content, double rate, int bits = 32)
{
    juce::WavAudioFormat wav;
    auto file = scratchFolder().getChildFile (name);
    writeAudio (wav, file, content, rate, bits);
    return file;
}

// Overwrites `width` bytes (little-endian, or big-endian for AIFF fields) at
// offsetAfterTag bytes after the end of the first occurrence of tag.
inline bool patchField (const juce::File& file, const char* tag, int offsetAfterTag, juce::uint32 value,
                        int width = 4, bool bigEndian = false)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    auto* data = static_cast<char*> (bytes.getData());
    const auto size = static_cast<int> (bytes.getSize());
    for (int i = 0; i + 4 <= size; ++i)
    {
        if (std::memcmp (data + i, tag, 4) != 0)
            continue;
        const int at = i + 4 + offsetAfterTag;
        if (at + width > size)
            return false;
        for (int b = 0; b < width; ++b)
        {
            const int shift = 8 * (bigEndian ? width - 1 - b : b);
            data[at + b] = static_cast<char> ((value >> shift) & 0xffu);
        }
        return file.replaceWithData (bytes.getData(), bytes.getSize());
    }
    return false;
}

inline bool patchWavField (const juce::File& file, const char* tag, int offsetAfterTag, juce::uint32 value)
{
    return patchField (file, tag, offsetAfterTag, value);
}

// Keeps the first `bytes` bytes of the file.
inline bool cutAt (const juce::File& file, size_t bytes)
{
    juce::MemoryBlock content;
    return file.loadFileAsData (content) && bytes <= content.getSize() && file.replaceWithData (content.getData(), bytes);
}

// Offset of the first audio frame of a FLAC file: after "fLaC" and the
// metadata blocks (a header of one flag-and-type byte and a 24-bit length each).
inline size_t firstFlacFrame (const juce::File& file)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    const auto* b = static_cast<const unsigned char*> (content.getData());
    size_t pos = 4;
    while (pos + 4 <= content.getSize())
    {
        const bool last = (b[pos] & 0x80u) != 0;
        pos += 4 + ((size_t) b[pos + 1] << 16 | (size_t) b[pos + 2] << 8 | (size_t) b[pos + 3]);
        if (last)
            break;
    }
    return pos;
}

// Where the bytes after the first occurrence of tag and its 4-byte size begin
// (the frames, for "data"), or 0 when there is no such tag.
inline size_t afterChunkHeader (const juce::File& file, const char* tag)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    const auto* b = static_cast<const char*> (content.getData());
    for (size_t i = 0; i + 8 <= content.getSize(); ++i)
        if (std::memcmp (b + i, tag, 4) == 0)
            return i + 8;
    return 0;
}

// Files as hostile or streaming writers leave them, byte by byte: the sizes in
// their headers are whatever the caller says, the samples are 16-bit PCM,
// interleaved.
inline juce::MemoryBlock wavBytes (juce::uint16 channels, juce::uint32 rate, const std::vector<juce::int16>& samples,
                                   juce::uint32 riffSize, juce::uint32 dataSize)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (riffSize));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (static_cast<short> (channels));
    out.writeInt (static_cast<int> (rate));
    out.writeInt (static_cast<int> (rate * channels * 2u));
    out.writeShort (static_cast<short> (channels * 2u));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataSize));
    for (auto x : samples)
        out.writeShort (x);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock aiffBytes (juce::uint16 channels, juce::uint32 rate, const std::vector<juce::int16>& samples,
                                    juce::uint32 formSize, juce::uint32 commFrames, juce::uint32 ssndSize)
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (static_cast<int> (formSize));
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian (static_cast<short> (channels));
    out.writeIntBigEndian (static_cast<int> (commFrames));
    out.writeShortBigEndian (16);
    // The rate as an 80-bit extended float: exponent, then the mantissa with its top bit set.
    int exponent = 0;
    while ((rate >> (exponent + 1)) != 0)
        ++exponent;
    out.writeShortBigEndian (static_cast<short> (16383 + exponent));
    out.writeInt64BigEndian (static_cast<juce::int64> (static_cast<juce::uint64> (rate) << (63 - exponent)));
    out.write ("SSND", 4);
    out.writeIntBigEndian (static_cast<int> (ssndSize));
    out.writeIntBigEndian (0); // offset
    out.writeIntBigEndian (0); // block size
    for (auto x : samples)
        out.writeShortBigEndian (x);
    return out.getMemoryBlock();
}

// n frames of a decaying stereo (or mono) tone, 16-bit.
inline std::vector<juce::int16> toneFrames (int channels, int n)
{
    std::vector<juce::int16> v;
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < channels; ++c)
            v.push_back (static_cast<juce::int16> (12000.0 * std::exp (-0.004 * k) * std::sin (0.07 * k * (c + 1)) + (k == 0 ? 8000 : 0)));
    return v;
}

// A named pipe, or a link to target, at name in the scratch folder.
inline juce::File makePipe (const juce::String& name)
{
    auto file = scratchFolder().getChildFile (name);
    file.deleteFile();
    ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
    return file;
}

inline juce::File makeLink (const juce::String& name, const char* target)
{
    auto file = scratchFolder().getChildFile (name);
    file.deleteFile();
    ::symlink (target, file.getFullPathName().toRawUTF8());
    return file;
}

inline juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto file = scratchFolder().getChildFile (name);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace irtest
