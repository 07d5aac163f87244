#pragma once
// The host layer's rig: the built plug-in loaded and played the way a DAW does
// it (JUCE's VST3 and LV2 hosting), the states a host saves and hands back, the
// factory sound files, and the other programs the tests run beside it (the
// console tools, lilv's and Debian's hosts, jackd, the standalone application).
// Levels are measured with support/Measure.h.
#include "support/Measure.h"
#include "support/MessageLoop.h"
#include "support/ScreenGrab.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A sanitizer tree builds the plug-in with its runtime, which only a process
// started with that runtime can load: other makers' hosts (Ardour, jalv) cannot.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define CALVETRA_SANITIZED_PLUGIN 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define CALVETRA_SANITIZED_PLUGIN 1
 #endif
#endif

namespace hosttest
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// --- The built plug-in in JUCE's hosting -------------------------------------

inline juce::File builtVst3() { return juce::File (CALVETRA_BUILT_VST3); }

// What a host lists after scanning a bundle (the built one unless named).
inline juce::OwnedArray<juce::PluginDescription> scanVst3 (const juce::File& bundle = builtVst3())
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    return found;
}

// A new instance of the bundle's plug-in, or null. A bundle is scanned once per
// test process, as a host keeps its list of plug-ins.
inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double rate = kRate, int block = kBlock, const juce::File& bundle = builtVst3())
{
    static std::map<juce::String, juce::PluginDescription> scanned;
    const auto path = bundle.getFullPathName();
    if (scanned.count (path) == 0)
    {
        const auto found = scanVst3 (bundle);
        if (found.isEmpty())
            return nullptr;
        scanned[path] = *found.getFirst();
    }
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto instance = formats.createPluginInstance (scanned[path], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// The installed LV2 bundle: in this test's own ~/.lv2 (HOME is the test home,
// one per test process), the place an LV2 host searches.
inline juce::File installedLv2()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2").getChildFile (juce::File (CALVETRA_BUILT_LV2).getFileName());
}

// Installs the built LV2 bundle as a link to the build's, as a developer
// installs one, so that the many test processes do not each hold a copy.
inline void installLv2()
{
    const auto bundle = juce::File (CALVETRA_BUILT_LV2);
    const auto target = installedLv2();
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    if (target.isSymbolicLink() && target.getLinkedTarget() == bundle)
        return;
    target.getParentDirectory().createDirectory();
    if (target.isSymbolicLink())
        target.deleteFile();
    else
        target.deleteRecursively();
    ASSERT_TRUE (bundle.createSymbolicLink (target, true)) << target.getFullPathName();
}

// The LV2 hosting, made once the bundle is installed (the format reads its search
// path when constructed), and kept for the test process as a host keeps it.
inline juce::AudioPluginFormatManager& lv2Hosting()
{
    static juce::AudioPluginFormatManager formats;
    if (formats.getNumFormats() == 0)
    {
        installLv2();
        formats.addFormat (new juce::LV2PluginFormat());
    }
    return formats;
}

// What the LV2 hosting finds under the plug-in's URI.
inline juce::OwnedArray<juce::PluginDescription> scanLv2()
{
    juce::OwnedArray<juce::PluginDescription> found;
    lv2Hosting().getFormat (0)->findAllTypesForFile (found, CALVETRA_LV2_URI);
    return found;
}

inline std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double rate = kRate, int block = kBlock)
{
    const auto found = scanLv2();
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = lv2Hosting().createPluginInstance (*found.getFirst(), rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// --- Parameters as a host sets them ------------------------------------------

// The host-visible parameter with this name, or null.
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (1024) == name)
            return p;
    return nullptr;
}

