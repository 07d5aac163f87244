#include "StateFiles.h"

#include "files/RegularFile.h"
#include "processor/HostStateFraming.h"
#include "processor/XmlTextGuard.h"

namespace render
{
namespace
{
// A state is a few kilobytes; a sound file is refused by the plug-in above 8 MiB.
constexpr juce::int64 maxStateFileBytes = 8 * 1024 * 1024;

const char* const vst3Root = "VST3PluginState"; // JUCE's VST3 hosting
const char* const vst3ComponentTag = "IComponent";
const char* const lv2StateKey = "StateString>";  // the LV2 wrapper's property, closing its URI
const char* const soundRoot = "QVSUONO";
const char* const pluginRoot = "CALVETRA";

// A parsed element, or null when the text is not plain XML the parser may be given.
std::unique_ptr<juce::XmlElement> parsePlain (const juce::String& text)
{
    if (text.isEmpty() || ! cv::isSafeToParse (text))
        return nullptr;
    auto xml = juce::parseXML (text);
    if (xml == nullptr || xml->isTextElement())
        return nullptr;
    return xml;
}

// The plug-in's block, read as the plug-in reads one: the framework's wrapping of
// a tree whose root is the plug-in's.
bool isPluginBlock (const juce::MemoryBlock& block)
{
    const auto xml = parsePlain (cv::stateBlockText (block.getData(), block.getSize()));
    return xml != nullptr && xml->hasTagName (pluginRoot) && juce::ValueTree::fromXml (*xml).isValid();
}

// Where the base-64 text of the plug-in's block sits in an LV2 host's Turtle: the
// string literal after the wrapper's property.
juce::Range<int> lv2Literal (const juce::String& text)
{
    const auto key = text.indexOf (lv2StateKey);
    const auto open = key < 0 ? -1 : text.indexOfChar (key, '"');
    const auto close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');
    return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
}

// The VST3 component state in a VST3 host's state: the plug-in's block and what
// the wrapper appends to it.
std::optional<juce::MemoryBlock> vst3Component (const juce::XmlElement& hostState)
{
    auto* component = hostState.getChildByName (vst3ComponentTag);
    juce::MemoryBlock bytes;
    if (component == nullptr || ! cv::decodeStateText (component->getAllSubText().trim(), bytes))
        return std::nullopt;
    return bytes;
}

// Recognises the form; the block is filled in when the form was found, whether or not it is the plug-in's.
std::optional<StateFile::Form> recognise (const juce::MemoryBlock& bytes, juce::MemoryBlock& block)
{
    // A VST3 host wraps its XML the way the plug-in wraps its own.
    if (const auto xml = parsePlain (cv::stateBlockText (bytes.getData(), bytes.getSize())))
    {
        if (xml->hasTagName (pluginRoot))
        {
            block = bytes;
            return StateFile::Form::pluginBlock;
        }
        if (xml->hasTagName (vst3Root))
        {
            if (const auto component = vst3Component (*xml))
            {
                const auto parts = cv::splitVst3State (component->getData(), component->getSize());
                block = juce::MemoryBlock (component->getData(), parts.pluginSize);
            }
            return StateFile::Form::vst3Host;
        }
        return std::nullopt;
    }

    const auto* chars = static_cast<const char*> (bytes.getData());
    if (! juce::CharPointer_UTF8::isValidString (chars, static_cast<int> (bytes.getSize())))
        return std::nullopt;
    const auto text = juce::String::fromUTF8 (chars, static_cast<int> (bytes.getSize()));

    // The sound store reads the root's name in any case.
    if (const auto xml = parsePlain (text); xml != nullptr && xml->getTagName().equalsIgnoreCase (soundRoot))
    {
        cv::decodeStateText (xml->getAllSubText().trim(), block);
        return StateFile::Form::sound;
    }

    const auto literal = lv2Literal (text);
    if (literal.isEmpty())
        return std::nullopt;
    cv::decodeStateText (text.substring (literal.getStart(), literal.getEnd()), block);
    return StateFile::Form::lv2Host;
}

juce::String formName (StateFile::Form form)
{
    switch (form)
    {
        case StateFile::Form::vst3Host:    return "VST3 host state";
        case StateFile::Form::lv2Host:     return "LV2 host state";
        case StateFile::Form::pluginBlock: return "plug-in state block";
        case StateFile::Form::sound:       return "sound file";
    }
    return {};
}
} // namespace

juce::String stateFormsText()
{
    return "a host state saved by --save-state (VST3 or LV2), the plug-in's own state block, or a sound file (.qvsuono)";
}

std::optional<StateFile> readStateFile (const juce::File& file, juce::String& error)
{
    const auto what = "state file " + file.getFullPathName();
    if (! file.exists())
    {
        error = what + ": no such file";
        return std::nullopt;
    }
    // A FIFO or a device would block or never end.
    if (! cv::isRegularFile (file))
    {
        error = what + ": not a regular file";
        return std::nullopt;
    }
    auto content = cv::readRegularFile (file, maxStateFileBytes);
    if (! content || content->isEmpty())
    {
        error = what + ": empty, unreadable or larger than any state (" + juce::String (maxStateFileBytes / (1024 * 1024)) + " MiB at most)";
        return std::nullopt;
    }

    StateFile state;
    state.bytes = std::move (*content);

    const auto form = recognise (state.bytes, state.block);
    if (! form)
    {
        error = what + " is not a state QV-Calvetra takes: --state takes " + stateFormsText();
        return std::nullopt;
    }
    state.form = *form;
    if (! isPluginBlock (state.block))
    {
        error = what + " is a " + formName (*form) + " without a QV-Calvetra state in it";
        return std::nullopt;
    }
    return state;
}

std::optional<juce::MemoryBlock> hostStateFor (juce::AudioPluginInstance& plugin, const StateFile& state, juce::String& error)
{
    const auto format = plugin.getPluginDescription().pluginFormatName;
    if ((format == "VST3" && state.form == StateFile::Form::vst3Host)
        || (format == "LV2" && state.form == StateFile::Form::lv2Host))
        return state.bytes;

    // The instance's own host state, with the file's block in place of its own.
    juce::MemoryBlock current;
    plugin.getStateInformation (current);
    if (format == "VST3")
    {
        auto xml = parsePlain (cv::stateBlockText (current.getData(), current.getSize()));
        const auto component = xml != nullptr ? vst3Component (*xml) : std::nullopt;
        if (component)
        {
            // The wrapper's own data (the bypass) stays as the instance has it.
            const auto parts = cv::splitVst3State (component->getData(), component->getSize());
            juce::MemoryBlock replaced (state.block);
            replaced.append (static_cast<const char*> (component->getData()) + parts.pluginSize,
                             component->getSize() - parts.pluginSize);
            auto* child = xml->getChildByName (vst3ComponentTag);
            child->deleteAllTextElements();
            child->addTextElement (replaced.toBase64Encoding());
            juce::MemoryBlock out;
            juce::AudioProcessor::copyXmlToBinary (*xml, out);
            return out;
        }
    }
    else if (format == "LV2")
    {
        const auto text = current.toString();
        if (const auto literal = lv2Literal (text); ! literal.isEmpty())
        {
            const auto replaced = text.replaceSection (literal.getStart(), literal.getLength(), state.block.toBase64Encoding());
            return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        }
    }
    error = "cannot hand a " + formName (state.form) + " to this " + format + " plug-in";
    return std::nullopt;
}
} // namespace render
