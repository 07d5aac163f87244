/*
 * Gives the state tests a table of non-default values, access to parameters in their own units,
 * and ways to build, apply and compare state blocks. A test typically sets a processor up, gets a
 * block from stateOf or wrapText, hands it to restore, and then compares a Snapshot or single
 * plain values. Parameters store values from 0 to 1, so the helpers convert on the way in and out.
 */
#pragma once

#include "processor/CalvetraProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace statetest
{
// A plain (unnormalised) value for one parameter.
struct Setting
{
    const char* id;
    float value;
};

// Every parameter at a value other than its default, in its own units.
inline const std::vector<Setting>& nonDefaults()
{
    // Built on the first call and kept until the program ends, so references to it stay valid. If
    // a parameter's default came to equal its entry, tests could no longer tell a restored value
    // from an untouched one.
    static const std::vector<Setting> settings {
        { "mode", 3.0f },     { "time", 0.25f },    { "repeats", 0.9f }, { "mix", 0.6f },
        { "filter", 0.2f },   { "grit", 0.7f },     { "speed", 0.8f },   { "depth", 0.65f },
        { "p1", 0.15f },      { "p2", 0.85f },      { "on", 0.0f },      { "infinite", 1.0f },
        { "sync", 0.0f },     { "wet100", 1.0f },   { "spread", 0.1f },  { "lowcut", 300.0f },
        { "hicut", 4000.0f }, { "irmix", 0.45f },
    };
    return settings;
}

inline juce::RangedAudioParameter& param (CalvetraProcessor& p, const char* id)
{
    auto* parameter = p.parameters().getParameter (id);
    // Throwing makes a mistyped id fail the test with its name instead of dereferencing null.
    if (parameter == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *parameter;
}

inline float plain (CalvetraProcessor& p, const char* id)
{
    auto& parameter = param (p, id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

inline void setPlain (CalvetraProcessor& p, const char* id, float value)
{
    auto& parameter = param (p, id);
    // The setter expects the 0 to 1 form, hence the conversion; plain does the reverse.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

inline void setAllNonDefault (CalvetraProcessor& p)
{
    for (const auto& s : nonDefaults())
        setPlain (p, s.id, s.value);
}

inline juce::String requestedIr (CalvetraProcessor& p)
{
    return p.irLoader.requested();
}

inline void setRequestedIr (CalvetraProcessor& p, const juce::String& id)
{
    p.irLoader.request (id);
}

// Everything a restore may change: the normalised parameter values, the
// requested response and the INSERT/SEND lock.
struct Snapshot
{
    std::map<std::string, float> values;
    juce::String ir;
    bool locked = false;

    static Snapshot of (CalvetraProcessor& p)
    {
        Snapshot s;
        // Parameters that are not ranged have no paramID to key on here and are left out of the
        // comparison.
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                s.values[ranged->paramID.toStdString()] = ranged->getValue();
        s.ir = requestedIr (p);
        s.locked = p.isSendModeLocked();
        return s;
    }

    // Floats are compared exactly, which suits checks that nothing changed. Values that travelled
    // as text may differ slightly and need a tolerance instead.
    bool operator== (const Snapshot& o) const { return values == o.values && ir == o.ir && locked == o.locked; }
};

inline juce::MemoryBlock stateOf (CalvetraProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Wraps an XML text the way the framework does, without parsing it first.
inline juce::MemoryBlock wrapText (const std::string& text)
{
    juce::MemoryOutputStream out;
    // writeInt stores the low byte first, so this number becomes the bytes "VC2!".
    out.writeInt (0x21324356);
    // The size is in bytes, not characters, and excludes the closing zero: "<a/>" gives a length
    // of 4 and a block of 13 bytes.
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline void restore (CalvetraProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}
} // namespace statetest
