// The loader through a real processor: timer, pool job, names, readiness, and
// what reaches the convolution.
#include "IrRig.h"
#include "IrTestFiles.h"

#include "ir/BuiltinIr.h"
#include "ir/IrPreparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using irtest::Rig;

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

TEST (IrLoader, FirstResponseLoadsWithoutAnyHostCall)
{
    Rig r;
    {
        const juce::ScopedLock sl (r.p->irLock);
        EXPECT_EQ (r.p->irRequested, "qv:0");
    }
    EXPECT_TRUE (r.name().isEmpty());
    EXPECT_FALSE (r.p->irReady.load());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return r.p->irReady.load() && r.name() == "Testina a nastro"; }, 5000));
    EXPECT_EQ (r.p->irLoadingId, "qv:0");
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
        Rig r;
        ASSERT_TRUE (r.load ("qv:0"));
        ASSERT_TRUE (r.load ("qv:5"));
        ASSERT_TRUE (r.load (c.id));
        EXPECT_EQ (r.name(), c.name);
        EXPECT_EQ (r.p->irReady.load(), c.ready);

        r.prepare();
        const auto heard = r.stageImpulseResponse (4096);
        if (c.heard == Heard::tape)
            expectResponse (heard.left, tape);
        // Not ready: the stage does not run and the repeats pass as they are.
        else if (c.heard == Heard::unitImpulse || c.heard == Heard::passesUnchanged)
            expectResponse (heard.left, { 1.0f });
    }
}

TEST (IrLoader, RequestingTheLastIdentifierAgainDoesNothing)
{
    Rig r;
    ASSERT_TRUE (r.load ("qv:0"));
    const auto file = irtest::scratchFolder().getChildFile ("appears-later.wav");
    file.deleteFile();
    ASSERT_TRUE (r.load (file.getFullPathName()));
    EXPECT_EQ (r.name(), "IR non leggibile");

    // The file appears, the same identifier is asked for again: no job.
    irtest::writeWav (file.getFileName(), irtest::makeContent (2, 100, [] (int, int k) { return k == 0 ? 1.0f : 0.0f; }), 48000.0);
    r.request (file.getFullPathName());
    EXPECT_FALSE (testsupport::pumpUntil ([&] { return r.p->irLoading.load() || r.p->irReady.load(); }, 400));
    EXPECT_EQ (r.name(), "IR non leggibile");

    // After another identifier in between it loads.
    ASSERT_TRUE (r.load ("qv:2"));
    ASSERT_TRUE (r.load (file.getFullPathName()));
    EXPECT_EQ (r.name(), "appears-later");
    EXPECT_TRUE (r.p->irReady.load());
}

// A job kept busy on a named pipe (its open waits for a writer) while three
// requests follow one another: once it ends, only the last one is loaded.
TEST (IrLoader, RequestsDuringAJobLoadOnlyTheLast)
{
    Rig r;
    ASSERT_TRUE (r.load ("qv:0"));
    const auto pipe = irtest::scratchFolder().getChildFile ("busy.wav");
    pipe.deleteFile();
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    // Lets the job's open go on (and read an empty file) whatever happens below.
    const auto release = [&]
    {
        const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
        return fd >= 0;
    };
    struct Guard
    {
        std::function<bool()> f;
        ~Guard() { f(); }
    } guard { release };

    juce::StringArray loadingIds, names;
    const auto watch = [&]
    {
        loadingIds.addIfNotAlreadyThere (r.p->irLoadingId);
        names.addIfNotAlreadyThere (r.name());
        return false;
    };

    r.request (pipe.getFullPathName());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { watch(); return r.p->irLoadingId == pipe.getFullPathName(); }, 2000));
    for (const char* id : { "qv:1", "qv:2", "qv:3" })
    {
        r.request (id);
        testsupport::pumpUntil (watch, 250); // two ticks or more
        ASSERT_TRUE (r.p->irLoading.load()) << "the job should still be waiting on the pipe";
    }
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return release(); }, 2000));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { watch(); return r.p->irLoadingId == "qv:3" && ! r.p->irLoading.load(); }, 5000));
    watch();

    juce::StringArray expected;
    expected.add ("qv:0");
    expected.add (pipe.getFullPathName());
    expected.add ("qv:3");
    EXPECT_EQ (loadingIds, expected);
    EXPECT_FALSE (names.contains ("Molla"));
    EXPECT_FALSE (names.contains ("Telefono"));
    EXPECT_EQ (r.name(), "Radio AM");
    EXPECT_TRUE (r.p->irReady.load());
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
    Rig r;
    ASSERT_TRUE (r.load ("qv:0"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = irtest::writeWav (c.fileName, irtest::makeContent (c.channels, c.frames, [] (int ch, int k)
        {
            return std::sin (0.05f * static_cast<float> (k * (ch + 1))) * std::exp (-0.001f * static_cast<float> (k));
        }), c.rate);
        ASSERT_TRUE (r.load (file.getFullPathName()));
        EXPECT_EQ (r.name(), file.getFileNameWithoutExtension());
        EXPECT_TRUE (r.p->irReady.load());
    }
}