// As a host's automation sets it: a normalised value.
inline void setNormalised (juce::AudioPluginInstance& plugin, const juce::String& name, float value)
{
    auto* p = parameterNamed (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (value);
}

// As typed into the host's field for the parameter.
inline void setText (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    auto* p = parameterNamed (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (p->getValueForText (text));
}

inline float normalisedOf (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    auto* p = parameterNamed (plugin, name);
    return p != nullptr ? p->getValue() : 0.0f;
}

// --- Playing -----------------------------------------------------------------

// A host's transport: playing in 4/4 at a tempo the test may change between
// blocks; the player moves `position` on after each block.
struct Transport : juce::AudioPlayHead
{
    double bpm = 120.0;
    double rate = kRate;       // Hz
    juce::int64 position = 0;  // samples since the start

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setTimeInSamples (position);
        info.setTimeInSeconds (static_cast<double> (position) / rate);
        info.setPpqPosition (static_cast<double> (position) / rate * bpm / 60.0);
        return info;
    }
};

// How a host plays the instance.
struct Playing
{
    double rate = kRate;
    int block = kBlock;
    std::optional<double> bpm = 120.0;   // the play head's tempo; none: no play head
    bool offline = false;                // a host's offline render (as fast as it goes)
    bool releaseAfter = false;           // else left prepared, as between two takes of a session
};

// An instance played block by block as a host's audio callback plays it: its
// buffer as wide as its widest bus (two channels at least), the first two
// channels carrying the audio and the others silent, the play head moved on
// after each block.
class Player
{
public:
    Player (juce::AudioPluginInstance& p, const Playing& how = {}) : plugin (p), playing (how) { transport.rate = how.rate; }

    ~Player()
    {
        if (playing.bpm)
            plugin.setPlayHead (nullptr);
        if (started && playing.releaseAfter)
            plugin.releaseResources();
    }

    Player (const Player&) = delete;
    Player& operator= (const Player&) = delete;

    // Prepared afresh (released first), so nothing of an earlier take rings on.
    void start()
    {
        if (playing.bpm)
        {
            transport.bpm = *playing.bpm;
            plugin.setPlayHead (&transport);
        }
        plugin.releaseResources();
        if (playing.offline)
            plugin.setNonRealtime (true);
        plugin.setRateAndBufferSizeDetails (playing.rate, playing.block);
        plugin.prepareToPlay (playing.rate, playing.block);
        const int channels = std::max (2, std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()));
        buffer.setSize (channels, playing.block);
        started = true;
    }

    // The next block's buffer, n samples long and silent: the caller puts the
    // audio into its first two channels, then calls process().
    juce::AudioBuffer<float>& next (int n)
    {
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        return buffer;
    }

    // The block through the plug-in: its output is in the same buffer.
    void process()
    {
        plugin.processBlock (buffer, midi);
        transport.position += buffer.getNumSamples();
    }

    Transport transport;

private:
    juce::AudioPluginInstance& plugin;
    Playing playing;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    bool started = false;
};

// Plays the input (its first two channels; a mono input on both) and then
// tailSeconds of silence through the plug-in from a fresh start; the stereo
// output. beforeBlock, when given, is what the host does before each block
// (called with the block's number).
inline juce::AudioBuffer<float> play (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, double tailSeconds = 0.0,
                                        const Playing& how = {}, const std::function<void (int block)>& beforeBlock = {})
{
    Player player (plugin, how);
    player.start();
    const int total = input.getNumSamples() + static_cast<int> (tailSeconds * how.rate);
    juce::AudioBuffer<float> out (2, total);
    out.clear();
    for (int c = 0; c < 2 && input.getNumChannels() > 0; ++c)
        out.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), 0, input.getNumSamples());
    for (int start = 0, b = 0; start < total; start += how.block, ++b)
    {
        if (beforeBlock)
            beforeBlock (b);
        const int n = std::min (how.block, total - start);
        auto& block = player.next (n);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, out, c, start, n);
        player.process();
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}

// Silent stereo input of this many samples.
inline juce::AudioBuffer<float> silence (int samples)
{
    juce::AudioBuffer<float> b (2, samples);
    b.clear();
    return b;
}

// One channel of a buffer, for support/Measure.h.
inline std::span<const float> channel (const juce::AudioBuffer<float>& b, int c)
{
    return { b.getReadPointer (c), static_cast<size_t> (b.getNumSamples()) };
}

// The largest of the channels' peaks over [from, to).
inline float peakAbs (const juce::AudioBuffer<float>& b, size_t from = 0, size_t to = testsupport::kToEnd)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max (peak, testsupport::peakAbs (channel (b, c), from, to));
    return peak;
}

// Largest difference between two takes, sample by sample over every channel;
// infinite when the takes differ in shape.
inline double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        worst = std::max (worst, testsupport::maxDifference (channel (a, c), channel (b, c)));
    return worst;
}

// A WAV file's reader, from a file or from bytes a program wrote; null when the
// bytes are no WAV.
inline std::unique_ptr<juce::AudioFormatReader> wavReader (std::unique_ptr<juce::InputStream> in)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (in.release(), true));
}

inline std::unique_ptr<juce::AudioFormatReader> wavReader (const juce::File& file)
{
    return wavReader (std::make_unique<juce::FileInputStream> (file));
}

