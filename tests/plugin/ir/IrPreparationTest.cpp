// Response files read through the processor's own format manager: cut, channel
// mapping, fade and the refusal of damaged files.
#include "IrTestFiles.h"

#include "ir/IrPreparation.h"
#include "processor/CalvetraProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Channel c of every test file holds the constant 0.1 x (c + 1), exact in
// float files, so each prepared channel shows which file channel it came from
// and the fade shows as the ratio to that constant.
float channelValue (int c) { return 0.1f * static_cast<float> (c + 1); }

// One file to write and what readIrFile must make of it. Both expected lengths count samples at
// the file's own rate, because reading keeps that rate and does not resample.
struct ReadCase
{
    const char* what;
    int channels;
    double rate;
    int frames;
    int expectedLength;  // samples kept
    int rightSource;     // file channel heard on the right
    int fadeLength;      // samples faded at the end
};

// The rows fix three rules. At most 6 s are kept: 44100 x 6 = 264600. The fade is 5% of the kept
// length, at least 32 samples but no longer than the response: 1000 gives 50, 400 gives 32 rather
// than 20, and 10 gives 10. The right side hears channel 0 of a mono file, channel 1 of two or
// three channels, and channel 3 from four channels up.
const ReadCase kReadCases[] = {
    { "mono, 48 kHz", 1, 48000.0, 1000, 1000, 0, 50 },
    { "stereo, 10 s at 44.1 kHz: cut to 6 s", 2, 44100.0, 441000, 264600, 1, 13230 },
    { "three channels", 3, 48000.0, 2000, 2000, 1, 100 },
    { "four channels", 4, 48000.0, 2000, 2000, 3, 100 },
    { "six channels: the fourth on the right", 6, 48000.0, 700, 700, 3, 35 },
    { "7 s at 96 kHz: cut to 6 s", 2, 96000.0, 672000, 576000, 1, 28800 },
    { "400 samples", 2, 48000.0, 400, 400, 1, 32 },
    { "exactly 32 samples", 1, 48000.0, 32, 32, 0, 32 },
    { "10 samples: faded over all of them", 2, 48000.0, 10, 10, 1, 10 },
    { "one sample: kept as it is", 1, 48000.0, 1, 1, 0, 1 },
};

// GoogleTest builds a new fixture for each test, so every test here reads through the format
// manager of its own fresh processor.
class IrFileReading : public testing::Test
{
protected:
    CalvetraProcessor processor; // its format manager, as the loading job uses it
};

// Writes constant channels, reads them back, then locates the fade by counting the leading samples
// that still equal the constant. A wrong source channel fails that count at once, since no two
// channels share a value.
TEST_F (IrFileReading, CutMapAndFade)
{
    for (const auto& c : kReadCases)
    {
        SCOPED_TRACE (c.what);
        const auto file = irtest::writeWav ("read-case.wav",
                                            irtest::makeContent (c.channels, c.frames, [] (int ch, int) { return channelValue (ch); }),
                                            c.rate);
        const auto prepared = cv::readIrFile (processor.irLoader.formats(), file);
        ASSERT_TRUE (prepared.has_value());
        const auto& b = prepared->buffer;
        ASSERT_EQ (b.getNumChannels(), 2);
        ASSERT_EQ (b.getNumSamples(), c.expectedLength);
        // Exact equality is meant: the rate travels with the buffer, and a later stage needs the
        // file's true rate to resample from.
        EXPECT_EQ (prepared->sampleRate, c.rate);

        // The left side is expected from file channel 0 whatever the channel count; only the right
        // side's source varies.
        const std::pair<int, float> sides[] = { { 0, channelValue (0) }, { 1, channelValue (c.rightSource) } };
        for (const auto& [side, value] : sides)
        {
            const auto* x = b.getReadPointer (side);
            // For 1000 samples with a fade of 50 this is 950, so samples 0 to 950 must be
            // unchanged, 951 in all. With a single sample it is 0, and the count is 1.
            const int fadeStart = c.expectedLength - c.fadeLength;
            int untouched = 0;
            // The comparison is exact on purpose, since samples ahead of the fade must not be
            // rescaled at all. The length test comes first so that a response with no visible
            // fade, such as the single sample, does not read past the buffer.
            while (untouched < c.expectedLength && x[untouched] == value)
                ++untouched;
            // The first faded sample keeps gain 1, so it counts as untouched.
            EXPECT_EQ (untouched, fadeStart + 1) << "side " << side;
            // Gain 1 - k/F on faded sample k; float rounding only.
            for (int k = 0; k < c.fadeLength; ++k)
            {
                // Computed in double so that the reference adds no float rounding of its own. With
                // F = 50 the last faded sample has gain 1 - 49/50 = 0.02, so a value of 0.1 ends
                // at 0.002.
                const double expected = static_cast<double> (value) * (1.0 - static_cast<double> (k) / c.fadeLength);
                ASSERT_NEAR (x[fadeStart + k], expected, 1e-7) << "side " << side << " faded sample " << k;
            }
            EXPECT_GT (x[c.expectedLength - 1], 0.0f) << "the fade never crosses zero";
        }
    }
}

