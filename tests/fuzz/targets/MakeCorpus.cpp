// calvetra-fuzz-corpus OUTDIR: writes the seed corpus of the fuzz targets, real
// files made by the product itself, small enough to keep in the repository:
//   OUTDIR/state   state blocks (getStateInformation)
//   OUTDIR/preset  sound files (qvpresets::save)
//   OUTDIR/ir      impulse responses in each format the loader reads, and
//                  headers as hostile or streaming writers leave them
// Kept in tests/fuzz/corpus/ir as the tools wrote them, not written here:
// ogg-*.ogg (oggenc, and chains of them joined with cat), flac-chain-*.flac
// (sox, joined with cat), aiff-ffmpeg-* and rf64-ffmpeg-* (ffmpeg to a pipe and
// to a file), wav-stereo-16.wav (sox); and made from those by moving their
// chunks: wav-wrapping-ogg-chain.wav (the stereo-then-mono chain as the data of
// a WAV file of format tag 0x674f), wav-data-before-fmt.wav,
// wav-data-of-unknown-size-before-fmt.wav, wav-format-without-data.wav and
// wav-odd-chunk-without-pad.wav (wav-stereo-16.wav's chunks reordered, the data
// chunk's size left as all ones or the chunk left out, or after a 13-byte LIST
// chunk without its pad byte).

#include "../../plugin/ir/IrTestFiles.h"
#include "ToolCommandLine.h"
#include "soak/Home.h"

#include "presets/PresetStore.h"
#include "processor/CalvetraProcessor.h"

#include <cmath>
#include <cstdio>

