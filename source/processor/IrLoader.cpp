#include "processor/IrLoader.h"

#include "ir/BuiltinIr.h"
#include "ir/IrIdentifier.h"
#include "ir/IrPreparation.h"

#include <new>

namespace
{
const char* const kUnreadable = "IR non leggibile";
} // namespace

IrLoader::IrLoader (cv::Convolver& convolution)
{
    shared->formatManager.registerBasicFormats();
    shared->requestedId = "qv:0";
    shared->target = &convolution;
    startTimer (100);
}

IrLoader::~IrLoader()
{
    closing.store (true);
    stopTimer();
    while (ticksRunning.load() > 0)
        juce::Thread::yield();
    jobs.dropPending();
    // A job running on (a read from a stalled network drive, say) keeps the
    // shared part alive; it only has to stop reaching the convolution.
    shared->closing.store (true);
    const std::lock_guard<std::mutex> guard (shared->targetLock);
    shared->target = nullptr;
}

void IrLoader::request (const juce::String& identifier)
{
    const juce::ScopedLock sl (shared->lock);
    shared->requestedId = identifier;
}

juce::String IrLoader::requested() const
{
    const juce::ScopedLock sl (shared->lock);
    return shared->requestedId;
}

juce::String IrLoader::name() const
{
    const juce::ScopedLock sl (shared->lock);
    return shared->loadedName;
}

void IrLoader::Shared::publishName (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    loadedName = text;
}

void IrLoader::timerCallback()
{
    ticksRunning.fetch_add (1);
    if (! closing.load())
        queueRequested();
    ticksRunning.fetch_sub (1);
}

juce::String IrLoader::claimRequested()
{
    const auto id = requested();
    if (id.isEmpty() || id == loadingId || shared->loading.load())
        return {};

    loadingId = id;
    shared->loading.store (true);
    return id;
}

void IrLoader::queueRequested()
{
    const juce::ScopedLock sl (handOverLock);
    if (const auto id = claimRequested(); id.isNotEmpty())
        jobs.post ([s = shared, id] { s->load (id); });
}

void IrLoader::settle()
{
    for (;;)
    {
        juce::String id;
        {
            const juce::ScopedLock sl (handOverLock);
            if (! shared->loading.load())
            {
                id = claimRequested();
                if (id.isEmpty())
                    return; // the latest request is the one loaded
            }
        }
        if (id.isNotEmpty())
            shared->load (id); // a request made meanwhile is taken up on the next pass
        else
            juce::Thread::sleep (1); // a job runs on the pool: its end is a few reads away
    }
}

// Runs on a worker of the pool. Never reads the request: one made meanwhile is
// taken up by the first tick after `loading` clears.
void IrLoader::Shared::load (const juce::String& id)
{
    std::optional<cv::PreparedIr> prepared;
    juce::String loaded;
    try
    {
        if (cv::isBuiltinIrId (id))
        {
            const int n = cv::builtinIrNumber (id);
            prepared = cv::prepareBuiltinIr (n);
            loaded = cv::builtinIrName (n);
        }
        // Only full paths name files: a relative one would depend on the
        // host's current folder.
        else if (juce::File::isAbsolutePath (id))
        {
            const juce::File file (id);
            prepared = cv::readIrFile (formatManager, file);
            loaded = file.getFileNameWithoutExtension();
        }
    }
    catch (const std::bad_alloc&)
    {
        prepared.reset(); // a header that asks for more memory than there is
    }

    if (closing.load()) // the loader is gone
    {
        loading.store (false);
        return;
    }

    if (! prepared)
    {
        // The convolution keeps its previous response; IR MIX fades out.
        publishName (kUnreadable);
        ready.store (false);
        loading.store (false);
        return;
    }

    cv::normaliseEnergy (prepared->buffer);
    // The convolver trims, converts and builds it on its own thread; this
    // returns at once, and the audio path crossfades to it when it is ready.
    const auto& b = prepared->buffer;
    const auto length = static_cast<size_t> (b.getNumSamples());
    cv::StereoTaps taps { { b.getReadPointer (0), b.getReadPointer (0) + length },
                          { b.getReadPointer (1), b.getReadPointer (1) + length } };
    {
        const std::lock_guard<std::mutex> guard (targetLock);
        if (target == nullptr)
        {
            loading.store (false);
            return;
        }
        target->load (std::move (taps), prepared->sampleRate);
    }
    ready.store (true);
    publishName (loaded);
    loading.store (false);
}
