#include "ir/IrPreparation.h"

#include "files/RegularFile.h"
#include "ir/BuiltinIr.h"
#include "ir/OggVorbisResponse.h"
#include "ir/PlainFileLayout.h"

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

// How a response file's samples are read: straight from fixed-size frames
// (WAV and AIFF, through their seekable twin) or through a decoder, which reads
// ahead in chunks and meets the end of the file in normal use.
enum class Reading { frames, decoded };

// The kind of plain file a format reads, if it reads one.
std::optional<PlainKind> plainKindOf (juce::AudioFormat& format)
{
    if (dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)
        return PlainKind::wav;
    if (dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr)
        return PlainKind::aiff;
    return std::nullopt;
}

struct Opened
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    Reading reading = Reading::decoded;
    juce::int64 promised = 0; // frames a plain file's header promises
};

// A reader for the file through one format, on the stream `watched` (which it
// takes). WAV and AIFF are read as their seekable twins; every Ogg-Vorbis
// stream, a WAV file's wrapped one included, through the checked decoder.
Opened openWith (juce::AudioFormat& format, std::unique_ptr<WatchedStream> watched)
{
    Opened o;
    if (const auto kind = plainKindOf (format))
    {
        const auto layout = findPlainLayout (*watched, *kind);
        if (! layout)
            return o;
        if (layout->oggInside)
        {
            o.reader = openOggVorbisResponse (std::move (watched), layout->dataStart, layout->dataBytes);
            return o;
        }
        o.reading = Reading::frames;
        o.promised = layout->promised;
        auto* reader = format.createReaderFor (makeTwinStream (std::move (watched), *layout).release(), true);
        o.reader.reset (reader);
        // The twin holds exactly the frames there are: the reader must see them all.
        if (o.reader != nullptr && o.reader->lengthInSamples != layout->frames)
            o.reader.reset();
        return o;
    }
    if (dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr)
    {
        const auto length = watched->getTotalLength();
        o.reader = openOggVorbisResponse (std::move (watched), 0, length);
        return o;
    }
    o.reader.reset (format.createReaderFor (watched.release(), true));
    return o;
}

bool plausible (const juce::AudioFormatReader& reader, Reading reading)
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
    return reading == Reading::decoded || bits == 8 || bits == 16 || bits == 24 || bits == 32;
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
    Opened opened;

    // The formats in registration order, as the format manager would try them.
    // Only a regular file is opened: a pipe or a device named like a response
    // would block the loading thread or never end.
    for (int i = 0; i < formats.getNumKnownFormats() && opened.reader == nullptr; ++i)
    {
        auto* candidate = formats.getKnownFormat (i);
        if (! candidate->canHandleFile (file))
            continue;
        auto regular = openRegularFile (file);
        if (regular == nullptr)
            return std::nullopt;
        auto watched = std::make_unique<WatchedStream> (std::move (regular), shortRead);
        stream = watched.get();
        opened = openWith (*candidate, std::move (watched));
    }

    auto& reader = opened.reader;
    if (reader == nullptr || ! plausible (*reader, opened.reading))
        return std::nullopt;

    const auto frames = reader->lengthInSamples;
    const bool plain = opened.reading == Reading::frames;
    // Frames promised and none there: nothing that could be read.
    if (plain && opened.promised > 0 && frames == 0)
        return std::nullopt;
    if (plain)
        stream->arm();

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
    if (len > 0 && ! holdsSound (tmp, 0, rightSource, len, sawNonFinite) && (sawNonFinite || ! plain))
        return std::nullopt;
    if (len == 0 && ! plain)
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
