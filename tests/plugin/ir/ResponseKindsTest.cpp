// Each kind of response file the README lists, and each it names as refused,
// read through the processor's own formats: the list is what loads.
#include "IrTestFiles.h"

#include "ir/IrPreparation.h"
#include "processor/CalvetraProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// A decaying tone as raw little- or big-endian samples of `bytes` bytes each.
void putSample (juce::MemoryOutputStream& out, double x, int bytes, bool bigEndian, bool isFloat)
{
    if (isFloat && bytes == 4)
    {
        // The value is narrowed to float and its bit pattern copied into an integer, because the
        // stream's integer writers can then put the same four bytes out in either order.
        const auto f = static_cast<float> (x);
        juce::uint32 bits;
        std::memcpy (&bits, &f, 4);
        bigEndian ? out.writeIntBigEndian (static_cast<int> (bits)) : out.writeInt (static_cast<int> (bits));
        return;
    }
    if (isFloat && bytes == 8)
    {
        bigEndian ? out.writeDoubleBigEndian (x) : out.writeDouble (x);
        return;
    }
    if (bytes == 1 && ! bigEndian) // WAV's 8-bit samples are unsigned
    {
        // At one byte, order means nothing, so bigEndian being false is what marks a WAV here;
        // AIFF's signed 8-bit samples fall through to the integer path below. The range -1 to 1
        // maps to 1 to 255 around a silence of 128: 0.5 rounds 63.5 up to 64 and is written as
        // 192.
        out.writeByte (static_cast<char> (static_cast<int> (std::lround (x * 127.0)) + 128));
        return;
    }
    // Scaling by the largest positive value keeps full scale in range at each width. At 2 bytes
    // the scale is 32767, so 0.5 becomes 16384 (0x4000), written as 40 00 big-endian and 00 40
    // little-endian.
    const auto scale = std::ldexp (1.0, 8 * bytes - 1) - 1.0;
    auto v = static_cast<juce::int64> (std::llround (x * scale));
    for (int b = 0; b < bytes; ++b)
    {
        // For 3 bytes the shifts run 16, 8, 0 big-endian and 0, 8, 16 little-endian. The mask
        // keeps one byte of the two's complement value, so negative samples need no separate case.
        const int shift = 8 * (bigEndian ? bytes - 1 - b : b);
        out.writeByte (static_cast<char> ((v >> shift) & 0xff));
    }
}

// Interleaves the channels frame by frame. Each channel starts at 0.5 in frame 0, and channel c
// runs at c + 1 times the base frequency, so the channels differ while none is silent.
void putFrames (juce::MemoryOutputStream& out, int channels, int frames, int bytes, bool bigEndian, bool isFloat)
{
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
            putSample (out, 0.5 * std::exp (-0.01 * k) * std::cos (0.2 * k * (c + 1)), bytes, bigEndian, isFloat);
}

// A WAV file with the given format tag; extensible: a 40-byte format chunk of
// tag 0xfffe whose sub-format carries the tag.
juce::MemoryBlock wav (int tag, int channels, int bits, int rate, bool extensible = false)
{
    // With 300 frames the sample data has an even length at every width and channel count, so the
    // data chunk needs no pad byte.
    const int bytes = bits / 8, frames = 300;
    juce::MemoryOutputStream data;
    // Only tag 3 gets float samples. Tags 2, 6 and 7 get plain integer samples, so in those rows
    // the format tag is what sets the file apart from a PCM one.
    putFrames (data, channels, frames, bytes, false, tag == 3);
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts everything after itself: "WAVE", the format chunk with its 8-byte
    // header, the data header and the samples. For 16-bit stereo without the extension that is 4 +
    // 8 + 16 + 8 + 1200 = 1236.
    out.writeInt (static_cast<int> (4 + 8 + (extensible ? 40 : 16) + 8 + data.getDataSize()));
    out.write ("WAVEfmt ", 8);
    out.writeInt (extensible ? 40 : 16);
    out.writeShort (static_cast<short> (extensible ? 0xfffe : tag));
    out.writeShort (static_cast<short> (channels));
    out.writeInt (rate);
    out.writeInt (rate * channels * bytes);
    out.writeShort (static_cast<short> (channels * bytes));
    out.writeShort (static_cast<short> (bits));
    if (extensible)
    {
        // The extension is 22 bytes: valid bits (2), speaker mask (4) and sub-format (16, of which
        // the tag is the first 2). With the 16 basic bytes and this 2-byte length it fills the 40
        // declared above.
        out.writeShort (22);
        out.writeShort (static_cast<short> (bits));
        out.writeInt (channels == 2 ? 3 : 0);
        const unsigned char guidTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        out.writeShort (static_cast<short> (tag));
        out.write (guidTail, sizeof (guidTail));
    }
    out.write ("data", 4);
    out.writeInt (static_cast<int> (data.getDataSize()));
    out << data.getMemoryBlock();
    return out.getMemoryBlock();
}

