/*
 * Decodes Ogg-Vorbis data that lies in a byte range of a larger stream, behind the framework's
 * reader interface. The decoder library pulls its bytes through static callbacks that translate
 * between offsets in that range and positions in the source, so the range looks like a whole file
 * to it. The constructor opens the decoder and takes format and length from the leading parts;
 * openOggVorbisResponse then drops a reader whose channel count or rate stayed at zero. Reads
 * decode onwards from a stored position and seek only when a request does not continue the last
 * one.
 */
#include "ir/OggVorbisResponse.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

namespace cv
{
namespace
{
class OggVorbisResponseReader final : public juce::AudioFormatReader
{
public:
    OggVorbisResponseReader (juce::InputStream* source, juce::int64 start, juce::int64 length)
        : juce::AudioFormatReader (source, "Ogg-Vorbis file"), first (start), size (juce::jmax<juce::int64> (0, length))
    {
        // No close callback: the base class deletes the source, so ov_clear must leave it alone.
        const ov_callbacks callbacks { readBytes, seekBytes, nullptr, tellBytes };
        if (! input->setPosition (first) || ov_open_callbacks (this, &file, nullptr, 0, callbacks) != 0)
            return;
        opened = true;

        const auto* head = ov_info (&file, 0);
        // Returning here leaves numChannels at 0, which gets the reader rejected; opened is
        // already set, so the destructor still clears the decoder.
        if (head == nullptr || head->channels < 1)
            return;
        numChannels = static_cast<unsigned int> (head->channels);
        sampleRate = static_cast<double> (head->rate);
        bitsPerSample = 32;
        usesFloatingPointData = true;

        // The parts from the start that match the first; a part whose length
        // cannot be known ends the run.
        juce::int64 frames = 0;
        const auto parts = ov_streams (&file);
        // Parts of 1000 and 500 stereo frames at 44100 Hz followed by a mono one give a length of
        // 1500, whatever comes after the mono part.
        for (int i = 0; i < parts; ++i)
        {
            const auto* part = ov_info (&file, i);
            const auto partFrames = ov_pcm_total (&file, i);
            if (! matchesFirst (part) || partFrames < 0)
                break;
            frames += partFrames;
        }
        lengthInSamples = frames;
    }

    ~OggVorbisResponseReader() override
    {
        if (opened)
            ov_clear (&file);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // A failed seek leaves position different from the requested start, so the loop below is
        // not entered and the whole block becomes silence.
        int done = 0;
        if (opened && startSampleInFile != position && ov_pcm_seek (&file, startSampleInFile) == 0)
            position = startSampleInFile;

        // A damaged stream may hold a gap after every page; as many gaps as a
        // response has samples end the read.
        int gapsLeft = numSamples;
        while (opened && position == startSampleInFile + done && done < numSamples)
        {
            float** decoded = nullptr;
            int part = -1;
            // One call may give fewer frames than asked for, hence the loop.
            const auto got = ov_read_float (&file, &decoded, numSamples - done, &part);
            if (got == OV_HOLE && --gapsLeft > 0)
                continue; // a gap in the stream: decoding goes on after it
            // Also the way out when the gaps are used up, as OV_HOLE is negative; 0 is the end of
            // the stream.
            if (got <= 0 || got > numSamples - done)
                break;
            // Each block is copied with the channel count of the part it came
            // from, and only while that part matches the first.
            if (! matchesFirst (ov_info (&file, part)))
                break;
            const auto n = static_cast<int> (got);
            // The int pointers carry float bits, as usesFloatingPointData announces, so samples
            // are copied without conversion.
            for (int ch = 0; ch < numDestChannels && ch < static_cast<int> (numChannels); ++ch)
                if (destChannels[ch] != nullptr)
                    std::memcpy (destChannels[ch] + startOffsetInDestBuffer + done, decoded[ch], static_cast<size_t> (n) * sizeof (float));
            done += n;
            position += n;
        }

        // A short decode shows up as trailing zeros, not as a false result.
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr && done < numSamples)
                std::memset (destChannels[ch] + startOffsetInDestBuffer + done, 0, static_cast<size_t> (numSamples - done) * sizeof (int));
        return true;
    }

private:
    bool matchesFirst (const vorbis_info* part) const
    {
        return part != nullptr && part->channels == static_cast<int> (numChannels) && static_cast<double> (part->rate) == sampleRate;
    }

    static size_t readBytes (void* dest, size_t itemSize, size_t items, void* self)
    {
        // Follows fread: returns whole items, 0 at the end. With size 100 and 90 bytes consumed, a
        // request for 8500 reads 10. The cap of 1 << 20 bytes keeps the count within an int.
        auto& r = *static_cast<OggVorbisResponseReader*> (self);
        const auto at = r.input->getPosition() - r.first;
        const auto left = juce::jmax<juce::int64> (0, r.size - at);
        const auto want = juce::jmin (left, static_cast<juce::int64> (juce::jmin<size_t> (itemSize * items, 1 << 20)));
        if (itemSize == 0 || want <= 0)
            return 0;
        return static_cast<size_t> (juce::jmax (0, r.input->read (dest, static_cast<int> (want)))) / itemSize;
    }

    static int seekBytes (void* self, ogg_int64_t offset, int whence)
    {
        // Follows fseek: 0 on success, -1 on failure. SEEK_END counts from the end of the range,
        // not of the source, and a target equal to size is allowed because the decoder looks for
        // the end when it opens.
        auto& r = *static_cast<OggVorbisResponseReader*> (self);
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += r.input->getPosition() - r.first;
        else if (whence == SEEK_END)
            target += r.size;
        if (target < 0 || target > r.size)
            return -1;
        return r.input->setPosition (r.first + target) ? 0 : -1;
    }

    static long tellBytes (void* self)
    {
        auto& r = *static_cast<OggVorbisResponseReader*> (self);
        return static_cast<long> (r.input->getPosition() - r.first);
    }

    const juce::int64 first, size;
    OggVorbis_File file {};
    bool opened = false;
    // Next frame the decoder gives; unknown at first: after opening a chain
    // the decoder may stand in its last part.
    juce::int64 position = -1;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> openOggVorbisResponse (std::unique_ptr<juce::InputStream> source,
                                                                juce::int64 start, juce::int64 length)
{
    if (source == nullptr)
        return nullptr;
    // The base class takes over the released pointer, so dropping the reader below deletes the
    // source too.
    auto reader = std::make_unique<OggVorbisResponseReader> (source.release(), start, length);
    if (reader->numChannels == 0 || reader->sampleRate <= 0.0)
        return nullptr;
    return reader;
}
} // namespace cv