// A silent file is loaded as it is: ready, and the repeats go silent under it.
TEST (IrLoader, SilentFileLoadsUnscaled)
{
    Rig r;
    const auto file = irtest::writeWav ("silenzio.wav", irtest::makeContent (2, 4800, [] (int, int) { return 0.0f; }), 48000.0);
    ASSERT_TRUE (r.load (file.getFullPathName()));
    EXPECT_EQ (r.name(), "silenzio");
    EXPECT_TRUE (r.p->irReady.load());
    r.prepare();
    const auto heard = r.stageImpulseResponse (2048);
    expectResponse (heard.left, {});
    expectResponse (heard.right, {});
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
        { "absurd data size", [&]
          {
              auto f = irtest::writeWav ("huge.wav", good, 48000.0);
              irtest::patchWavField (f, "data", 0, 0xfffffff0u);
              return f;
          } },
    };
    Rig r;
    ASSERT_TRUE (r.load ("qv:0"));
    int round = 0;
    for (const auto& [what, make] : cases)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (r.load (make().getFullPathName()));
        EXPECT_EQ (r.name(), "IR non leggibile");
        EXPECT_FALSE (r.p->irReady.load());
        r.prepare();
        expectResponse (r.stageImpulseResponse (1024).left, { 1.0f });

        ASSERT_TRUE (r.load ("qv:" + juce::String (2 + round++)));
        EXPECT_TRUE (r.p->irReady.load());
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
    Rig r;
    ASSERT_TRUE (r.load ("qv:0"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels);
        const auto file = irtest::writeWav ("map" + juce::String (c.channels) + ".wav",
                                            irtest::makeContent (c.channels, 1000, [] (int ch, int k) { return k == 10 * (ch + 1) ? 1.0f : 0.0f; }),
                                            48000.0);
        ASSERT_TRUE (r.load (file.getFullPathName()));
        r.prepare();
        const auto heard = r.stageImpulseResponse (512);
        std::vector<float> right (static_cast<size_t> (c.rightLands) + 1, 0.0f);
        right.back() = 1.0f;
        expectResponse (heard.left, { 1.0f });
        expectResponse (heard.right, right);
        if (c.channels == 1)
        {
            EXPECT_EQ (heard.left, heard.right);
        }
    }
}

// A response at another rate is resampled to the processing rate: a file of
// 0.1 s at 96 kHz lasts 0.1 s at 48 kHz too.
TEST (IrLoader, FileRateIsKept)
{
    Rig r;
    const auto file = irtest::writeWav ("rate.wav", irtest::makeContent (2, 9600, [] (int, int) { return 0.5f; }), 96000.0);
    ASSERT_TRUE (r.load (file.getFullPathName()));
    r.prepare (48000.0, 512);
    const auto heard = r.stageImpulseResponse (9600);
    int last = 0;
    for (int k = 0; k < 9600; ++k)
        if (std::abs (heard.left[static_cast<size_t> (k)]) > 1e-4f)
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
            Rig r;
            r.request (id);
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return r.p->irLoading.load(); }, 2000));
            std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));
            r.p.reset();
        }
}
} // namespace

namespace
{
// A job stuck past the four seconds the processor gives it (here: opening a named
// pipe nobody writes to, as a stalled network drive would): the processor must not
// destroy the members the job still uses, so its destructor waits for the job.
// Were the strings destroyed first, the job would write into freed memory when the
// read returns: the AddressSanitizer build of this suite reports that.
TEST (IrLoader, DestroyWaitsForAJobStuckInARead)
{
    Rig r;
    const auto pipe = irtest::scratchFolder().getChildFile ("stalled.wav");
    pipe.deleteFile();
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    r.request (pipe.getFullPathName());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return r.p->irLoadingId == pipe.getFullPathName() && r.p->irLoading.load(); }, 3000));

    // The "drive" comes back after 4.5 s: the pipe gets a writer, which closes at once.
    constexpr int stallMs = 4500;
    std::thread drive ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (stallMs));
        const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY);
        if (fd >= 0)
            ::close (fd);
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    r.p.reset();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - start;
    drive.join();
    EXPECT_GE (tookMs, stallMs - 100.0) << "the destructor returned while the job was still running";
}
} // namespace
