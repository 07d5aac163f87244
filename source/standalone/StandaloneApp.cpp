// The application around the plug-in when it runs without a DAW: JUCE's
// standalone window (audio device settings, the plug-in's editor), with its
// settings in the user's application-data folder, beside the sounds, a clean
// quit when the system asks with a signal as well as with the window, and a
// watch on the audio device that tells of its loss and reopens it.
#include "standalone/AudioDeviceWatch.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#if JUCE_LINUX || JUCE_BSD
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
#if JUCE_LINUX || JUCE_BSD
// SIGTERM, SIGINT and SIGHUP become one byte on this pipe; the message loop
// reads it and quits as if the window had been closed (the state is saved).
int signalPipe[2] = { -1, -1 };

extern "C" void requestQuitFromSignal (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (signalPipe[1], &byte, 1);
}
#endif

class CalvetraStandaloneApp : public juce::JUCEApplication
{
public:
    CalvetraStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        // ~/.config/QV-Calvetra.settings, or under $XDG_CONFIG_HOME when set.
        options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName();
        settings.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        listenForQuitSignals();
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.getUserSettings(), false);
        window->setVisible (true);

        auto& holder = *window->pluginHolder;
        deviceWatch = std::make_unique<AudioDeviceWatch> (
            holder.deviceManager, *window,
            AudioDeviceWatch::Channels { holder.getNumInputChannels(), holder.getNumOutputChannels() },
            [&holder] { holder.showAudioSettingsDialog(); });
    }

    void shutdown() override
    {
        deviceWatch = nullptr;
        window = nullptr;
        settings.saveIfNeeded();
#if JUCE_LINUX || JUCE_BSD
        if (signalPipe[0] >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (signalPipe[0]);
#endif
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // An open dialog is closed first; the quit is asked again once it has gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] { if (auto* app = JUCEApplicationBase::getInstance()) app->systemRequestedQuit(); });
        else
            quit();
    }

private:
    void listenForQuitSignals()
    {
#if JUCE_LINUX || JUCE_BSD
        if (::pipe (signalPipe) != 0)
            return;
        for (auto fd : signalPipe)
            ::fcntl (fd, F_SETFD, FD_CLOEXEC);
        ::fcntl (signalPipe[1], F_SETFL, O_NONBLOCK);

        juce::LinuxEventLoop::registerFdCallback (signalPipe[0], [this] (int fd)
        {
            char bytes[16];
            [[maybe_unused]] const auto drained = ::read (fd, bytes, sizeof bytes);
            systemRequestedQuit();
        });

        struct sigaction action {};
        action.sa_handler = requestQuitFromSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : { SIGTERM, SIGINT, SIGHUP })
            ::sigaction (signal, &action, nullptr);
#endif
    }

    juce::ApplicationProperties settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    // After the window, whose device manager and content it watches: it goes first.
    std::unique_ptr<AudioDeviceWatch> deviceWatch;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new CalvetraStandaloneApp(); }
