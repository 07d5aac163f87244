// Convolution of the repeats at IR MIX 1 with three built-in responses: a short
// filter chain, the 2.2 s spring and the 5.5 s cathedral.

#include "BenchCase.h"

#include "ir/BuiltinIr.h"
#include "ir/IrIdentifier.h"

namespace
{
// Loads built-in response n the way the product does (timer tick, pool job),
// then prepares again so the convolution holds it before the timed blocks.
bool loadBuiltin (CalvetraProcessor& p, int n)
{
    const auto id = cv::builtinIrId (n);
    {
        const juce::ScopedLock sl (p.irLock);
        p.irRequested = id;
    }
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (! (p.irLoadingId == id && ! p.irLoading.load() && p.irReady.load()))
    {
        if (juce::Time::getMillisecondCounterHiRes() > giveUp)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    p.prepareToPlay (p.currentSampleRate, p.maxBlockSize);
    bench::setPlain (p, "irmix", 1.0f);
    return true;
}

void registerCase (int n)
{
    bench::Registration ("IR:" + std::string (cv::builtinIrName (n)), [n] (CalvetraProcessor& p) { return loadBuiltin (p, n); });
}

const int kRegistered = []
{
    for (int n : { 0, 1, 7 }) // "Testina a nastro", "Molla", "Cattedrale"
        registerCase (n);
    return 0;
}();
} // namespace
