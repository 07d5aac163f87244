/*
 * Loads a whole audio file into memory as floats, cut, mapped to the wanted channels and
 * resampled, and writes a buffer out as WAV. Reading goes through fixed steps: open, check the
 * format, settle the length, decode every file channel at the file's own rate, then fill each
 * output channel from one of them. Writing hands writeOutput a callback that encodes into whatever
 * stream it is given. Both report failure through the return value and an error text.
 */
#include "AudioFiles.h"

#include "OutputFiles.h"

#include "files/RegularFile.h"

#include <cmath>

namespace render
{
namespace
{
constexpr double longestInputSeconds = 3600.0;
}

std::optional<LoadedAudio> readAudioFile (const juce::File& file, std::optional<int> channels,
                                          std::optional<double> seconds, std::optional<double> targetRate,
                                          juce::String& error)
{
    const auto what = "cannot read input " + file.getFullPathName();
    if (! file.existsAsFile())
    {
        error = what + ": no such file";
        return std::nullopt;
    }
    // A FIFO or a device would block or never end; the readers seek besides.
    auto stream = cv::openRegularFile (file);
    if (stream == nullptr)
    {
        error = what + ": not a regular file";
        return std::nullopt;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
    {
        error = what + ": not an audio file in a format this host reads (" + formats.getWildcardForAllFormats() + ")";
        return std::nullopt;
    }
    const double fileRate = reader->sampleRate;
    const int fileChannels = static_cast<int> (reader->numChannels);
    // Later steps rely on this: the rate is a divisor, and with no channels the source index below
    // would be -1.
    if (fileRate < 1000.0 || fileRate > 768000.0 || fileChannels < 1)
    {
        error = what + ": unusable sample rate or channel count";
        return std::nullopt;
    }

    double lengthSeconds = static_cast<double> (reader->lengthInSamples) / fileRate;
    // The cut comes before the limit, so a two-hour file is accepted with 60 seconds asked for. A
    // file shorter than asked keeps its own length.
    if (seconds)
        lengthSeconds = std::min (lengthSeconds, *seconds);
    if (lengthSeconds > longestInputSeconds)
    {
        error = what + ": longer than an hour; give --seconds";
        return std::nullopt;
    }

    const int length = static_cast<int> (std::llround (lengthSeconds * fileRate));
    const int width = channels.value_or (std::min (2, fileChannels));
    juce::AudioBuffer<float> raw (fileChannels, length);
    raw.clear();
    // An empty file skips the read and gives an empty buffer, not an error.
    if (length > 0 && ! reader->read (&raw, 0, length, 0, true, true))
    {
        error = what + ": the file ends early or is damaged";
        return std::nullopt;
    }

    LoadedAudio loaded;
    loaded.sampleRate = targetRate.value_or (fileRate);
    const double ratio = fileRate / loaded.sampleRate; // input samples per output sample
    // Rounded up so a last partial sample is kept: 5 samples from 96000 to 48000 Hz have ratio 2
    // and give 3. A target rate has to be above zero, since it divides.
    const int outLength = static_cast<int> (std::ceil (length / ratio));
    loaded.audio.setSize (width, outLength);
    loaded.audio.clear();

    for (int c = 0; c < width; ++c)
    {
        // Channels past the file's last repeat it, so mono fills both sides of a stereo result. A
        // six-channel file read as two keeps its first two.
        const int from = std::min (c, fileChannels - 1);
        if (ratio == 1.0)
        {
            loaded.audio.copyFrom (c, 0, raw, from, 0, length);
            continue;
        }
        // Padding: the interpolator looks a few samples past the last one it outputs.
        std::vector<float> padded (static_cast<size_t> (length) + 16, 0.0f);
        std::copy (raw.getReadPointer (from), raw.getReadPointer (from) + length, padded.begin());
        // The interpolator carries past samples along, so each channel gets a fresh one.
        juce::WindowedSincInterpolator interpolator;
        interpolator.process (ratio, padded.data(), loaded.audio.getWritePointer (c), outLength);
    }
    return loaded;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
               juce::String& error)
{
    return writeOutput (file, [&] (std::unique_ptr<juce::OutputStream> stream, juce::String& why) {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));
        // Until a writer exists the unique_ptr still owns the stream, so it is freed on this path.
        if (writer == nullptr)
        {
            why = "no WAV writer for " + juce::String (bits) + "-bit audio at " + juce::String (sampleRate) + " Hz";
            return false;
        }
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush())
        {
            why = "write failed (disk full?)";
            return false;
        }
        return true;
    }, error);
}
} // namespace render
