#include "processor/CalvetraProcessor.h"
#include "processor/HostStateFraming.h"
#include "processor/XmlTextGuard.h"

#include <cmath>
#include <cstring>

namespace
{
// The XML text of a wrapped block, or empty when the block is not one.
juce::String unwrapText (const void* data, int sizeInBytes)
{
    return sizeInBytes > 0 ? cv::stateBlockText (data, static_cast<size_t> (sizeInBytes)) : juce::String();
}

// XML forbids an attribute twice in one element; the framework's parser keeps
// both, the parameter then takes the first and the tree (so the next save) the
// last. Such a text is not one of ours and is refused.
bool repeatsAnAttribute (const juce::XmlElement& element)
{
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));
    names.sort (false);
    for (int i = 1; i < names.size(); ++i)
        if (names[i] == names[i - 1])
            return true;
    for (const auto* child : element.getChildIterator())
        if (repeatsAnAttribute (*child))
            return true;
    return false;
}

// A stored value that reads as NaN or infinity would pass the framework's range
// clamping unchanged; such a value counts as absent, so the parameter takes its default.
void dropNonFiniteValues (juce::ValueTree& tree)
{
    static const juce::Identifier valueId ("value");
    for (auto child : tree)
        if (child.hasProperty (valueId) && ! std::isfinite (static_cast<float> (child.getProperty (valueId))))
            child.removeProperty (valueId, nullptr);
}
// The framework gives a parameter that the restored tree does not mention its
// default value. A parameter left out keeps its current value instead: its
// current child is carried into the tree before the replace.
void keepUnmentionedParameters (juce::ValueTree& restored, const juce::ValueTree& current)
{
    static const juce::Identifier idId ("id");
    for (const auto& child : current)
    {
        const auto id = child.getProperty (idId);
        if (! restored.getChildWithProperty (idId, id).isValid())
            restored.appendChild (child.createCopy(), nullptr);
    }
}
} // namespace

void CalvetraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The framework first writes every parameter's current value into the copy.
    auto state = apvts.copyState();
    state.setProperty ("ir", irLoader.requested(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

juce::ValueTree CalvetraProcessor::decodeState (const void* data, int sizeInBytes)
{
    const auto text = unwrapText (data, sizeInBytes);
    if (text.isEmpty())
        return {};

    // Our blocks never carry a document type, inner processing instructions or
    // deep nesting, on which the framework's parser can exhaust the stack or hang.
    if (! cv::isSafeToParse (text))
        return {};

    const auto xml = juce::parseXML (text);
    if (xml == nullptr || xml->isTextElement() || repeatsAnAttribute (*xml))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    if (tree.isValid())
        dropNonFiniteValues (tree);
    return tree;
}

void CalvetraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto tree = decodeState (data, sizeInBytes);
    if (! tree.isValid())
        return;

    const juce::Identifier nameId (soundNameProperty);
    const auto sound = tree.getProperty (nameId).toString().trim();
    tree.removeProperty (nameId, nullptr);

    // While audio runs, the wet output fades out on the settings it had and in
    // again on these (see the audio path): the parameters themselves are those
    // restored as soon as this returns.
    restoresBegun.fetch_add (1, std::memory_order_acq_rel);
    auto ir = tree.getProperty ("ir").toString();
    if (ir.isEmpty())
        ir = "qv:0";
    irLoader.request (ir);
    keepUnmentionedParameters (tree, apvts.copyState());
    // The timer may start loading the response while the parameters are replaced.
    apvts.replaceState (tree);
    sendModeLocked.store (true);
    restoresEnded.fetch_add (1, std::memory_order_acq_rel);
    if (sound.isNotEmpty())
        showFactorySound (sound);
}

void CalvetraProcessor::showFactorySound (const juce::String& name)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        soundName = name;
        soundIsFactory = true;
        return;
    }
    juce::MessageManager::callAsync ([this, flag = alive, name]
    {
        if (! flag->load())
            return;
        soundName = name;
        soundIsFactory = true;
    });
}
