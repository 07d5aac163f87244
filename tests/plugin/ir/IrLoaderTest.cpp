// The loader through a real processor: timer, pool job, names, readiness, and
// what reaches the convolution.
#include "plugin/ProcessorRig.h"
#include "IrTestFiles.h"

#include "ir/BuiltinIr.h"
#include "ir/IrPreparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace plugintest;

namespace
{

// Tolerance of the partitioned FFT convolution against the exact response:
// single-precision transforms of a few thousand samples.
constexpr float kFftTolerance = 2e-5f;

// Built-in response n as the convolution holds it: normalised, and with the
// tail under -80 dB (1e-4) trimmed away by the convolution's own trim.
std::vector<float> heardBuiltin (int n)
{
    auto prepared = cv::prepareBuiltinIr (n);
    cv::normaliseEnergy (prepared.buffer);
    const auto* x = prepared.buffer.getReadPointer (0);
    std::vector<float> v (x, x + prepared.buffer.getNumSamples());
    while (! v.empty() && std::abs (v.back()) < 1e-4f)
        v.pop_back();
    return v;
}

// The stage's impulse response equals the expected one (zero past its end).
void expectResponse (const std::vector<float>& measured, const std::vector<float>& expected)
{
    for (size_t k = 0; k < measured.size(); ++k)
    {
        const float e = k < expected.size() ? expected[k] : 0.0f;
        ASSERT_NEAR (measured[k], e, kFftTolerance) << "sample " << k;
    }
}

// Files named *.stall hold the loading thread until the gate opens.
juce::File stallingFile (CalvetraProcessor& p, const std::shared_ptr<ReadGate>& gate, const char* name)
{
    auto file = irtest::scratchFolder().getChildFile (name);
    EXPECT_TRUE (writeStallingFile (p, gate, "Stall", file));
    return file;
}

TEST (IrLoader, FirstResponseLoadsWithoutAnyHostCall)
{
    CalvetraProcessor p;
    EXPECT_EQ (p.irLoader.requested(), "qv:0");
    EXPECT_TRUE (p.irLoader.name().isEmpty());
    EXPECT_FALSE (p.irLoader.isReady());
    ASSERT_TRUE (testsupport::waitFor ([&] { return p.irLoader.isReady() && p.irLoader.name() == "Testina a nastro"; }));
    EXPECT_EQ (p.irLoader.lastHandedOver(), "qv:0");
}

// What an impulse through the stage gives afterwards.
enum class Heard { tape, unitImpulse, passesUnchanged, notMeasured };

struct IdCase
{
    const char* id;
    const char* name;
    bool ready;
    Heard heard;
};

// Each identifier follows "Megafono", so what is heard afterwards tells which
// response (if any) the identifier loaded.
TEST (IrLoader, Identifiers)
{
    const IdCase cases[] = {
        { "qv:", "Testina a nastro", true, Heard::tape },
        { "qv:0abc", "Testina a nastro", true, Heard::tape },
        { "QV:1", "IR non leggibile", false, Heard::passesUnchanged },
        { "qv:9", "Cattedrale", true, Heard::unitImpulse },
        { "qv:-1", "Testina a nastro", true, Heard::unitImpulse },
        { "qv:99999999999", "Cattedrale", true, Heard::unitImpulse },
        { "qv: +3", "Radio AM", true, Heard::notMeasured },
        { "relative/response.wav", "IR non leggibile", false, Heard::passesUnchanged },
    };
    const auto tape = heardBuiltin (0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        CalvetraProcessor p;
        ASSERT_TRUE (loadIr (p, "qv:0"));
        ASSERT_TRUE (loadIr (p, "qv:5"));
        ASSERT_TRUE (loadIr (p, c.id));
        EXPECT_EQ (p.irLoader.name(), c.name);
        EXPECT_EQ (p.irLoader.isReady(), c.ready);

        p.prepareToPlay (48000.0, 512);
        const auto heard = stageImpulseResponse (p, 4096);
        if (c.heard == Heard::tape)
            expectResponse (heard.l, tape);
        // Not ready: the stage does not run and the repeats pass as they are.
        else if (c.heard == Heard::unitImpulse || c.heard == Heard::passesUnchanged)
            expectResponse (heard.l, { 1.0f });
    }
}

TEST (IrLoader, RequestingTheLastIdentifierAgainDoesNothing)
{
    CalvetraProcessor p;
    ASSERT_TRUE (loadIr (p, "qv:0"));
    const auto file = irtest::scratchFolder().getChildFile ("appears-later.wav");
    file.deleteFile();
    ASSERT_TRUE (loadIr (p, file.getFullPathName()));
    EXPECT_EQ (p.irLoader.name(), "IR non leggibile");

    // The file appears, the same identifier is asked for again: no job.
    irtest::writeWav (file.getFileName(), irtest::makeContent (2, 100, [] (int, int k) { return k == 0 ? 1.0f : 0.0f; }), 48000.0);
    p.irLoader.request (file.getFullPathName());
    EXPECT_FALSE (testsupport::pumpUntil ([&] { return p.irLoader.isLoading() || p.irLoader.isReady(); }, 400));
    EXPECT_EQ (p.irLoader.name(), "IR non leggibile");

    // After another identifier in between it loads.
    ASSERT_TRUE (loadIr (p, "qv:2"));
    ASSERT_TRUE (loadIr (p, file.getFullPathName()));
    EXPECT_EQ (p.irLoader.name(), "appears-later");
    EXPECT_TRUE (p.irLoader.isReady());
}

// A job kept busy in a stalled read while three requests follow one another:
// once it ends, only the last one is loaded.
TEST (IrLoader, RequestsDuringAJobLoadOnlyTheLast)
{
    CalvetraProcessor p;
    ASSERT_TRUE (loadIr (p, "qv:0"));
    const auto gate = std::make_shared<ReadGate>();
    const auto busy = stallingFile (p, gate, "busy.stall");
    // Lets the job go on whatever happens below.
    struct Guard
    {
        std::shared_ptr<ReadGate> g;
        ~Guard() { g->release(); }
    } guard { gate };

    juce::StringArray loadingIds, names;
    const auto watch = [&]
    {
        loadingIds.addIfNotAlreadyThere (p.irLoader.lastHandedOver());
        names.addIfNotAlreadyThere (p.irLoader.name());
        return false;
    };

    p.irLoader.request (busy.getFullPathName());
    ASSERT_TRUE (testsupport::waitFor ([&] { watch(); return gate->entered.load(); }));
    for (const char* id : { "qv:1", "qv:2", "qv:3" })
    {
        p.irLoader.request (id);
        testsupport::pumpUntil (watch, 250); // two ticks or more
        ASSERT_TRUE (p.irLoader.isLoading()) << "the job should still be held in the read";
    }
    gate->release();
    ASSERT_TRUE (testsupport::waitFor ([&] { watch(); return p.irLoader.lastHandedOver() == "qv:3" && ! p.irLoader.isLoading(); }));
    watch();

    juce::StringArray expected;
    expected.add ("qv:0");
    expected.add (busy.getFullPathName());
    expected.add ("qv:3");
    EXPECT_EQ (loadingIds, expected);
    EXPECT_FALSE (names.contains ("Molla"));
    EXPECT_FALSE (names.contains ("Telefono"));
    EXPECT_EQ (p.irLoader.name(), "Radio AM");
    EXPECT_TRUE (p.irLoader.isReady());
}

struct FileCase
{
    const char* fileName;
    int channels;
    double rate;
    int frames;
};

// Real files of every shape the loader meets; each is named after its file.
TEST (IrLoader, FilesLoadUnderTheirNames)
{
    const FileCase cases[] = {
        { "mono.wav", 1, 48000.0, 2000 },
        { "stereo.wav", 2, 48000.0, 2000 },
        { "three channels.wav", 3, 48000.0, 2000 },
        { "four channels.wav", 4, 48000.0, 2000 },
        { "ten seconds at 44.1 kHz.wav", 2, 44100.0, 441000 },
        { "96 kHz.wav", 2, 96000.0, 96000 },
        { "four hundred.wav", 2, 48000.0, 400 },
        { "short.wav", 1, 48000.0, 12 },
        { "empty.wav", 2, 48000.0, 0 },
    };
    CalvetraProcessor p;
    ASSERT_TRUE (loadIr (p, "qv:0"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = irtest::writeWav (c.fileName, irtest::makeContent (c.channels, c.frames, [] (int ch, int k)
        {
            return std::sin (0.05f * static_cast<float> (k * (ch + 1))) * std::exp (-0.001f * static_cast<float> (k));
        }), c.rate);
        ASSERT_TRUE (loadIr (p, file.getFullPathName()));
        EXPECT_EQ (p.irLoader.name(), file.getFileNameWithoutExtension());
        EXPECT_TRUE (p.irLoader.isReady());
    }

    // Written to a pipe: the sizes in the header are placeholders.
    const auto streamed = irtest::writeBytes ("da una pipe.wav", irtest::wavBytes (2, 48000, irtest::toneFrames (2, 800), 0x7ffff024u, 0x7ffff000u));
    ASSERT_TRUE (loadIr (p, streamed.getFullPathName()));
    EXPECT_EQ (p.irLoader.name(), "da una pipe");
    EXPECT_TRUE (p.irLoader.isReady());
}

// A silent file is loaded as it is: ready, and the repeats go silent under it.
TEST (IrLoader, SilentFileLoadsUnscaled)
{
    CalvetraProcessor p;
    const auto file = irtest::writeWav ("silenzio.wav", irtest::makeContent (2, 4800, [] (int, int) { return 0.0f; }), 48000.0);
    ASSERT_TRUE (loadIr (p, file.getFullPathName()));
    EXPECT_EQ (p.irLoader.name(), "silenzio");
    EXPECT_TRUE (p.irLoader.isReady());
    p.prepareToPlay (48000.0, 512);
    const auto heard = stageImpulseResponse (p, 2048);
    expectResponse (heard.l, {});
    expectResponse (heard.r, {});
}

// Unreadable files after a working response: the name says so, the response
// is no longer applied, nothing crashes, and the next good one loads again.
TEST (IrLoader, UnreadableFilesAfterAWorkingOne)
{
    const auto dir = irtest::scratchFolder();
    const auto good = irtest::makeContent (2, 1000, [] (int, int k) { return k == 0 ? 1.0f : 0.0f; });
    const std::pair<const char*, std::function<juce::File()>> cases[] = {
        { "missing", [&] { auto f = dir.getChildFile ("gone.wav"); f.deleteFile(); return f; } },
        { "text named .wav", [&] { auto f = dir.getChildFile ("note.wav"); f.replaceWithText ("ciao"); return f; } },
        { "truncated header", [&]
          {
              auto f = irtest::writeWav ("header.wav", good, 48000.0);
              juce::MemoryBlock bytes;
              f.loadFileAsData (bytes);
              f.replaceWithData (bytes.getData(), 24);
              return f;
          } },
        { "frames promised, none there", [&]
          {
              auto f = irtest::writeWav ("huge.wav", good, 48000.0);
              irtest::patchWavField (f, "data", 0, 0xfffffff0u);
              irtest::cutAt (f, irtest::afterChunkHeader (f, "data"));
              return f;
          } },
        { "65535 channels", [&] { return irtest::writeBytes ("channels.wav", irtest::wavBytes (0xffff, 48000, { 1000, -1000 }, 40, 4)); } },
        { "only NaN samples", [&]
          {
              return irtest::writeWav ("nan.wav", irtest::makeContent (2, 1000, [] (int, int)
              { return std::numeric_limits<float>::quiet_NaN(); }), 48000.0);
          } },
        // Audio that cannot be reached: no silent response in its place.
        { "a format chunk and no data chunk", [&]
          {
              auto f = irtest::writeWav ("no-data.wav", good, 48000.0, 16);
              irtest::cutAt (f, irtest::afterChunkHeader (f, "data") - 8);
              return f;
          } },
        { "data of unknown size before the format chunk", [&]
          {
              juce::MemoryOutputStream out;
              out.write ("RIFF", 4);
              out.writeInt (-1);
              out.write ("WAVEdata", 8);
              out.writeInt (-1);
              for (int k = 0; k < 400; ++k)
                  out.writeShort (static_cast<short> (k * 50));
              out.write ("fmt ", 4);
              out.writeInt (16);
              const short fmt[] = { 1, 2, static_cast<short> (48000 & 0xffff), 0, 0, 0, 4, 16 };
              out.write (fmt, sizeof (fmt));
              return irtest::writeBytes ("data-first-unknown-size.wav", out.getMemoryBlock());
          } },
        { "a named pipe", [] { return irtest::makePipe ("pipe.wav"); } },
        { "a link to /dev/urandom", [] { return irtest::makeLink ("random.wav", "/dev/urandom"); } },
    };
    // Were a pipe opened for reading, the job would wait there for a writer:
    // one comes at the end, so a failure here ends instead of hanging.
    struct PipeRelease
    {
        juce::File pipe;
        ~PipeRelease()
        {
            const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close (fd);
        }
    };
    CalvetraProcessor p;
    const PipeRelease release { dir.getChildFile ("pipe.wav") };
    ASSERT_TRUE (loadIr (p, "qv:0"));
    int round = 0;
    for (const auto& [what, make] : cases)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (loadIr (p, make().getFullPathName()));
        EXPECT_EQ (p.irLoader.name(), "IR non leggibile");
        EXPECT_FALSE (p.irLoader.isReady());
        p.prepareToPlay (48000.0, 512);
        expectResponse (stageImpulseResponse (p, 1024).l, { 1.0f });

        ASSERT_TRUE (loadIr (p, "qv:" + juce::String (2 + round++)));
        EXPECT_TRUE (p.irLoader.isReady());
    }
}

// Where each side's impulse lands tells which file channel it hears. Channel
// c of the file holds an impulse at 10 (c + 1) samples; the convolution trims
// the silence the two used channels share, so the left lands at 0.
TEST (IrLoader, ChannelMapping)
{
    struct MapCase
    {
        int channels;
        int rightLands; // samples after the left
    };
    const MapCase cases[] = { { 1, 0 }, { 2, 10 }, { 3, 10 }, { 4, 30 }, { 6, 30 } };
    CalvetraProcessor p;
    ASSERT_TRUE (loadIr (p, "qv:0"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels);
        const auto file = irtest::writeWav ("map" + juce::String (c.channels) + ".wav",
                                            irtest::makeContent (c.channels, 1000, [] (int ch, int k) { return k == 10 * (ch + 1) ? 1.0f : 0.0f; }),
                                            48000.0);
        ASSERT_TRUE (loadIr (p, file.getFullPathName()));
        p.prepareToPlay (48000.0, 512);
        const auto heard = stageImpulseResponse (p, 512);
        std::vector<float> right (static_cast<size_t> (c.rightLands) + 1, 0.0f);
        right.back() = 1.0f;
        expectResponse (heard.l, { 1.0f });
        expectResponse (heard.r, right);
        if (c.channels == 1)
        {
            EXPECT_EQ (heard.l, heard.r);
        }
    }
}

// A response at another rate is resampled to the processing rate: a file of
// 0.1 s at 96 kHz lasts 0.1 s at 48 kHz too.
TEST (IrLoader, FileRateIsKept)
{
    CalvetraProcessor p;
    const auto file = irtest::writeWav ("rate.wav", irtest::makeContent (2, 9600, [] (int, int) { return 0.5f; }), 96000.0);
    ASSERT_TRUE (loadIr (p, file.getFullPathName()));
    p.prepareToPlay (48000.0, 512);
    const auto heard = stageImpulseResponse (p, 9600);
    int last = 0;
    for (int k = 0; k < 9600; ++k)
        if (std::abs (heard.l[static_cast<size_t> (k)]) > 1e-4f)
            last = k;
    EXPECT_NEAR (last, 4800, 60); // 0.1 s, less the faded end
}

// Destroying the processor while a response is being made: the job is
// stopped or finished before the members it uses go away.
TEST (IrLoader, DestroyWhileLoading)
{
    const auto big = irtest::writeWav ("big.wav", irtest::makeContent (4, 96000 * 6, [] (int ch, int k)
    {
        return 0.1f * std::sin (0.001f * static_cast<float> (k * (ch + 1)));
    }), 96000.0);
    for (const juce::String& id : { juce::String ("qv:7"), juce::String ("qv:1"), big.getFullPathName() })
        for (int waitMs : { 0, 3, 15 })
        {
            SCOPED_TRACE (id + " after " + juce::String (waitMs) + " ms");
            auto p = std::make_unique<CalvetraProcessor>();
            p->irLoader.request (id);
            // Handed to the pool: its job is queued, running or (a short one on a
            // slow poll) just over. Waiting for isLoading() alone could miss it.
            ASSERT_TRUE (testsupport::waitFor ([&] { return p->irLoader.lastHandedOver() == id; }));
            std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));
            p.reset();
        }
}

