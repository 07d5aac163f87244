// An impulse-response file of arbitrary bytes, loaded by the processor's own
// loading job: the bytes are written as a .wav, .aif, .flac or .ogg file (by the
// magic at their start, else by their length), requested as a user response,
// the timer is ticked, the job runs on the pool thread, and then the audio
// path runs with IR MIX fully up so the response reaches the convolution.

#include "FuzzRig.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
juce::File folder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Music/QV IR");
}

const char* extensionFor (const std::uint8_t* data, std::size_t size)
{
    auto starts = [data, size] (const char* magic) {
        const auto n = std::strlen (magic);
        return size >= n && std::memcmp (data, magic, n) == 0;
    };
    if (starts ("RIFF") || starts ("RF64") || starts ("RIFX"))
        return ".wav";
    if (starts ("FORM"))
        return ".aif";
    if (starts ("fLaC"))
        return ".flac";
    if (starts ("OggS"))
        return ".ogg";
    const char* const any[] = { ".wav", ".aif", ".flac", ".ogg" };
    return any[size % 4];
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzrig::processor();
    fuzzrig::stopTimerOf (fuzzrig::processor());
    folder().createDirectory();
    fuzzrig::setPlain ("irmix", 1.0f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = fuzzrig::processor();

    // Two names in turn: the timer loads nothing for the identifier it loaded last.
    static int turn = 0;
    turn ^= 1;
    for (const char* ext : { ".wav", ".aif", ".flac", ".ogg" })
        folder().getChildFile (juce::String ("Fuzz ") + (turn ? "A" : "B") + ext).deleteFile();
    const auto file = folder().getChildFile (juce::String ("Fuzz ") + (turn ? "A" : "B") + extensionFor (data, size));
    if (! file.replaceWithData (data, size))
        return 0;

    p.irLoader.request (file.getFullPathName());
    fuzzrig::tickTimerOf (p);
    if (p.irLoader.lastHandedOver() != file.getFullPathName())
    {
        std::fprintf (stderr, "the timer did not hand the request to a job\n");
        std::abort();
    }
    // The job ends by clearing irLoading; -timeout catches one that never does.
    while (p.irLoader.isLoading())
        std::this_thread::sleep_for (std::chrono::microseconds (50));

    fuzzrig::processAndCheck (4);
    return 0;
}