// Every format of the basic set reads; lossy Ogg-Vorbis only approximately.
TEST_F (IrFileReading, AiffFlacAndOggRead)
{
    // The right channel runs at twice the left's frequency, so swapped or duplicated channels
    // would show. The peak of 0.5 leaves lossy coding room to overshoot without clipping.
    const auto content = irtest::makeContent (2, 4800, [] (int ch, int k)
    {
        return 0.5f * std::sin (0.01f * static_cast<float> (k) * static_cast<float> (ch + 1));
    });
    // These objects only write the files; reading goes through the processor's format manager. The
    // case table keeps plain pointers to them, so they must outlive the loop.
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    struct FormatCase
    {
        juce::AudioFormat* format;
        const char* fileName;
        int bits, quality;
        // A 24-bit step is 2^-23, about 1.2e-7, so 1e-6 allows some eight steps.
        float tolerance; // 24-bit quantisation; lossy coding at high quality
    };
    const FormatCase cases[] = {
        { &aiff, "format.aiff", 24, 0, 1e-6f },
        { &flac, "format.flac", 24, 0, 1e-6f },
        { &ogg, "format.ogg", 16, 8, 0.05f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = irtest::scratchFolder().getChildFile (c.fileName);
        ASSERT_TRUE (irtest::writeAudio (*c.format, file, content, 48000.0, c.bits, c.quality));
        const auto prepared = cv::readIrFile (processor.irLoader.formats(), file);
        ASSERT_TRUE (prepared.has_value());
        EXPECT_EQ (prepared->sampleRate, 48000.0);
        // The length must be exact for Ogg-Vorbis too: the coding is lossy in sample values, not
        // in the number of frames. It also keeps the reads below inside the buffer.
        ASSERT_EQ (prepared->buffer.getNumSamples(), 4800);
        // Compared before the fade (the last 240 samples).
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 1000; k < 4000; k += 7)
                ASSERT_NEAR (prepared->buffer.getSample (ch, k), content.getSample (ch, k), c.tolerance) << ch << " " << k;
    }
}

// Silence is a valid response, not a failure: both files must return a value, unlike the damaged
// ones further down.
TEST_F (IrFileReading, SilentAndEmptyFilesReadAsSilence)
{
    const std::pair<const char*, int> cases[] = { { "silent.wav", 4800 }, { "empty.wav", 0 } };
    for (const auto& [name, frames] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = irtest::writeWav (name, irtest::makeContent (2, frames, [] (int, int) { return 0.0f; }), 48000.0);
        const auto prepared = cv::readIrFile (processor.irLoader.formats(), file);
        ASSERT_TRUE (prepared.has_value());
        // A file without frames gives one zero sample instead of an empty buffer: max (0, 1) = 1.
        EXPECT_EQ (prepared->buffer.getNumSamples(), std::max (frames, 1));
        EXPECT_EQ (prepared->buffer.getMagnitude (0, prepared->buffer.getNumSamples()), 0.0f);
    }
}

// Bad samples are replaced one by one and do not condemn the file as long as finite ones remain. A
// file with no finite sample at all is refused, as DamagedFilesAreRefused checks.
TEST_F (IrFileReading, NonFiniteSamplesBecomeSilence)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto file = irtest::writeWav ("nonfinite.wav", irtest::makeContent (2, 1000, [&] (int ch, int k)
    {
        // NaN, plus infinity and minus infinity are all covered between the two channels. Samples
        // 100 and 101 lie well before the fade, which starts at 950 of 1000, so a zero there can
        // only come from the replacement.
        if (k == 100) return ch == 0 ? nan : inf;
        if (k == 101) return -inf;
        return k == 0 ? 1.0f : 0.0f;
    }), 48000.0);
    const auto prepared = cv::readIrFile (processor.irLoader.formats(), file);
    ASSERT_TRUE (prepared.has_value());
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (prepared->buffer.getSample (ch, 0), 1.0f);
        EXPECT_EQ (prepared->buffer.getSample (ch, 100), 0.0f);
        EXPECT_EQ (prepared->buffer.getSample (ch, 101), 0.0f);
    }
}

