#include "ir/IrPreparation.h"

#include "ir/BuiltinIr.h"

#include <cmath>
#include <memory>

namespace cv
{
namespace
{
// A file stream that notices when a read delivers fewer bytes than asked for
// while it is armed. PCM readers fill missing data with silence and still
// report success, so a header that promises more samples than the file holds
// would otherwise pass as a valid (partly silent) response.
class WatchedFileStream final : public juce::InputStream
{
public:
    WatchedFileStream (const juce::File& file, bool& shortReadFlag) : source (file), shortRead (shortReadFlag) {}

    bool openedOk() const { return source.openedOk(); }
    void arm() { armed = true; }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 pos) override { return source.setPosition (pos); }

    int read (void* dest, int numBytes) override
    {
        const int got = source.read (dest, numBytes);
        if (armed && got < numBytes)
            shortRead = true;
        return got;
    }

private:
    juce::FileInputStream source;
    bool& shortRead;
    bool armed = false;
};

// Formats whose readers read fixed-size frames straight from the file: for
// them a short read means missing samples. Compressed decoders read ahead in
// chunks and meet the end of the file in normal use.
bool readsPlainFrames (juce::AudioFormat& format, const juce::AudioFormatReader& reader)
{
    const bool pcmFormat = dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr
                           || dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr;
    // A WAV file can wrap Ogg-Vorbis data, read by the Ogg decoder.
    return pcmFormat && reader.getFormatName() == format.getFormatName();
}

bool plausible (const juce::AudioFormatReader& reader)
{
    return std::isfinite (reader.sampleRate) && reader.sampleRate >= kMinIrFileRate
           && reader.sampleRate <= kMaxIrFileRate && reader.numChannels >= 1 && reader.lengthInSamples >= 0;
}

void zeroNonFinite (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int k = 0; k < buffer.getNumSamples(); ++k)
            if (! std::isfinite (x[k]))
                x[k] = 0.0f;
    }
}
} // namespace

PreparedIr prepareBuiltinIr (int n)
{
    const auto ir = makeBuiltinIr (n);
    const auto length = static_cast<int> (ir.left.size());
    PreparedIr out { juce::AudioBuffer<float> (2, length), kBuiltinIrRate };
    out.buffer.copyFrom (0, 0, ir.left.data(), length);
    out.buffer.copyFrom (1, 0, ir.right.data(), length);
    return out;
}

std::optional<PreparedIr> readIrFile (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    // Declared before the reader, which owns the stream that writes it.
    bool shortRead = false;
    WatchedFileStream* stream = nullptr;
    juce::AudioFormat* format = nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader;

    // The formats in registration order, as the format manager would try them.
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        auto* candidate = formats.getKnownFormat (i);
        if (! candidate->canHandleFile (file))
            continue;
        auto watched = std::make_unique<WatchedFileStream> (file, shortRead);
        if (! watched->openedOk())
            continue;
        auto* raw = watched.get();
        // The format deletes the stream when it cannot read it.
        reader.reset (candidate->createReaderFor (watched.release(), true));
        if (reader != nullptr)
        {
            stream = raw;
            format = candidate;
        }
    }

    if (reader == nullptr || ! plausible (*reader))
        return std::nullopt;

    const auto limit = static_cast<juce::int64> (reader->sampleRate * kMaxIrFileSeconds);
    const auto len = static_cast<int> (juce::jmin (reader->lengthInSamples, limit));
    const auto fileChannels = static_cast<int> (reader->numChannels);

    juce::AudioBuffer<float> tmp (juce::jmin (fileChannels, 4), len);
    tmp.clear();
    if (readsPlainFrames (*format, *reader))
    {
        // A header promising more frames than the whole file could hold is a short
        // read known in advance: refuse it without reading (and zero-filling) up to
        // six seconds of every promised channel.
        const auto bytesPerFrame = static_cast<juce::int64> (reader->numChannels) * juce::jmax (1, static_cast<int> (reader->bitsPerSample) / 8);
        if (static_cast<juce::int64> (len) * bytesPerFrame > stream->getTotalLength())
            return std::nullopt;
        stream->arm();
    }
    if (! reader->read (&tmp, 0, len, 0, true, true) || shortRead)
        return std::nullopt;
    zeroNonFinite (tmp);

    // Right repeats: the fourth channel of a surround-style file, the second
    // of a stereo or three-channel one, the only one of a mono file.
    const int rightSource = fileChannels >= 4 ? 3 : (fileChannels >= 2 ? 1 : 0);
    PreparedIr out { juce::AudioBuffer<float> (2, juce::jmax (len, 1)), reader->sampleRate };
    out.buffer.clear();
    if (len > 0)
    {
        out.buffer.copyFrom (0, 0, tmp, 0, 0, len);
        out.buffer.copyFrom (1, 0, tmp, rightSource, 0, len);
        fadeOutEnd (out.buffer);
    }
    return out;
}

void fadeOutEnd (juce::AudioBuffer<float>& buffer)
{
    const int len = buffer.getNumSamples();
    int fadeLength = len / 20;
    if (fadeLength < 33)
        fadeLength = 32;
    // Shorter than 32 samples: the fade spans the whole response, so a single
    // sample stays as it is and nothing is written before the buffer.
    fadeLength = juce::jmin (fadeLength, len);
    if (fadeLength <= 0)
        return;

    // The gain comes from the index, not from subtracting a float step: over
    // tens of thousands of samples the running sum drifts below zero and would
    // flip the polarity of the last samples.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch, len - fadeLength);
        for (int k = 0; k < fadeLength; ++k)
            x[k] *= static_cast<float> (1.0 - static_cast<double> (k) / static_cast<double> (fadeLength));
    }
}

void normaliseEnergy (juce::AudioBuffer<float>& buffer)
{
    double loudest = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        double energy = 0.0;
        for (int k = 0; k < buffer.getNumSamples(); ++k)
            energy += static_cast<double> (x[k]) * static_cast<double> (x[k]);
        loudest = juce::jmax (loudest, energy);
    }
    if (loudest > 1e-12)
        buffer.applyGain (static_cast<float> (1.0 / std::sqrt (loudest)));
}
} // namespace cv