// A response cut short or deleted while its job reads it, at several moments
// of the read: the job ends and gives either what the file held when it was
// opened (a deleted file stays readable while open) or "IR non leggibile"; the
// next response loads as usual.
TEST (IrLoader, FileCutOrDeletedWhileItLoads)
{
    const auto content = irtest::makeContent (4, 96000 * 6, [] (int ch, int k)
    {
        return 0.1f * std::sin (0.001f * static_cast<float> (k * (ch + 1)));
    });
    enum class Change { cut, deleted };
    for (const auto change : { Change::cut, Change::deleted })
        for (int waitMs : { 0, 1, 4, 12 })
        {
            SCOPED_TRACE ((change == Change::cut ? juce::String ("cut after ") : juce::String ("deleted after ")) + juce::String (waitMs) + " ms");
            const auto file = irtest::writeWav ("changing.wav", content, 96000.0);
            CalvetraProcessor p;
            ASSERT_TRUE (loadIr (p, "qv:3"));
            p.irLoader.request (file.getFullPathName());
            ASSERT_TRUE (testsupport::waitFor ([&] { return p.irLoader.lastHandedOver() == file.getFullPathName(); }));
            std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));
            if (change == Change::cut)
                ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 4096), 0);
            else
                ASSERT_TRUE (file.deleteFile());
            ASSERT_TRUE (settleIr (p, file.getFullPathName()));
            const auto name = p.irLoader.name();
            EXPECT_TRUE (name == "changing" || name == "IR non leggibile") << name;
            EXPECT_EQ (p.irLoader.isReady(), name == "changing");
            ASSERT_TRUE (loadIr (p, "qv:1"));
            EXPECT_EQ (p.irLoader.name(), "Molla");
        }
}
} // namespace