// Files that cannot give a response: nothing is returned, nothing crashes.
TEST_F (IrFileReading, DamagedFilesAreRefused)
{
    const auto dir = irtest::scratchFolder();
    const auto good = irtest::makeContent (2, 1000, [] (int ch, int) { return channelValue (ch); });

    // The file is made by a function, so it is created when its turn comes in the loop and not
    // while the table is built. Leaving readerOpens false claims nothing about the framework's
    // reader; only the final refusal is checked.
    struct DamageCase
    {
        const char* what;
        std::function<juce::File()> make;
        // The framework's reader accepts the header: the refusal is the loader's own check.
        bool readerOpens = false;
    };
    // The functions hold dir and good by reference, so both must stay alive until the loop has
    // run.
    const DamageCase cases[] = {
        { "missing file", [&] { auto f = dir.getChildFile ("missing.wav"); f.deleteFile(); return f; } },
        { "a folder", [&] { auto f = dir.getChildFile ("folder.wav"); f.createDirectory(); return f; } },
        { "text named .wav", [&]
          {
              auto f = dir.getChildFile ("text.wav");
              f.replaceWithText ("Questo non e' un file audio.\n");
              return f;
          } },
        { "no known extension", [&]
          {
              auto f = dir.getChildFile ("response.xyz");
              // The bytes are those of a valid WAV file; only the extension stands in the way,
              // because the format manager picks a reader by file name.
              irtest::writeWav ("response.wav", good, 48000.0).copyFileTo (f);
              return f;
          } },
        { "header cut in the format chunk", [&]
          {
              auto f = irtest::writeWav ("cut-header.wav", good, 48000.0);
              juce::MemoryBlock bytes;
              // The whole file is taken into memory before it is overwritten with its own first 30
              // bytes.
              f.loadFileAsData (bytes);
              f.replaceWithData (bytes.getData(), 30);
              return f;
          } },
        { "frames promised, cut where they begin", [&]
          {
              auto f = irtest::writeWav ("cut-samples.wav", good, 48000.0);
              // The data header still announces 1000 frames but the file ends right after it. That
              // is refused, while a file that announces zero frames reads as silence and one that
              // holds part of its frames gives those.
              irtest::cutAt (f, irtest::afterChunkHeader (f, "data"));
              return f;
          }, true },
        { "65535 channels in 48 bytes of WAV", [&]
          { return irtest::writeBytes ("channels-65535.wav", irtest::wavBytes (0xffff, 48000, { 1000, -1000 }, 40, 4)); } },
        { "AIFF whose COMM says 65535 channels", [&]
          { return irtest::writeBytes ("channels-65535.aif", irtest::aiffBytes (0xffff, 48000, { 1000, -1000 }, 50, 1, 12)); } },
        { "only non-finite samples", [&]
          {
              return irtest::writeWav ("all-nan.wav", irtest::makeContent (2, 1000, [] (int ch, int)
              { return ch == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity(); }), 48000.0);
          }, true },
        { "FLAC cut off before its first frame", [&]
          {
              auto f = irtest::scratchFolder().getChildFile ("cut.flac");
              juce::FlacAudioFormat flac;
              irtest::writeAudio (flac, f, good, 48000.0, 16);
              // The metadata ahead of the first frame survives, which is enough for a reader to
              // open the file although no audio can be decoded.
              irtest::cutAt (f, irtest::firstFlacFrame (f));
              return f;
          }, true },
        { "a named pipe", [] { return irtest::makePipe ("pipe.wav"); } },
        { "a link to /dev/zero", [] { return irtest::makeLink ("zero.wav", "/dev/zero"); } },
        { "absurd sample rate", [&]
          {
              auto f = irtest::writeWav ("absurd-rate.wav", good, 48000.0);
              // The offset counts from the chunk's size field: 4 bytes of size, 2 of format tag
              // and 2 of channel count come before the rate.
              irtest::patchWavField (f, "fmt ", 8, 3000000u); // 3 MHz
              return f;
          }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make();
        if (c.readerOpens)
        {
            // Without this check a case could pass because the framework rejected the header,
            // leaving the loader's own test unexercised. The temporary reader is gone by the end
            // of the statement, before readIrFile opens the file.
            ASSERT_NE (std::unique_ptr<juce::AudioFormatReader> (processor.irLoader.formats().createReaderFor (file)), nullptr);
        }
        EXPECT_FALSE (cv::readIrFile (processor.irLoader.formats(), file).has_value());
    }
}

// Headers whose sizes promise more than the file holds, as writers streaming to
// a pipe leave them (or a file cut short): the frames the file holds are read.
TEST_F (IrFileReading, StreamedFilesGiveTheFramesTheyHold)
{
    const auto tone = irtest::toneFrames (2, 1000);
    // The samples are interleaved, so 1000 values are the first 500 stereo frames. Being a prefix
    // of tone, they can be compared against tone itself.
    const auto half = std::vector<juce::int16> (tone.begin(), tone.begin() + 1000);
    struct StreamCase
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* extension;
        int frames; // what the file holds
    };
    // In the cut case the data header promises 4000 bytes, or 1000 frames of 4 bytes, while 500
    // frames are there. The RIFF size is the data size plus 36 bytes of header: 0x7ffff000 + 0x24
    // = 0x7ffff024.
    const StreamCase cases[] = {
        { "sox: 0x7ffff000", irtest::wavBytes (2, 48000, tone, 0x7ffff024u, 0x7ffff000u), ".wav", 1000 },
        { "0xffffffff", irtest::wavBytes (2, 48000, tone, 0xffffffffu, 0xffffffffu), ".wav", 1000 },
        { "cut short", irtest::wavBytes (2, 48000, half, 36u + 4000u, 4000u), ".wav", 500 },
        { "AIFF", irtest::aiffBytes (2, 48000, tone, 0x7ffff024u, 0x1ffffc00u, 0x7ffff008u), ".aif", 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The extension has to match the contents, since it decides which format is tried.
        const auto file = irtest::writeBytes (juce::String ("streamed") + c.extension, c.bytes);
        const auto prepared = cv::readIrFile (processor.irLoader.formats(), file);
        ASSERT_TRUE (prepared.has_value());
        ASSERT_EQ (prepared->buffer.getNumSamples(), c.frames);
        EXPECT_EQ (prepared->sampleRate, 48000.0);
        // Before the fade (the last 32 samples at most 50), exact to 16 bits.
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < c.frames - 50; ++k)
                ASSERT_EQ (prepared->buffer.getSample (ch, k), static_cast<float> (tone[static_cast<size_t> (2 * k + ch)]) / 32768.0f) << ch << " " << k;
    }
}

