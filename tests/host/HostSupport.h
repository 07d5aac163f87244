#pragma once
// Loading the built plug-in the way a DAW does: JUCE's VST3 and LV2 hosting.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>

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
inline juce::File builtVst3() { return juce::File (CALVETRA_BUILT_VST3); }

// What a host lists after scanning the bundle.
inline juce::OwnedArray<juce::PluginDescription> scanVst3()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, builtVst3().getFullPathName());
    return found;
}

inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double rate = 48000.0, int block = 512)
{
    auto found = scanVst3();
    if (found.isEmpty())
        return nullptr;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    auto instance = formats.createPluginInstance (*found.getFirst(), rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// Installs the built LV2 bundle into this test's own ~/.lv2 (HOME is the test
// home, one per test process), the place an LV2 host searches: as a link to
// the build's bundle, as a developer installs one, so that the many test
// processes do not each hold a copy.
inline void installLv2()
{
    const auto bundle = juce::File (CALVETRA_BUILT_LV2);
    const auto target = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2").getChildFile (bundle.getFileName());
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

// The LV2 format must be created after the bundle is installed: it reads its
// search path when constructed.
struct Lv2Host
{
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;

    Lv2Host()
    {
        installLv2();
        auto* format = new juce::LV2PluginFormat();
        formats.addFormat (format);
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, CALVETRA_LV2_URI);
        if (found.isEmpty())
            return;
        description = *found.getFirst();
        juce::String error;
        instance = formats.createPluginInstance (description, 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
    }
};

// Where the plug-in's own state block sits inside a host's state (as text): a run of
// the framework's base-64 text whose bytes begin with the block's magic "VC2!".
struct FoundBlock
{
    int start = 0, end = 0;
    juce::MemoryBlock bytes; // the plug-in block, possibly followed by the wrapper's own data
};

inline std::optional<FoundBlock> findPluginBlock (const juce::String& text)
{
    const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
    for (int i = 0; i < text.length(); ++i)
    {
        if (! juce::CharacterFunctions::isDigit (text[i]) || (i > 0 && alphabet.containsChar (text[i - 1])))
            continue;
        int end = i;
        while (end < text.length() && alphabet.containsChar (text[end]))
            ++end;
        juce::MemoryBlock bytes;
        if (end - i > 16 && bytes.fromBase64Encoding (text.substring (i, end)) && bytes.getSize() > 9
            && std::memcmp (bytes.getData(), "VC2!", 4) == 0)
            return FoundBlock { i, end, bytes };
        i = end;
    }
    return std::nullopt;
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
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// The host-visible parameter with this name, or null.
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (1024) == name)
            return p;
    return nullptr;
}
} // namespace hosttest