namespace
{
// A job stuck past the four seconds the processor gives it (a read from a
// stalled network drive): the processor must not destroy the members the job
// still uses, so its destructor waits for the job. Were the strings destroyed
// first, the job would write into freed memory when the read returns: the
// AddressSanitizer build of this suite reports that.
TEST (IrLoader, DestroyWaitsForAJobStuckInARead)
{
    auto p = std::make_unique<CalvetraProcessor>();
    const auto gate = std::make_shared<ReadGate>();
    const auto stalled = stallingFile (*p, gate, "stalled.stall");

    p->irLoader.request (stalled.getFullPathName());
    ASSERT_TRUE (testsupport::waitFor ([&] { return gate->entered.load(); }));

    // The "drive" comes back after 4.5 s.
    constexpr int stallMs = 4500;
    std::thread drive ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (stallMs));
        gate->release();
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    p.reset();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - start;
    drive.join();
    EXPECT_GE (tookMs, stallMs - 100.0) << "the destructor returned while the job was still running";
}
} // namespace

// A host that destroys instances on its own thread while the message thread runs
// their loading ticks: every tick either queues its job before the loader goes
// (and the loader takes it back) or queues none. The sanitizer tree sees any job
// left behind (a leak) or any tick on a destroyed loader.
TEST (IrLoader, DestroyedOffTheMessageThreadWhileItsTimerTicks)
{
    std::atomic<int> destroyed { 0 };
    constexpr int kInstances = 24;
    std::thread host ([&]
    {
        for (int i = 0; i < kInstances; ++i)
        {
            auto p = std::make_unique<CalvetraProcessor>();
            p->irLoader.request ("qv:" + juce::String (i % cv::kNumBuiltinIrs));
            // Long enough for ticks to fall in; the deletion lands at any point of one.
            std::this_thread::sleep_for (std::chrono::milliseconds (90 + 7 * (i % 5)));
            p.reset();
            destroyed.fetch_add (1);
        }
    });
    EXPECT_TRUE (testsupport::waitFor ([&] { return destroyed.load() == kInstances; }));
    host.join();
}
