#include "processor/CalvetraProcessor.h"

void CalvetraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    juce::String ir;
    {
        const juce::ScopedLock lock (irLock);
        ir = irRequested;
    }
    state.setProperty ("ir", ir, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CalvetraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    auto ir = tree.getProperty ("ir", "qv:0").toString();
    if (ir.isEmpty())
        ir = "qv:0";
    {
        const juce::ScopedLock lock (irLock);
        irRequested = ir;
    }
    apvts.replaceState (tree);
    sendModeLocked.store (true);
}
