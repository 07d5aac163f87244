// setStateInformation on arbitrary bytes, as a host hands back a saved project.
// Afterwards the processor must still process cleanly, and the state it then
// saves must carry it whole: restored into a second instance, it gives the same
// eighteen parameter values and the same requested response.

#include "FuzzRig.h"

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
    p.setStateInformation (data, (int) size);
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