// An AIFF file, or an AIFC one with the given compression type.
juce::MemoryBlock aiff (int channels, int bits, const char* compression = nullptr)
{
    const int bytes = bits / 8, frames = 300, rate = 44100;
    const bool little = compression != nullptr && std::strcmp (compression, "sowt") == 0;
    const bool isFloat = compression != nullptr && std::strcmp (compression, "fl32") == 0;
    juce::MemoryOutputStream data;
    // "sowt" swaps only the samples; the header fields below stay big-endian for each compression
    // type.
    putFrames (data, channels, frames, bytes, ! little, isFloat);
    // COMM holds channels (2), frames (4), bits (2) and the rate (10), which makes 18. AIFC adds
    // the 4-byte type and the 2-byte empty name, which makes 24.
    const int commBytes = compression != nullptr ? 24 : 18;
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (static_cast<int> (4 + 8 + commBytes + 16 + data.getDataSize()));
    out.write (compression != nullptr ? "AIFC" : "AIFF", 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (commBytes);
    out.writeShortBigEndian (static_cast<short> (channels));
    out.writeIntBigEndian (frames);
    out.writeShortBigEndian (static_cast<short> (bits));
    out.writeShortBigEndian (16383 + 15); // 44100 as an 80-bit float: 2^15 x 1.3458...
    // Shifting by 48 moves bit 15, the top bit of 44100, to bit 63. This and the exponent 15 above
    // both suit only rates from 32768 to 65535, so a change of rate may need both changed
    // together.
    out.writeInt64BigEndian (static_cast<juce::int64> (static_cast<juce::uint64> (rate) << 48));
    if (compression != nullptr)
    {
        out.write (compression, 4);
        out.writeShort (0); // an empty name and its pad
    }
    out.write ("SSND", 4);
    // The 8 extra bytes are the offset and block size fields that follow, which belong to the
    // chunk.
    out.writeIntBigEndian (static_cast<int> (8 + data.getDataSize()));
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    out << data.getMemoryBlock();
    return out.getMemoryBlock();
}

juce::File written (const juce::String& name, const juce::MemoryBlock& bytes) { return irtest::writeBytes (name, bytes); }

juce::File withFormat (juce::AudioFormat& format, const juce::String& name, int channels, int bits)
{
    auto file = irtest::scratchFolder().getChildFile (name);
    irtest::writeAudio (format, file, irtest::makeContent (channels, 500, [] (int c, int k) { return 0.4f * std::cos (0.1f * static_cast<float> (k * (c + 1))); }),
                        48000.0, bits, 0);
    return file;
}

// These files come from the source tree rather than the scratch folder, so treat them as
// read-only.
juce::File seed (const char* name)
{
    return juce::File (CALVETRA_SOURCE_DIR).getChildFile ("tests/fuzz/corpus/ir").getChildFile (name);
}

struct Kind
{
    const char* what;
    // A function rather than a finished file, so each file is made only when the loop reaches its
    // row.
    std::function<juce::File()> file;
    bool loads;
};

TEST (ResponseKinds, WhatTheReadmeListsLoadsAndWhatItRefusesDoesNot)
{
    // Both formats are captured by reference in the table, so they must outlive the loop that
    // calls its functions.
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    // The channel limit is pinned from both sides, 64 loading and 65 refused, and so is the lowest
    // rate, 1000 Hz against 999 Hz.
    const Kind kinds[] = {
        { "WAV 8-bit PCM", [] { return written ("k8.wav", wav (1, 2, 8, 48000)); }, true },
        { "WAV 16-bit PCM", [] { return written ("k16.wav", wav (1, 2, 16, 48000)); }, true },
        { "WAV 24-bit PCM", [] { return written ("k24.wav", wav (1, 2, 24, 48000)); }, true },
        { "WAV 32-bit PCM", [] { return written ("k32.wav", wav (1, 2, 32, 48000)); }, true },
        { "WAV 32-bit float", [] { return written ("kf.wav", wav (3, 2, 32, 48000)); }, true },
        { "WAV extensible, 24-bit PCM", [] { return written ("ke.wav", wav (1, 2, 24, 48000, true)); }, true },
        { "WAV extensible, 32-bit float", [] { return written ("kef.wav", wav (3, 2, 32, 48000, true)); }, true },
        { "BWF named .bwf", [] { return written ("k.bwf", wav (1, 1, 16, 48000)); }, true },
        { "RF64", [] { return seed ("rf64-ffmpeg-file.wav"); }, true },
        { "Ogg-Vorbis inside a WAV", [] { return seed ("wav-wrapping-ogg-chain.wav"); }, true },
        { "1 channel", [] { return written ("c1.wav", wav (1, 1, 16, 48000)); }, true },
        { "64 channels", [] { return written ("c64.wav", wav (1, 64, 16, 48000)); }, true },
        { "1 kHz", [] { return written ("r1k.wav", wav (1, 2, 16, 1000)); }, true },
        { "768 kHz", [] { return written ("r768k.wav", wav (1, 2, 16, 768000)); }, true },
        { "AIFF 8-bit", [] { return written ("a8.aif", aiff (2, 8)); }, true },
        { "AIFF 16-bit", [] { return written ("a16.aiff", aiff (2, 16)); }, true },
        { "AIFF 24-bit", [] { return written ("a24.aif", aiff (1, 24)); }, true },
        { "AIFF 32-bit", [] { return written ("a32.aif", aiff (2, 32)); }, true },
        { "AIFC little-endian (sowt)", [] { return written ("sowt.aif", aiff (2, 16, "sowt")); }, true },
        { "AIFC float (fl32)", [] { return written ("fl32.aif", aiff (2, 32, "fl32")); }, true },
        { "AIFC uncompressed (NONE)", [] { return written ("none.aif", aiff (2, 16, "NONE")); }, true },
        { "FLAC 16-bit", [&] { return withFormat (flac, "f16.flac", 2, 16); }, true },
        { "FLAC 24-bit", [&] { return withFormat (flac, "f24.flac", 1, 24); }, true },
        { "Ogg-Vorbis", [&] { return withFormat (ogg, "o.ogg", 2, 16); }, true },
        // Refused.
        { "WAV 64-bit float", [] { return written ("k64f.wav", wav (3, 2, 64, 48000)); }, false },
        { "WAV A-law", [] { return written ("alaw.wav", wav (6, 2, 8, 48000)); }, false },
        { "WAV mu-law", [] { return written ("ulaw.wav", wav (7, 2, 8, 48000)); }, false },
        { "WAV ADPCM", [] { return written ("adpcm.wav", wav (2, 2, 4 * 2, 48000)); }, false },
        { "65 channels", [] { return written ("c65.wav", wav (1, 65, 16, 48000)); }, false },
        { "999 Hz", [] { return written ("r999.wav", wav (1, 2, 16, 999)); }, false },
        { "AIFC compressed (ulaw)", [] { return written ("ulaw.aif", aiff (2, 16, "ulaw")); }, false },
        { "Wave64 named .wav", [] { juce::MemoryBlock b ("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 16); return written ("w64.wav", b); }, false },
        { "CAF named .aif", [] { juce::MemoryBlock b ("caff\x00\x01\x00\x00" "desc", 12); return written ("caf.aif", b); }, false },
        { "MP3", [] { juce::MemoryBlock b ("ID3\x04\x00\x00\x00\x00\x00\x00", 10); return written ("x.mp3", b); }, false },
    };
    // One processor serves all rows. It only supplies its formats: the files are read directly on
    // this thread, with no request to the loader and no message loop.
    CalvetraProcessor p;
    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.what);
        const auto file = k.file();
        // Checked before reading, so that a file that was never made cannot pass for a refused
        // one.
        ASSERT_TRUE (file.existsAsFile());
        const auto prepared = cv::readIrFile (p.irLoader.formats(), file);
        EXPECT_EQ (prepared.has_value(), k.loads);
        if (prepared && k.loads)
        {
            // A reader could accept a file and still return zeros, so a loaded row must also show
            // signal in its first channel.
            EXPECT_GT (prepared->buffer.getMagnitude (0, 0, prepared->buffer.getNumSamples()), 0.01f) << "loaded as silence";
        }
    }
}
} // namespace
