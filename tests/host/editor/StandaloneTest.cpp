// The standalone application as a guitarist starts it: under an X server and
// with no audio device at all, it opens the editor (and says that no device
// plays), and a close request (the window's close button, or SIGTERM from the
// system) ends it cleanly with the sound kept for the next start.
#include "host/HostRig.h"
#include "standalone/AudioDeviceWatch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace hosttest;

// The settings file the application reads at start: its audio device choice
// left out, its saved state a plug-in state block with the given machine.
void writeSettings (int machine)
{
    const auto block = stateBlockWith ({ { "mode", machine } });

    // The config folder may not exist yet in a fresh test home.
    ASSERT_TRUE (standaloneSettingsFile().getParentDirectory().createDirectory());
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (standaloneSettingsFile(), options);
    settings.setValue ("filterState", block.toBase64Encoding());
    ASSERT_TRUE (settings.save());
}

// The machine in the state the application saved, or -1.
int savedMachine()
{
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (standaloneSettingsFile(), options);
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (settings.getValue ("filterState")))
        return -1;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (xml == nullptr)
        return -1;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "mode")
            return param->getIntAttribute ("value", -1);
    return -1;
}

} // namespace

TEST (Standalone, StartsWithoutAnAudioDeviceShowsTheEditorAndQuitsCleanlyOnRequest)
{
    if (const auto* why = whyNoStandalone())
        GTEST_SKIP() << why;
    const juce::File app (CALVETRA_BUILT_STANDALONE);
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();

    // No audio device at all: ALSA with an empty configuration, no JACK server started.
    const auto home = juce::File ("~");
    ASSERT_TRUE (hideAlsaDevices (home));
    setenv ("JACK_NO_START_SERVER", "1", 1);

    struct Row
    {
        const char* request;
        int machine;   // the sound it starts with, which it must keep
    };
    const Row rows[] = { { "window close", 4 }, { "SIGTERM", 9 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.request);
        writeSettings (row.machine);
        const auto log = home.getChildFile ("standalone.log");
        const pid_t pid = startProgram ({ app.getFullPathName() }, log);
        ASSERT_GT (pid, 0);

        hosteditor::TopWindow window;
        const bool shown = testsupport::pumpUntil ([&] { return findStandaloneWindow (window); }, 60000);
        if (! shown)
        {
            stopProgram (pid, SIGKILL, 30000);
            FAIL() << "no editor window; the application said:\n" << log.loadFileAsString();
        }

        // The editor's own picture inside the window, not an empty frame: once
        // painted, its panel shows many colours.
        std::vector<std::uint32_t> pixels;
        const auto colours = [&]
        {
            hosteditor::grabScreen (window.x, window.y, window.width, window.height, pixels);
            return std::set<std::uint32_t> (pixels.begin(), pixels.end()).size();
        };
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return colours() > 200; }, 60000)) << colours() << " colours";
        // Without a device it is silent, and its window says so.
        const auto bannerPixels = [&] { return std::count (pixels.begin(), pixels.end(), AudioDeviceWatch::bannerColour().getARGB()); };
        EXPECT_TRUE (testsupport::pumpUntil ([&] { colours(); return bannerPixels() > 5000; }, 60000)) << bannerPixels() << " pixels of the banner";
        if (row.machine == rows[0].machine)
            savePng (imageOf (pixels, window.width, window.height), home.getChildFile ("standalone.png"));

        if (juce::String (row.request) == "SIGTERM")
            kill (pid, SIGTERM);
        else
            ASSERT_TRUE (hosteditor::requestClose (window.id));

        int status = 0;
        const bool ended = waitForEnd (pid, 30000, status);
        ASSERT_TRUE (ended) << "still running after the request";
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status << "\n" << log.loadFileAsString();
        EXPECT_EQ (savedMachine(), row.machine) << "the sound it started with, saved again at the quit";
    }
}
