// The standalone application playing through JACK when the JACK server goes
// away and comes back, or comes only after the application: while it is away
// the window says so, and once it is there the application is in the JACK
// graph and a tone sent into it comes out of it, with nobody touching its
// settings. The server is jackd's dummy
// driver under a name of this test's own; the listener is a JACK client here.
#include "host/HostRig.h"
#include "standalone/AudioDeviceWatch.h"

#include <gtest/gtest.h>

#if __has_include(<jack/jack.h>)
 #include <jack/jack.h>
 #define CALVETRA_TEST_HAS_JACK 1
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <dlfcn.h>
#include <set>
#include <span>
#include <sys/wait.h>

#if CALVETRA_TEST_HAS_JACK
namespace
{
using namespace hosttest;

constexpr int eventBoundMs = 240000;   // only stops a hang; each wait ends on its event

// libjack is opened at run time, as JUCE itself does, so the test links nothing more.
struct JackLib
{
    void* lib = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#define CALVETRA_JACK_FN(name) decltype (&::name) name = lib != nullptr ? reinterpret_cast<decltype (&::name)> (dlsym (lib, #name)) : nullptr;
    CALVETRA_JACK_FN (jack_client_open)
    CALVETRA_JACK_FN (jack_port_register)
    CALVETRA_JACK_FN (jack_port_get_buffer)
    CALVETRA_JACK_FN (jack_port_by_name)
    CALVETRA_JACK_FN (jack_port_name)
    CALVETRA_JACK_FN (jack_set_process_callback)
    CALVETRA_JACK_FN (jack_on_shutdown)
    CALVETRA_JACK_FN (jack_activate)
    CALVETRA_JACK_FN (jack_connect)
    CALVETRA_JACK_FN (jack_get_sample_rate)
#undef CALVETRA_JACK_FN

    bool ok() const
    {
        return jack_client_open != nullptr && jack_port_register != nullptr && jack_port_get_buffer != nullptr
            && jack_port_by_name != nullptr && jack_port_name != nullptr && jack_set_process_callback != nullptr
            && jack_on_shutdown != nullptr && jack_activate != nullptr && jack_connect != nullptr
            && jack_get_sample_rate != nullptr;
    }
};

// A JACK client that plays a tone into the application and listens to what
// comes out. Its process callback only counts: the periods in which it heard
// something, and those of the server at all.
struct Listener
{
    JackLib& jack;
    jack_client_t* client = nullptr;
    jack_port_t* tone = nullptr;
    jack_port_t* heard = nullptr;
    double phase = 0.0, step = 0.0;
    std::atomic<int> periods { 0 };
    std::atomic<int> loudPeriods { 0 };
    std::atomic<bool> serverGone { false };

    explicit Listener (JackLib& lib) : jack (lib) {}

