#pragma once
#include "processor/CalvetraProcessor.h"
#include "support/ProcessorRig.h"

#include <gtest/gtest.h>

namespace displaytest
{
// Sets a parameter from its plain value the way a host automates it.
inline void setPlain (CalvetraProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

inline float raw (const CalvetraProcessor& p, const char* id)
{
    return p.parameters().getRawParameterValue (id)->load();
}

inline void setIrName (CalvetraProcessor& p, const juce::String& name)
{
    const juce::ScopedLock hold (p.irLock);
    p.irName = name;
}
} // namespace displaytest