// All of a WAV file's audio (empty when it is no WAV).
inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::AudioBuffer<float> b;
    if (const auto reader = wavReader (file))
    {
        b.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    }
    return b;
}

// --- States a host saves and restores ----------------------------------------

inline juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

inline void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

// Where the plug-in's own state block sits inside a host's state (as text): a run of
// the framework's base-64 text whose bytes begin with the block's magic "VC2!".
struct FoundBlock
{
    int start = 0, end = 0;
    juce::MemoryBlock bytes; // the plug-in block, possibly followed by the wrapper's own data
};

inline std::optional<FoundBlock> findPluginBlock (const juce::String& text)
{
    // Read by index from a UTF-32 copy: a juce::String's own operator[] walks from
    // the start, and a slow scan would stretch the time between a host's restore
    // and its next block.
    const auto chars = text.toUTF32();
    const int length = static_cast<int> (chars.length());
    const auto inAlphabet = [] (juce::juce_wchar c)
    {
        return c == '.' || c == '+' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    for (int i = 0; i < length; ++i)
    {
        if (! juce::CharacterFunctions::isDigit (chars[i]) || (i > 0 && inAlphabet (chars[i - 1])))
            continue;
        int end = i;
        while (end < length && inAlphabet (chars[end]))
            ++end;
        juce::MemoryBlock bytes;
        if (end - i > 16 && bytes.fromBase64Encoding (text.substring (i, end)) && bytes.getSize() > 9
            && std::memcmp (bytes.getData(), "VC2!", 4) == 0)
            return FoundBlock { i, end, bytes };
        i = end;
    }
    return std::nullopt;
}

// Size in bytes of the plug-in's own block at the start of the wrapper's bytes
// (its XML-in-binary header says it; no more than the bytes hold); the wrapper's
// own data follows.
inline size_t ownBlockSize (const juce::MemoryBlock& wrapped)
{
    if (wrapped.getSize() < 9)
        return 0;
    return std::min (wrapped.getSize(), 9 + static_cast<size_t> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (wrapped.getData()) + 4)));
}

// Where the plug-in's block sits in a host's saved state: in the text of an
// element of the VST3 host's XML (kept in the framework's binary form), or in
// the LV2 host's Turtle.
struct PluginBlockPlace
{
    std::unique_ptr<juce::XmlElement> xml;  // the VST3 host's state; null for Turtle
    juce::XmlElement* element = nullptr;    // the element whose text holds the block
    juce::String text;                      // that text, or the whole Turtle
    FoundBlock found;

    // The host's state with the block's stretch of text replaced.
    juce::MemoryBlock with (const juce::String& replacement) const
    {
        const auto changed = text.replaceSection (found.start, found.end - found.start, replacement);
        juce::MemoryBlock out;
        if (xml == nullptr)
        {
            out.append (changed.toRawUTF8(), changed.getNumBytesAsUTF8());
            return out;
        }
        element->deleteAllTextElements();
        element->addTextElement (changed);
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        return out;
    }

    // The host's state with another block of the plug-in's own in place of this
    // one, the wrapper's data after it kept.
    juce::MemoryBlock withBlock (const juce::MemoryBlock& block) const;
};

inline std::optional<PluginBlockPlace> placeOfPluginBlock (const juce::MemoryBlock& saved)
{
    PluginBlockPlace place;
    place.xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    if (place.xml == nullptr)
    {
        place.text = saved.toString();
        if (auto found = findPluginBlock (place.text))
        {
            place.found = *found;
            return place;
        }
        return std::nullopt;
    }
    for (auto* element : place.xml->getChildIterator())
    {
        place.text = element->getAllSubText();
        if (auto found = findPluginBlock (place.text))
        {
            place.element = element;
            place.found = *found;
            return place;
        }
    }
    return std::nullopt;
}

inline juce::MemoryBlock PluginBlockPlace::withBlock (const juce::MemoryBlock& block) const
{
    const auto blockSize = ownBlockSize (found.bytes);
    auto rebuilt = block;
    rebuilt.append (static_cast<const char*> (found.bytes.getData()) + blockSize, found.bytes.getSize() - blockSize);
    return with (rebuilt.toBase64Encoding());
}

// The plug-in's block inside a host's saved state with what the wrapper appends
// to it; empty when there is none.
inline juce::MemoryBlock pluginBytesIn (const juce::MemoryBlock& saved)
{
    if (const auto place = placeOfPluginBlock (saved))
        return place->found.bytes;
    return {};
}

