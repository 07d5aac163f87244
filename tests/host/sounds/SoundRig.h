#pragma once
// A factory sound played through the built VST3 as a DAW plays it: the sound file
// from the source tree handed to the plug-in as a host restores a state, audio
// rendered in blocks with a play head giving the tempo.
#include "host/HostSupport.h"
#include "support/HostTransport.h"
#include "support/MessageLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace soundtest
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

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

// A VST3 host's state holding the plug-in's block, as JUCE's VST3 hosting saves one.
inline juce::MemoryBlock vst3HostState (const juce::MemoryBlock& block)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (state, out);
    return out;
}

// The plug-in's own block inside a host's saved state (VST3 or LV2), or empty.
inline juce::MemoryBlock pluginBlockIn (const juce::MemoryBlock& saved)
{
    juce::String text;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize())))
        text = xml->toString();
    else
        text = saved.toString();
    if (auto found = hosttest::findPluginBlock (text))
        return found->bytes;
    return {};
}

// The plug-in's XML inside a host's saved state.
inline std::unique_ptr<juce::XmlElement> pluginXml (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    const auto block = pluginBlockIn (saved);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}


// Plays input (stereo) plus tailSeconds of silence through the plug-in from a
// fresh start (prepared again, so nothing of an earlier render rings on).
inline juce::AudioBuffer<float> play (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                        double tailSeconds, double bpm)
{
    testsupport::HostTransport head;
    head.bpm = bpm;
    head.rate = kRate;
    plugin.setPlayHead (&head);
    plugin.releaseResources();
    plugin.setRateAndBufferSizeDetails (kRate, kBlock);
    plugin.prepareToPlay (kRate, kBlock);
    const int total = input.getNumSamples() + static_cast<int> (tailSeconds * kRate);
    juce::AudioBuffer<float> out (2, total);
    out.clear();
    for (int c = 0; c < 2; ++c)
        out.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), 0, input.getNumSamples());
    juce::MidiBuffer midi;
    const int channels = std::max (2, std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()));
    juce::AudioBuffer<float> block (channels, kBlock);
    for (int start = 0; start < total; start += kBlock)
    {
        const int n = std::min (kBlock, total - start);
        block.setSize (channels, n, false, false, true);
        block.clear();
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, out, c, start, n);
        plugin.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, block, c, 0, n);
        head.position += n;
    }
    plugin.setPlayHead (nullptr);
    return out;
}

inline void setNormalised (juce::AudioPluginInstance& plugin, const char* name, float value)
{
    auto* p = hosttest::parameterNamed (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (value);
}
} // namespace soundtest
