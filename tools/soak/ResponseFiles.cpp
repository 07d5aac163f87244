/*
 * Makes synthetic impulse responses from seeded noise and saves them through JUCE's format
 * writers. Each file passes through decayingNoise and write, and its path joins the list only if
 * writing succeeded. The damaged files start as ordinary noise and are spoiled either in the
 * buffer or on disk, while the path of the absent file is added without a check. Fixed seeds make
 * the noise repeatable between runs.
 */
#include "ResponseFiles.h"

#include "Random.h"

#include <cmath>
#include <limits>

namespace soak
{
namespace
{
// Decaying noise: a small room of the given length, seconds.
juce::AudioBuffer<float> decayingNoise (int channels, double rate, double seconds, std::uint64_t seed)
{
    // One generator runs through the channels in turn, so they differ from each other.
    Random rng (seed);
    const int n = juce::jmax (1, (int) (rate * seconds));
    juce::AudioBuffer<float> b (channels, n);
    // The envelope falls from 1 to about exp (-6) = 0.0025 at the last frame, roughly 52 dB down,
    // whatever the length.
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < n; ++k)
            b.setSample (c, k, rng.bipolar() * 0.5f * (float) std::exp (-6.0 * k / n));
    return b;
}

// The writer is destroyed on return, which completes the header and closes the file, so the caller
// can read it back at once.
bool write (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& b, double rate, int bits)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    if (out == nullptr)
        return false;
    // Null means the format refuses this rate, channel count or bit depth; the stream then still
    // belongs to out and is freed there.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (out.get(), rate, (unsigned) b.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    out.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}
} // namespace

juce::StringArray writeResponseFiles (const juce::File& folder)
{
    folder.createDirectory();
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::StringArray paths;

    auto add = [&paths] (bool ok, const juce::File& f) {
        if (ok)
            paths.add (f.getFullPathName());
    };

    const auto mono = folder.getChildFile ("Stanzino mono.wav");
    add (write (wav, mono, decayingNoise (1, 44100.0, 0.4, 1), 44100.0, 16), mono);
    const auto stereo = folder.getChildFile ("Sala stereo.aif");
    add (write (aiff, stereo, decayingNoise (2, 48000.0, 1.2, 2), 48000.0, 24), stereo);
    const auto quad = folder.getChildFile ("Quattro canali.wav");
    add (write (wav, quad, decayingNoise (4, 96000.0, 0.3, 3), 96000.0, 24), quad);
    const auto packed = folder.getChildFile ("Corridoio.flac");
    add (write (flac, packed, decayingNoise (2, 44100.0, 0.8, 4), 44100.0, 16), packed);

    // Non-finite samples in a float file.
    auto broken = decayingNoise (2, 48000.0, 0.2, 5);
    broken.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    broken.setSample (1, 20, std::numeric_limits<float>::infinity());
    const auto floats = folder.getChildFile ("Non finiti.wav");
    // At 32 bits JUCE's WAV writer stores floats; an integer format could not hold NaN or
    // infinity.
    add (write (wav, floats, broken, 48000.0, 32), floats);

    // A header that promises more than the file holds.
    const auto cut = folder.getChildFile ("Troncato.wav");
    if (write (wav, cut, decayingNoise (2, 48000.0, 0.5, 6), 48000.0, 16))
    {
        juce::MemoryBlock bytes;
        cut.loadFileAsData (bytes);
        // The header still announces 24000 frames of 4 bytes, 96000 bytes of audio, but at most
        // 200 bytes of the file remain.
        cut.replaceWithData (bytes.getData(), juce::jmin ((size_t) 200, bytes.getSize()));
        paths.add (cut.getFullPathName());
    }

    paths.add (folder.getChildFile ("Non esiste.wav").getFullPathName());
    return paths;
}
} // namespace soak
