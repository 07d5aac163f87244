#include "processor/CalvetraProcessor.h"

#include "ir/BuiltinIr.h"
#include "ir/IrIdentifier.h"
#include "ir/IrPreparation.h"

#include <new>

namespace
{
const char* const kUnreadable = "IR non leggibile";

bool jobAskedToStop()
{
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

void publishName (CalvetraProcessor& p, const juce::String& name)
{
    const juce::ScopedLock sl (p.irLock);
    p.irName = name;
}

// Runs on the "Pool" thread. Never reads irRequested: a request made meanwhile
// is taken up by the first tick after irLoading clears.
void loadResponse (CalvetraProcessor& p, const juce::String& id)
{
    std::optional<cv::PreparedIr> prepared;
    juce::String name;
    try
    {
        if (cv::isBuiltinIrId (id))
        {
            const int n = cv::builtinIrNumber (id);
            prepared = cv::prepareBuiltinIr (n);
            name = cv::builtinIrName (n);
        }
        // Only full paths name files: a relative one would depend on the
        // host's current folder.
        else if (juce::File::isAbsolutePath (id))
        {
            const juce::File file (id);
            prepared = cv::readIrFile (p.formatManager, file);
            name = file.getFileNameWithoutExtension();
        }
    }
    catch (const std::bad_alloc&)
    {
        prepared.reset(); // a header that asks for more memory than there is
    }

    if (jobAskedToStop()) // the processor is going away
    {
        p.irLoading.store (false);
        return;
    }

    if (! prepared)
    {
        // The convolution keeps its previous response; IR MIX fades out.
        publishName (p, kUnreadable);
        p.irReady.store (false);
        p.irLoading.store (false);
        return;
    }

    cv::normaliseEnergy (prepared->buffer);
    // The convolver trims, converts and builds it on its own thread; this
    // returns at once, and the audio path crossfades to it when it is ready.
    const auto& b = prepared->buffer;
    const auto length = static_cast<size_t> (b.getNumSamples());
    p.convolution.load ({ { b.getReadPointer (0), b.getReadPointer (0) + length },
                          { b.getReadPointer (1), b.getReadPointer (1) + length } },
                        prepared->sampleRate);
    p.irReady.store (true);
    publishName (p, name);
    p.irLoading.store (false);
}
} // namespace

void CalvetraProcessor::timerCallback()
{
    juce::String id;
    {
        const juce::ScopedLock sl (irLock);
        id = irRequested;
    }
    if (id.isEmpty() || id == irLoadingId || irLoading.load())
        return;

    irLoadingId = id;
    irLoading.store (true);
    irPool.addJob ([this, id] { loadResponse (*this, id); });
}