// One gain serves both channels, 1 over the square root of the larger energy, so the balance
// between left and right survives.
TEST (IrEnergy, LouderChannelGetsUnitEnergy)
{
    struct EnergyCase
    {
        std::vector<float> left, right, expectedLeft, expectedRight;
    };
    // In the second case the right channel alone decides: energy 4, gain 1/2. In the third a gain
    // would be 1e7 and would only blow up near-silence.
    const EnergyCase cases[] = {
        // Energies 25 and 1: both scaled by 1/5, the ratio kept.
        { { 3.0f, 4.0f }, { 1.0f, 0.0f }, { 0.6f, 0.8f }, { 0.2f, 0.0f } },
        { { 0.0f, 0.0f }, { 0.0f, 2.0f }, { 0.0f, 0.0f }, { 0.0f, 1.0f } },
        // Energy 1e-14: left as it is.
        { { 1e-7f, 0.0f }, { 0.0f, 0.0f }, { 1e-7f, 0.0f }, { 0.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        // A new JUCE buffer is not cleared, so all four samples are set before use.
        juce::AudioBuffer<float> b (2, 2);
        for (int k = 0; k < 2; ++k)
        {
            b.setSample (0, k, c.left[static_cast<size_t> (k)]);
            b.setSample (1, k, c.right[static_cast<size_t> (k)]);
        }
        cv::normaliseEnergy (b);
        for (int k = 0; k < 2; ++k)
        {
            // EXPECT_FLOAT_EQ allows a few units in the last place, as 3 x 0.2 need not round to
            // the nearest float of 0.6.
            EXPECT_FLOAT_EQ (b.getSample (0, k), c.expectedLeft[static_cast<size_t> (k)]);
            EXPECT_FLOAT_EQ (b.getSample (1, k), c.expectedRight[static_cast<size_t> (k)]);
        }
    }
}
} // namespace
