#pragma once
#include "ir/BuiltinIr.h"
#include "processor/CalvetraProcessor.h"
#include "support/MessageLoop.h"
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

// Loads the built-in response of that name through the loader, as a choice in
// the menu does, and waits until its name is published.
inline void setIrName (CalvetraProcessor& p, const juce::String& name)
{
    for (int n = 0; n < cv::kNumBuiltinIrs; ++n)
    {
        if (name == cv::builtinIrName (n))
        {
            p.irLoader.request ("qv:" + juce::String (n));
            ASSERT_TRUE (testsupport::waitFor ([&] { return p.irLoader.name() == name; })) << name;
            return;
        }
    }
    FAIL() << "no built-in response is named " << name;
}
} // namespace displaytest