    // No jack_client_close: once the server has gone the client is left as it
    // is, since libjack may wait on the dead server there.
    bool open()
    {
        jack_status_t status {};
        client = jack.jack_client_open ("calvetra-listener", JackNoStartServer, &status);
        if (client == nullptr)
            return false;
        tone = jack.jack_port_register (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        heard = jack.jack_port_register (client, "heard", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        step = 2.0 * juce::MathConstants<double>::pi * 440.0 / jack.jack_get_sample_rate (client);
        jack.jack_set_process_callback (client, [] (jack_nframes_t frames, void* self) { return static_cast<Listener*> (self)->process (frames); }, this);
        jack.jack_on_shutdown (client, [] (void* self) { static_cast<Listener*> (self)->serverGone = true; }, this);
        return tone != nullptr && heard != nullptr && jack.jack_activate (client) == 0;
    }

    int process (jack_nframes_t frames)
    {
        auto* out = static_cast<float*> (jack.jack_port_get_buffer (tone, frames));
        const auto* in = static_cast<const float*> (jack.jack_port_get_buffer (heard, frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            out[i] = 0.25f * static_cast<float> (std::sin (phase));
            phase = std::fmod (phase + step, 2.0 * juce::MathConstants<double>::pi);
        }
        ++periods;
        if (testsupport::peakAbs (std::span<const float> (in, frames)) > 0.05f)
            ++loudPeriods;
        return 0;
    }

    bool applicationInGraph() const
    {
        return jack.jack_port_by_name (client, "QV-Calvetra:in_1") != nullptr
            && jack.jack_port_by_name (client, "QV-Calvetra:out_1") != nullptr;
    }

    // The tone into the application's first input, its first output to us; 0,
    // or the first error JACK gave. The ports appear before their client is
    // active, and JACK refuses to connect them until it is: the caller tries again.
    int connectToApplication()
    {
        const auto connect = [&] (const char* from, const char* to)
        {
            const int error = jack.jack_connect (client, from, to);
            return error == EEXIST ? 0 : error;
        };
        if (const int error = connect (jack.jack_port_name (tone), "QV-Calvetra:in_1"))
            return error;
        return connect ("QV-Calvetra:out_1", jack.jack_port_name (heard));
    }
};

// The settings a player leaves after choosing JACK's system ports in the audio
// settings and unticking the input mute.
void writeJackSettings()
{
    ASSERT_TRUE (standaloneSettingsFile().getParentDirectory().createDirectory());
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", "system");
    setup.setAttribute ("audioInputDeviceName", "system");
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (standaloneSettingsFile(), options);
    settings.setValue ("audioSetup", &setup);
    settings.setValue ("shouldMuteInput", false);
    ASSERT_TRUE (settings.save());
}

} // namespace

TEST (StandaloneJack, ServerGoneIsShownAndTheApplicationPlaysAgainWhenItReturns)
{
    if (const auto* why = whyNoStandalone())
        GTEST_SKIP() << why;
    JackLib jack;
    const auto jackd = findProgram ("jackd");
    if (! jack.ok() || jackd == juce::File())
        GTEST_SKIP() << "needs jackd and libjack (scripts/deps.sh installs jackd2)";
    const juce::File app (CALVETRA_BUILT_STANDALONE);
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();

    const auto home = juce::File ("~");
    setenv ("JACK_NO_START_SERVER", "1", 1);
    // No ALSA device to fall back on: only JACK plays.
    ASSERT_TRUE (hideAlsaDevices (home));
    writeJackSettings();

    struct Row
    {
        const char* name;
        bool serverAtStart;   // else JACK comes up only after the application
    };
    const Row rows[] = {
        { "JACK stops while the application plays, then starts again", true },
        { "the application starts before JACK", false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A server of this run's own, never one a player or another test runs.
        JackServer server;
        server.boundMs = eventBoundMs;
        juce::File serverLog;
        // Each listener is leaked on purpose: a client whose server went away is never closed.
        const auto serverWithListener = [&] (const char* logName) -> Listener*
        {
            serverLog = home.getChildFile (logName);
            if (! server.start (serverLog))
                return nullptr;
            auto* listener = new Listener (jack);
            return testsupport::pumpUntil ([&] { return listener->open(); }, eventBoundMs) ? listener : nullptr;
        };
        Listener* first = nullptr;
        if (row.serverAtStart)
        {
            first = serverWithListener ("jackd-1.log");
            ASSERT_NE (first, nullptr) << serverLog.loadFileAsString();
        }

        const auto appLog = home.getChildFile ("standalone-jack.log");
        const pid_t pid = startProgram ({ app.getFullPathName() }, appLog);
        ASSERT_GT (pid, 0);
        struct Quit
        {
            pid_t pid;
            ~Quit() { stopProgram (pid, SIGTERM, 30000); }
        } quit { pid };
        const auto said = [&] { return "the application said:\n" + appLog.loadFileAsString().toStdString(); };

        hosteditor::TopWindow window;
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return findStandaloneWindow (window); }, eventBoundMs)) << said();

        // The pixels of the window that carry the banner's colour.
        const auto bannerColour = AudioDeviceWatch::bannerColour().getARGB();
        std::vector<std::uint32_t> pixels;
        const auto bannerPixels = [&]
        {
            hosteditor::findTopWindow ("QV-Calvetra", window);
            hosteditor::grabScreen (window.x, window.y, window.width, window.height, pixels);
            return std::count (pixels.begin(), pixels.end(), bannerColour);
        };
        // A banner across the window: hundreds of pixels wide, tens high, less its text.
        const auto bannerShown = [&] { return bannerPixels() > 5000; };
        const auto painted = [&] { bannerPixels(); return std::set<std::uint32_t> (pixels.begin(), pixels.end()).size() > 200; };

        // Playing through JACK: in the graph, and the tone comes back out.
        const auto plays = [&] (Listener& l)
        {
            if (! testsupport::pumpUntil ([&] { return l.applicationInGraph(); }, eventBoundMs))
                return ::testing::AssertionFailure() << "the application is not in the JACK graph";
            int error = 0;
            if (! testsupport::pumpUntil ([&] { return (error = l.connectToApplication()) == 0; }, eventBoundMs))
                return ::testing::AssertionFailure() << "cannot connect to the application's ports (error " << error << ")";
            const int before = l.loudPeriods.load();
            if (! testsupport::pumpUntil ([&] { return l.loudPeriods.load() > before + 20; }, eventBoundMs))
                return ::testing::AssertionFailure() << "no sound out of the application (" << l.periods.load() << " periods)";
            return ::testing::AssertionSuccess();
        };

        ASSERT_TRUE (testsupport::pumpUntil (painted, eventBoundMs));
        if (first != nullptr)
        {
            ASSERT_TRUE (plays (*first)) << said();
            EXPECT_EQ (bannerPixels(), 0) << "a banner while the device plays";
            // The server stops: the application tells the player.
            ASSERT_TRUE (server.stop());
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return first->serverGone.load(); }, eventBoundMs));
        }
        EXPECT_TRUE (testsupport::pumpUntil (bannerShown, eventBoundMs)) << "no message while JACK is away; " << bannerPixels() << " pixels\n" << said();
        savePng (imageOf (pixels, window.width, window.height), home.getChildFile ("standalone-jack-away.png"));
        ASSERT_EQ (waitpid (pid, nullptr, WNOHANG), 0) << "the application ended; " << said();

        // The server comes: the application is in its graph and plays, by itself.
        auto* listener = serverWithListener ("jackd-2.log");
        ASSERT_NE (listener, nullptr) << serverLog.loadFileAsString();
        EXPECT_TRUE (plays (*listener)) << said();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return bannerPixels() == 0; }, eventBoundMs)) << "the message stays once JACK is there";
        savePng (imageOf (pixels, window.width, window.height), home.getChildFile ("standalone-jack-there.png"));
    }
}
#endif