// The plug-in's own block inside a host's saved state (VST3 or LV2), without
// what the wrapper appends to it; empty when there is none.
inline juce::MemoryBlock pluginBlockIn (const juce::MemoryBlock& saved)
{
    const auto bytes = pluginBytesIn (saved);
    return { bytes.getData(), ownBlockSize (bytes) };
}

// The plug-in's XML inside the host's state.
inline std::unique_ptr<juce::XmlElement> pluginXml (const juce::MemoryBlock& saved)
{
    const auto block = pluginBlockIn (saved);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

inline std::unique_ptr<juce::XmlElement> pluginXml (juce::AudioPluginInstance& plugin) { return pluginXml (stateOf (plugin)); }

// The plug-in's saved values by parameter ID, as text.
inline std::map<juce::String, juce::String> savedValues (const juce::MemoryBlock& saved)
{
    std::map<juce::String, juce::String> values;
    if (auto xml = pluginXml (saved))
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = child->getStringAttribute ("value");
    return values;
}

// The host's state with the plug-in's stretch of base-64 text replaced.
inline juce::MemoryBlock withPluginText (const juce::MemoryBlock& saved, const juce::String& replacement)
{
    if (const auto place = placeOfPluginBlock (saved))
        return place->with (replacement);
    return {};
}

// The host's state with the plug-in's own block replaced by another one (the
// wrapper's own data after it kept), as a host restores a block of the plug-in.
inline juce::MemoryBlock withPluginBlock (const juce::MemoryBlock& saved, const juce::MemoryBlock& block)
{
    if (const auto place = placeOfPluginBlock (saved))
        return place->withBlock (block);
    return {};
}

// The plug-in's block of this XML.
inline juce::MemoryBlock blockOf (const juce::XmlElement& pluginXml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (pluginXml, block);
    return block;
}

// The host's state with the plug-in's requested response replaced, as if it had
// been chosen in the editor before the project was saved.
inline juce::MemoryBlock withIr (const juce::MemoryBlock& saved, const juce::String& ir)
{
    const auto place = placeOfPluginBlock (saved);
    if (! place)
        return {};
    auto xml = juce::AudioProcessor::getXmlFromBinary (place->found.bytes.getData(), static_cast<int> (ownBlockSize (place->found.bytes)));
    if (xml == nullptr)
        return {};
    xml->setAttribute ("ir", ir);
    return place->withBlock (blockOf (*xml));
}

// The instance's own host state with its block replaced: how a sound, a block
// of the plug-in's own, reaches it.
inline void restoreBlock (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block)
{
    const auto state = withPluginBlock (stateOf (plugin), block);
    ASSERT_FALSE (state.isEmpty()) << "no plug-in block in the host's state";
    restore (plugin, state);
}

// The plug-in's own state block holding just these parameters' plain values:
// what a preset of it carries.
inline juce::MemoryBlock stateBlockWith (const std::map<juce::String, double>& values)
{
    juce::XmlElement state ("CALVETRA");
    for (const auto& [id, value] : values)
    {
        auto* param = state.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    return blockOf (state);
}

// --- The factory sounds ------------------------------------------------------

inline juce::File soundFolder() { return juce::File (CALVETRA_SOURCE_DIR).getChildFile ("resources/suoni"); }

inline juce::Array<juce::File> soundFiles()
{
    auto files = soundFolder().findChildFiles (juce::File::findFiles, false, "*.qvsuono");
    files.sort();
    return files;
}

// The sound files' names, one test case each, and the case's name ("01_digitale_pulito").
inline std::vector<std::string> soundFileNames()
{
    std::vector<std::string> names;
    for (const auto& f : soundFiles())
        names.push_back (f.getFileName().toStdString());
    return names;
}

inline std::string caseName (const ::testing::TestParamInfo<std::string>& param)
{
    return juce::String (param.param).upToLastOccurrenceOf (".", false, false).replaceCharacter ('-', '_').toStdString();
}

// What a sound file holds: its name and the plug-in's own state block.
struct Sound
{
    juce::String name;
    juce::MemoryBlock block;
    std::unique_ptr<juce::XmlElement> xml; // the block's XML

    double value (const char* id, double otherwise = 0.0) const
    {
        if (xml != nullptr)
            if (auto* p = xml->getChildByAttribute ("id", id))
                return p->getDoubleAttribute ("value", otherwise);
        return otherwise;
    }
    bool has (const char* id) const { return xml != nullptr && xml->getChildByAttribute ("id", id) != nullptr; }
};

inline std::optional<Sound> readSound (const juce::File& file)
{
    const auto root = juce::parseXMLIfTagMatches (file, "QVSUONO");
    if (root == nullptr)
        return std::nullopt;
    Sound s;
    s.name = root->getStringAttribute ("name");
    if (! s.block.fromBase64Encoding (root->getAllSubText().trim()))
        return std::nullopt;
    s.xml = juce::AudioProcessor::getXmlFromBinary (s.block.getData(), static_cast<int> (s.block.getSize()));
    if (s.xml == nullptr)
        return std::nullopt;
    return s;
}

// The factory sound that shows this name.
inline std::optional<Sound> soundNamed (const juce::String& name)
{
    for (const auto& file : soundFiles())
        if (auto sound = readSound (file); sound && sound->name == name)
            return sound;
    ADD_FAILURE() << "no factory sound named " << name;
    return std::nullopt;
}

// --- Other programs ----------------------------------------------------------

// A program by name, as a shell finds it on PATH; a path is taken as it is.
inline juce::File findProgram (const juce::String& name)
{
    if (name.containsChar ('/'))
        return juce::File (name);
    for (const auto& folder : juce::StringArray::fromTokens (juce::String (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "/usr/bin:/bin"), ":", {}))
        if (const auto f = juce::File (folder).getChildFile (name); folder.isNotEmpty() && f.existsAsFile())
            return f;
    return {};
}

// Starts the program (command[0], found as findProgram finds it) with the given
// arguments in folder cwd (this process's own when none is given), its stdout
// into outLog and its stderr into errLog (which may be the same file). The
// process id, or -1.
inline pid_t startProgram (const juce::StringArray& command, const juce::File& outLog, const juce::File& errLog, const juce::File& cwd = {})
{
    // Everything the child needs is made before the fork: it only opens and execs.
    std::vector<std::string> argv;
    for (const auto& part : command)
        argv.push_back (part.toStdString());
    if (argv.empty())
        return -1;
    argv[0] = findProgram (command[0]).getFullPathName().toStdString();
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back (a.data());
    raw.push_back (nullptr);
    const auto outName = outLog.getFullPathName().toStdString(), errName = errLog.getFullPathName().toStdString();
    const bool oneLog = outName == errName;
    const auto folder = cwd.getFullPathName().toStdString();

    const pid_t pid = fork();
    if (pid == 0)
    {
        const int out = ::open (outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = oneLog ? out : ::open (errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0)
            dup2 (out, STDOUT_FILENO);
        if (err >= 0)
            dup2 (err, STDERR_FILENO);
        if (! folder.empty() && chdir (folder.c_str()) != 0)
            _exit (126);
        execv (raw[0], raw.data());
        _exit (127);
    }
    return pid;
}

// A program running beside the test with its stdout and stderr in one log.
inline pid_t startProgram (const juce::StringArray& command, const juce::File& log) { return startProgram (command, log, log); }

// Waits up to limitMs (with none, as long as it takes) for the program to end by
// itself; true when it did. A program still running then is killed, so no test
// leaves one behind.
inline bool waitForEnd (pid_t pid, int limitMs, int& status)
{
    if (limitMs < 0)
        return waitpid (pid, &status, 0) == pid;
    if (testsupport::pumpUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, limitMs))
        return true;
    kill (pid, SIGKILL);
    waitpid (pid, &status, 0);
    return false;
}

// Asks the program to end with the signal; true when it ended within limitMs.
inline bool stopProgram (pid_t pid, int signal, int limitMs)
{
    int status = 0;
    kill (pid, signal);
    return waitForEnd (pid, limitMs, status);
}

struct Run
{
    bool ended = false;         // by itself, within the bound
    int exitCode = -1;          // -1 unless it exited
    juce::MemoryBlock outBytes; // stdout as written
    juce::String out, err;
};

// Runs the program as a user runs it, with these arguments in folder cwd, stdout
// and stderr kept apart, and waits for it to end (killed after limitMs, when given).
inline Run runProgram (const juce::String& program, const juce::StringArray& args, const juce::File& cwd = {}, int limitMs = -1)
{
    const auto dir = juce::File::createTempFile ("run");
    dir.createDirectory();
    const auto outFile = dir.getChildFile ("stdout"), errFile = dir.getChildFile ("stderr");
    juce::StringArray command { program };
    command.addArray (args);

    Run r;
    int status = 0;
    if (const pid_t pid = startProgram (command, outFile, errFile, cwd); pid > 0)
        r.ended = waitForEnd (pid, limitMs, status);
    if (r.ended && WIFEXITED (status))
        r.exitCode = WEXITSTATUS (status);
    outFile.loadFileAsData (r.outBytes);
    r.out = outFile.loadFileAsString();
    r.err = errFile.loadFileAsString();
    dir.deleteRecursively();
    return r;
}

// A new folder of its own under this test's home, in a folder named `under`.
inline juce::File freshFolder (const juce::String& under)
{
    auto d = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (under).getNonexistentChildFile ("case", {});
    d.createDirectory();
    return d;
}

// A program's output, line by line, without the empty lines.
inline juce::StringArray lines (const juce::String& text)
{
    juce::StringArray l;
    l.addLines (text);
    l.removeEmptyStrings();
    return l;
}

// lilv's own view of the installed LV2 (lv2info), which names a plug-in's class
// from the LV2 core description Debian's lv2-dev installs in /usr/lib/lv2.
inline Run lv2info()
{
    installLv2();
    return runProgram ("env", { "LV2_PATH=" + installedLv2().getParentDirectory().getFullPathName() + ":/usr/lib/lv2", "lv2info", CALVETRA_LV2_URI });
}

// jackd's dummy driver under a server name of this run's own (never one a player
// or another test runs), which this process's JACK clients and the programs it
// starts then use.
struct JackServer
{
    juce::File program = findProgram ("jackd");
    juce::String name = "calvetra-test-" + juce::String ((int) getpid()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30));
    int boundMs = 240000;   // only stops a hang; each wait ends on its event
    pid_t pid = -1;

    JackServer()
    {
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
    }

    bool start (const juce::File& log)
    {
        pid = startProgram ({ program.getFullPathName(), "--no-realtime", "--name", name, "-d", "dummy", "-r", "48000", "-p", "512" }, log);
        return pid > 0;
    }

    // Once a client can connect to it (libjack opened at run time, as JUCE does).
    bool waitUntilUp() const
    {
        void* lib = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (pid <= 0 || lib == nullptr)
            return false;
        using Open = void* (*) (const char*, int, int*, ...);
        using Close = int (*) (void*);
        const auto open = reinterpret_cast<Open> (dlsym (lib, "jack_client_open"));
        const auto close = reinterpret_cast<Close> (dlsym (lib, "jack_client_close"));
        constexpr int noStartServer = 0x01;
        return open != nullptr && close != nullptr && testsupport::pumpUntil ([&]
        {
            int status = 0;
            void* client = open ("calvetra-probe", noStartServer, &status);
            return client != nullptr && close (client) == 0;
        }, boundMs);
    }

    // The server ends as it does when its user stops it.
    bool stop()
    {
        const bool ended = pid <= 0 || stopProgram (pid, SIGTERM, boundMs);
        pid = -1;
        return ended;
    }

    ~JackServer() { stop(); }
};

// --- The standalone application ----------------------------------------------

// The settings file the application reads at start and writes at quit.
inline juce::File standaloneSettingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("QV-Calvetra.settings");
}

