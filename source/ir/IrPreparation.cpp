#include "ir/IrPreparation.h"

#include "files/RegularFile.h"
#include "ir/BuiltinIr.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace cv
{
namespace
{
// A stream that notices when a read delivers fewer bytes than asked for while
// it is armed. PCM readers fill missing data with silence and still report
// success, so a file that shrinks under the reader would otherwise pass as a
// valid (partly silent) response.
class WatchedStream final : public juce::InputStream
{
public:
    WatchedStream (std::unique_ptr<juce::InputStream> stream, bool& shortReadFlag)
        : source (std::move (stream)), shortRead (shortReadFlag)
    {
    }

    void arm() { armed = true; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 pos) override { return source->setPosition (pos); }

    int read (void* dest, int numBytes) override
    {
        const int got = source->read (dest, numBytes);
        if (armed && got < numBytes)
            shortRead = true;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool& shortRead;
    bool armed = false;
};

enum class PlainLayout { none, wav, aiff };

// Formats whose readers read fixed-size frames straight from the file: for
// them a short read means missing samples. Compressed decoders read ahead in
// chunks and meet the end of the file in normal use.
PlainLayout plainLayout (juce::AudioFormat& format, const juce::AudioFormatReader& reader)
{
    // A WAV file can wrap Ogg-Vorbis data, read by the Ogg decoder.
    if (reader.getFormatName() != format.getFormatName())
        return PlainLayout::none;
    if (dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)
        return PlainLayout::wav;
    if (dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr)
        return PlainLayout::aiff;
    return PlainLayout::none;
}

// Byte offset of the first sample frame of a WAV or AIFF file, found by walking
// the chunk headers as the framework's readers do; nothing without a data chunk.
// Only the chunk starts are trusted, not the sizes a streaming writer leaves
// as placeholders in the data chunk and the outer one.
std::optional<juce::int64> frameDataStart (juce::InputStream& in, PlainLayout layout)
{
    const bool bigEndian = layout == PlainLayout::aiff;
    const auto total = in.getTotalLength();
    const char* const dataId = bigEndian ? "SSND" : "data";
    juce::int64 pos = 12; // after "RIFF"/"RF64"/"FORM", the outer size and the form type
    while (pos + 8 <= total && in.setPosition (pos))
    {
        char id[4] = {};
        if (in.read (id, 4) != 4)
            return std::nullopt;
        const auto size = static_cast<juce::uint32> (bigEndian ? in.readIntBigEndian() : in.readInt());
        if (std::memcmp (id, dataId, 4) == 0)
        {
            if (! bigEndian)
                return pos + 8;
            // AIFF: an offset and a block size precede the frames.
            const auto offset = static_cast<juce::uint32> (in.readIntBigEndian());
            return pos + 16 + static_cast<juce::int64> (offset);
        }
        pos += 8 + static_cast<juce::int64> (size) + static_cast<juce::int64> (size & 1u);
    }
    return std::nullopt;
}

bool plausible (const juce::AudioFormatReader& reader, PlainLayout layout)
{
    if (! (std::isfinite (reader.sampleRate) && reader.sampleRate >= kMinIrFileRate && reader.sampleRate <= kMaxIrFileRate))
        return false;
    // The readers take a 16-bit count as signed: 65535 channels arrive as 0xffffffff.
    if (reader.numChannels < 1 || reader.numChannels > static_cast<unsigned int> (kMaxIrFileChannels))
        return false;
    if (reader.lengthInSamples < 0)
        return false;
    // The PCM readers copy frames of these sizes only; with any other the read
    // would leave the buffer as it is or never advance.
    const auto bits = reader.bitsPerSample;
    return layout == PlainLayout::none || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Whether the used channels hold anything to hear: a finite sample other than 0.
bool holdsSound (const juce::AudioBuffer<float>& buffer, int channelA, int channelB, int len, bool& sawNonFinite)
{
    bool sound = false;
    for (int ch : { channelA, channelB })
    {
        const auto* x = buffer.getReadPointer (ch);
        for (int k = 0; k < len; ++k)
        {
            if (! std::isfinite (x[k]))
                sawNonFinite = true;
            else if (x[k] != 0.0f)
                sound = true;
        }
    }
    return sound;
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
    // Declared before the reader, which owns the stream that writes it.
    bool shortRead = false;
    WatchedStream* stream = nullptr;
    juce::AudioFormat* format = nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader;

    // The formats in registration order, as the format manager would try them.
    // Only a regular file is opened: a pipe or a device named like a response
    // would block the loading thread or never end.
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        auto* candidate = formats.getKnownFormat (i);
        if (! candidate->canHandleFile (file))
            continue;
        auto opened = openRegularFile (file);
        if (opened == nullptr)
            return std::nullopt;
        auto watched = std::make_unique<WatchedStream> (std::move (opened), shortRead);
        auto* raw = watched.get();
        // The format deletes the stream when it cannot read it.
        reader.reset (candidate->createReaderFor (watched.release(), true));
        if (reader != nullptr)
        {
            stream = raw;
            format = candidate;
        }
    }

    if (reader == nullptr)
        return std::nullopt;
    const auto layout = plainLayout (*format, *reader);
    if (! plausible (*reader, layout))
        return std::nullopt;

    auto frames = reader->lengthInSamples;
    if (layout != PlainLayout::none)
    {
        // Writers that stream to a pipe cannot go back to fill in the sizes and
        // leave placeholders (0x7ffff000, 0xffffffff): the frames the file really
        // holds are what lies between the first frame and the end of the file.
        const auto bytesPerFrame = static_cast<juce::int64> (reader->numChannels) * static_cast<juce::int64> (reader->bitsPerSample / 8);
        const auto start = frameDataStart (*stream, layout);
        const auto total = stream->getTotalLength();
        const auto held = start ? juce::jmax<juce::int64> (0, total - *start) / bytesPerFrame : 0;
        // Frames promised and none there: nothing that could be read.
        if (frames > 0 && held == 0)
            return std::nullopt;
        frames = juce::jmin (frames, held);
        stream->arm();
    }

    const auto limit = static_cast<juce::int64> (reader->sampleRate * kMaxIrFileSeconds);
    const auto len = static_cast<int> (juce::jmin (frames, limit));
    const auto fileChannels = static_cast<int> (reader->numChannels);

    juce::AudioBuffer<float> tmp (juce::jmin (fileChannels, 4), len);
    tmp.clear();
    if (! reader->read (&tmp, 0, len, 0, true, true) || shortRead)
        return std::nullopt;

    // Right repeats: the fourth channel of a surround-style file, the second
    // of a stereo or three-channel one, the only one of a mono file.
    const int rightSource = fileChannels >= 4 ? 3 : (fileChannels >= 2 ? 1 : 0);

    // Nothing to hear where samples were there to read: all of them damaged
    // (not finite), or a decoder that delivered none (a compressed file cut off
    // before its first frame reads as silence). A PCM file of true zeros is
    // read as the silence it holds.
    bool sawNonFinite = false;
    if (len > 0 && ! holdsSound (tmp, 0, rightSource, len, sawNonFinite) && (sawNonFinite || layout == PlainLayout::none))
        return std::nullopt;
    if (len == 0 && layout == PlainLayout::none)
        return std::nullopt;
    zeroNonFinite (tmp);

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
