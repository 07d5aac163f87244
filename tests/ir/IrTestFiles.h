#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <functional>
#include <memory>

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

// Overwrites four little-endian bytes right after the first occurrence of tag.
inline bool patchWavField (const juce::File& file, const char* tag, int offsetAfterTag, juce::uint32 value)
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
        if (at + 4 > size)
            return false;
        for (int b = 0; b < 4; ++b)
            data[at + b] = static_cast<char> ((value >> (8 * b)) & 0xffu);
        return file.replaceWithData (bytes.getData(), bytes.getSize());
    }
    return false;
}
} // namespace irtest