// Why the built application cannot be run here, or null when it can.
inline const char* whyNoStandalone()
{
    if (! hosteditor::usePrivateXServer())
        return "needs an X server (run under xvfb-run)";
    if (juce::String (CALVETRA_BUILT_STANDALONE).isEmpty())
        return "this tree builds no standalone application (the sanitizer trees)";
    return nullptr;
}

// The application's window, once it has the editor's size.
inline bool findStandaloneWindow (hosteditor::TopWindow& window)
{
    return hosteditor::findTopWindow ("QV-Calvetra", window) && window.width >= 960 && window.height >= 640;
}

// ALSA with an empty configuration: no ALSA device for the application to open.
inline bool hideAlsaDevices (const juce::File& home)
{
    const auto noDevices = home.getChildFile ("alsa-without-devices.conf");
    return noDevices.replaceWithText ("") && setenv ("ALSA_CONFIG_PATH", noDevices.getFullPathName().toRawUTF8(), 1) == 0;
}

// Pixels grabbed from the X screen (0xAARRGGBB rows) as an image.
inline juce::Image imageOf (const std::vector<std::uint32_t>& pixels, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data.setPixelColour (x, y, juce::Colour (pixels[static_cast<size_t> (y * width + x)]));
    return image;
}

// An image as a PNG, to look at.
inline bool savePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace hosttest
