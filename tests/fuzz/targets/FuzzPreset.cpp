// qvpresets::load on arbitrary file contents: the bytes become a sound file in
// the sounds folder and are loaded as the SUONI menu does. The processor must
// still process cleanly afterwards.

#include "FuzzRig.h"

#include "presets/PresetStore.h"

namespace
{
const char* const kProduct = "QV-Calvetra";
const char* const kName = "Fuzz";
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzrig::processor();
    fuzzrig::stopTimerOf (fuzzrig::processor());
    qvpresets::folderFor (kProduct).createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = fuzzrig::processor();
    const auto file = qvpresets::fileFor (kProduct, kName);
    if (! file.replaceWithData (data, size))
        return 0;
    qvpresets::load (p, kProduct, kName);
    fuzzrig::processAndCheck (2);
    return 0;
}
