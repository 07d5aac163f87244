#pragma once
// Running the built standalone application as a separate process, the way a
// player starts it, and watching its window from outside.
#include "support/ScreenGrab.h"
#include "support/ProgramRun.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

namespace hosteditor
{
// The settings file the application reads at start and writes at quit.
inline juce::File standaloneSettingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("QV-Calvetra.settings");
}

using testsupport::startProgram;
using testsupport::waitFor;

// Why the built application cannot be run here, or null when it can.
inline const char* whyNoStandalone()
{
    if (! usePrivateXServer())
        return "needs an X server (run under xvfb-run)";
    if (juce::String (CALVETRA_BUILT_STANDALONE).isEmpty())
        return "this tree builds no standalone application (the sanitizer trees)";
    return nullptr;
}

// ALSA with an empty configuration: no ALSA device for the application to open.
inline bool hideAlsaDevices (const juce::File& home)
{
    const auto noDevices = home.getChildFile ("alsa-without-devices.conf");
    return noDevices.replaceWithText ("") && setenv ("ALSA_CONFIG_PATH", noDevices.getFullPathName().toRawUTF8(), 1) == 0;
}

// The grabbed window as a PNG, to look at.
inline void snapshot (const std::vector<std::uint32_t>& pixels, const TopWindow& window, const juce::File& file)
{
    juce::Image image (juce::Image::RGB, window.width, window.height, false);
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            image.setPixelAt (x, y, juce::Colour (pixels[static_cast<size_t> (y * window.width + x)]));
    juce::FileOutputStream out (file);
    if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace hosteditor
