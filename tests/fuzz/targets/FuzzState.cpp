// Arbitrary bytes as a host hands back a saved project, taken apart as the format
// wrappers take them: as a VST3 block (the plug-in's part, and the wrapper's tree
// read as the framework reads it) and as an LV2 state text. Afterwards the processor must still process cleanly, and the state it then
// saves must carry it whole: restored into a second instance, it gives the same
// eighteen parameter values and the same requested response.

#include "FuzzRig.h"

#include "processor/HostStateFraming.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
CalvetraProcessor& mirror()
{
    static auto* p = [] {
        auto* m = new CalvetraProcessor();
        fuzzrig::stopTimerOf (*m);
        fuzzrig::deleteAtExit (m);
        return m;
    }();
    return *p;
}

juce::String requested (CalvetraProcessor& p)
{
    return p.irLoader.requested();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzrig::stopTimerOf (fuzzrig::processor());
    mirror();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = fuzzrig::processor();
    const auto parts = cv::splitVst3State (data, size);
    if (parts.privateData != nullptr)
        (void) juce::ValueTree::readFromData (parts.privateData, parts.privateSize);
    p.setStateInformation (data, (int) parts.pluginSize);

    juce::MemoryBlock decoded;
    if (cv::decodeStateText (reinterpret_cast<const char*> (data), size, decoded))
        p.setStateInformation (decoded.getData(), (int) decoded.getSize());
    fuzzrig::processAndCheck (2);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    auto& m = mirror();
    m.setStateInformation (saved.getData(), (int) saved.getSize());

    const auto& params = p.getParameters();
    const auto& copies = m.getParameters();
    // Skewed ranges convert plain and normalised values through pow(): one round
    // trip through the saved plain value may move the normalised one by a few ulps.
    constexpr float tolerance = 1.0e-6f;
    for (int i = 0; i < params.size(); ++i)
        if (std::abs (params[i]->getValue() - copies[i]->getValue()) > tolerance)
        {
            std::fprintf (stderr, "parameter %d restores as %g instead of %g\n", i,
                          (double) copies[i]->getValue(), (double) params[i]->getValue());
            std::abort();
        }
    if (requested (p) != requested (m))
    {
        std::fprintf (stderr, "response \"%s\" restores as \"%s\"\n", requested (p).toRawUTF8(), requested (m).toRawUTF8());
        std::abort();
    }
    return 0;
}