namespace
{
void setPlain (CalvetraProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

void writeBlock (const juce::File& f, const juce::MemoryBlock& b)
{
    f.replaceWithData (b.getData(), b.getSize());
    std::printf ("%s (%d bytes)\n", f.getFullPathName().toRawUTF8(), (int) b.getSize());
}

juce::MemoryBlock stateOf (CalvetraProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// The plug-in's block as the VST3 wrapper hands it to the host: 8 zero bytes, the
// wrapper's tree (the bypass), the tree's size in 8 bytes and "JUCEPrivateData".
juce::MemoryBlock withTrailer (const juce::MemoryBlock& block, const juce::MemoryBlock& tree, juce::uint64 statedSize)
{
    juce::MemoryOutputStream out;
    out << block;
    out.writeInt64 (0);
    out << tree;
    out.writeInt64 (static_cast<juce::int64> (statedSize));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

void writeText (const juce::File& f, const juce::String& text)
{
    juce::MemoryBlock b (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1); // with its zero, as an LV2 host stores it
    writeBlock (f, b);
}

// What the hosts hand the wrappers, well formed and with sizes that the bytes cannot hold.
void makeHostStates (const juce::File& dir, const juce::MemoryBlock& block)
{
    juce::ValueTree bypass ("JUCEPrivateData");
    bypass.setProperty ("Bypass", true, nullptr);
    juce::MemoryOutputStream tree;
    bypass.writeToStream (tree);
    const auto treeBlock = tree.getMemoryBlock();
    writeBlock (dir.getChildFile ("vst3-bypassed.state"), withTrailer (block, treeBlock, treeBlock.getSize()));
    writeBlock (dir.getChildFile ("vst3-trailer-size-2-31.state"), withTrailer (block, treeBlock, 0x7fffffffu));
    writeBlock (dir.getChildFile ("vst3-trailer-size-2-64.state"), withTrailer (block, treeBlock, ~juce::uint64 {}));

    juce::MemoryOutputStream endless; // a tree claiming 2^31 - 1 properties
    endless.writeString ("JUCEPrivateData");
    endless.writeCompressedInt (0x7fffffff);
    endless.writeCompressedInt (0);
    writeBlock (dir.getChildFile ("vst3-tree-counting-more.state"), withTrailer (block, endless.getMemoryBlock(), endless.getDataSize()));

    writeText (dir.getChildFile ("lv2-text.state"), block.toBase64Encoding());
    writeText (dir.getChildFile ("lv2-text-size-minus-1.state"), "-1.AAAA");
    writeText (dir.getChildFile ("lv2-text-size-2-32.state"), "4294967295.AAAA");
}

void makeStates (const juce::File& dir)
{
    CalvetraProcessor p;
    writeBlock (dir.getChildFile ("default.state"), stateOf (p));

    setPlain (p, "mode", 4.0f);
    setPlain (p, "repeats", 1.1f);
    setPlain (p, "sync", 0.0f);
    setPlain (p, "irmix", 0.7f);
    setPlain (p, "lowcut", 300.0f);
    p.irLoader.request ("qv:7");
    writeBlock (dir.getChildFile ("ice-cathedral.state"), stateOf (p));

    p.irLoader.request ("/home/musica/Music/QV IR/Sala grande.wav");
    setPlain (p, "infinite", 1.0f);
    setPlain (p, "wet100", 1.0f);
    writeBlock (dir.getChildFile ("send-user-file.state"), stateOf (p));

    // A tree that names only two parameters, in the same wrapping.
    juce::XmlElement partial ("CALVETRA");
    partial.setAttribute ("ir", "qv:3");
    for (auto [id, value] : { std::pair { "time", 0.25 }, std::pair { "mode", 9.0 } })
    {
        auto* child = partial.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    }
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary (partial, b);
    writeBlock (dir.getChildFile ("partial.state"), b);

    makeHostStates (dir, stateOf (p));
}

void makePresets (const juce::File& dir)
{
    const juce::String product = "QV-Calvetra";
    CalvetraProcessor p;
    auto copyOut = [&] (const juce::String& name, const juce::String& leaf) {
        qvpresets::save (p, product, name);
        juce::MemoryBlock b;
        qvpresets::fileFor (product, juce::File::createLegalFileName (name)).loadFileAsData (b);
        writeBlock (dir.getChildFile (leaf), b);
    };
    copyOut ("Eco", "eco.qvsuono");
    setPlain (p, "mode", 11.0f);
    setPlain (p, "p1", 0.9f);
    p.irLoader.request ("qv:1");
    copyOut ("Eco: lungo/2", "eco-lungo.qvsuono");
}

juce::AudioBuffer<float> decayingNoise (int channels, int frames)
{
    juce::Random rng (4321);
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < frames; ++k)
            b.setSample (c, k, (rng.nextFloat() * 2.0f - 1.0f) * 0.5f * std::exp (-5.0f * (float) k / (float) frames));
    return b;
}

void writeAudio (juce::AudioFormat& format, const juce::File& f, int channels, int frames, double rate, int bits, int quality = 0)
{
    f.deleteFile();
    auto out = f.createOutputStream();
    if (out == nullptr)
        return;
    std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (out.get(), rate, (unsigned) channels, bits, {}, quality));
    if (w == nullptr)
    {
        std::printf ("%s: no writer\n", f.getFullPathName().toRawUTF8());
        return;
    }
    out.release();
    const auto b = decayingNoise (channels, frames);
    w->writeFromAudioSampleBuffer (b, 0, frames);
    w.reset();
    std::printf ("%s (%d bytes)\n", f.getFullPathName().toRawUTF8(), (int) f.getSize());
}

void makeResponses (const juce::File& dir)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    writeAudio (wav, dir.getChildFile ("mono-16.wav"), 1, 96, 44100.0, 16);
    writeAudio (wav, dir.getChildFile ("quad-float.wav"), 4, 40, 96000.0, 32);
    writeAudio (wav, dir.getChildFile ("stereo-8.wav"), 2, 64, 22050.0, 8);
    writeAudio (aiff, dir.getChildFile ("stereo-24.aif"), 2, 64, 48000.0, 24);
    writeAudio (flac, dir.getChildFile ("stereo-16.flac"), 2, 256, 48000.0, 16);
    writeAudio (ogg, dir.getChildFile ("mono.ogg"), 1, 256, 44100.0, 16, 0);

    // A 16-bit channel count of 65535, which the readers hand over as 0xffffffff.
    writeBlock (dir.getChildFile ("wav-65535-channels.wav"), irtest::wavBytes (0xffff, 48000, { 1000, -1000 }, 40, 4));
    writeBlock (dir.getChildFile ("aiff-65535-channels.aif"), irtest::aiffBytes (0xffff, 48000, { 1000, -1000 }, 50, 1, 12));
    // Written to a pipe: placeholder sizes where the writer could not go back.
    const auto tone = irtest::toneFrames (2, 200);
    writeBlock (dir.getChildFile ("wav-streamed-7ffff000.wav"), irtest::wavBytes (2, 44100, tone, 0x7ffff024u, 0x7ffff000u));
    writeBlock (dir.getChildFile ("wav-streamed-ffffffff.wav"), irtest::wavBytes (2, 44100, tone, 0xffffffffu, 0xffffffffu));
    writeBlock (dir.getChildFile ("aiff-streamed.aif"), irtest::aiffBytes (2, 44100, tone, 0x7ffff024u, 0x1ffffc00u, 0x7ffff008u));
}

// What a sound file linked to /dev/zero or /dev/urandom holds, as far as a
// fuzzer's input can: a run of zero bytes and one of random bytes.
void makeDeviceLikeSounds (const juce::File& dir)
{
    juce::MemoryBlock zeros (16384, true);
    writeBlock (dir.getChildFile ("zeros.qvsuono"), zeros);
    juce::MemoryBlock noise (16384);
    juce::Random rng (2718);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char> (rng.nextInt (256));
    writeBlock (dir.getChildFile ("random.qvsuono"), noise);
}
} // namespace

int main (int argc, char** argv)
{
    constexpr const char* usage = "usage: calvetra-fuzz-corpus OUTDIR\n"
                                  "Writes the fuzz targets' seed files into OUTDIR/state, OUTDIR/preset and OUTDIR/ir.\n";
    if (const auto answered = toolcli::answer (argc, argv, { "calvetra-fuzz-corpus", usage, {}, {}, 1 }))
        return *answered;
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: calvetra-fuzz-corpus OUTDIR\n");
        return 2;
    }
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    soak::PrivateHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    for (const char* sub : { "state", "preset", "ir" })
        out.getChildFile (sub).createDirectory();
    makeStates (out.getChildFile ("state"));
    makePresets (out.getChildFile ("preset"));
    makeDeviceLikeSounds (out.getChildFile ("preset"));
    makeResponses (out.getChildFile ("ir"));
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
