// Response files as users have them, named by a project and loaded by the built
// VST3 through JUCE's hosting: what the host hears afterwards says whether the
// plug-in read the file (and what it read) or refused it. The files were written
// by the tools users write them with (oggenc, sox, ffmpeg to a pipe and to a
// file) or are those files with their chunks moved, and they are seeds of the
// response fuzz target as well.
#include "host/HostRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace hosttest;

juce::File seed (const char* name)
{
    return juce::File (CALVETRA_SOURCE_DIR).getChildFile ("tests/fuzz/corpus/ir").getChildFile (name);
}

// The plug-in's answer to one impulse, after two seconds of silence, so that
// what an earlier hearing left sounding has died away.
using Heard = juce::AudioBuffer<float>;

Heard heard (juce::AudioPluginInstance& plugin)
{
    constexpr int silentBlocks = 200, blocks = 24;
    auto in = silence ((silentBlocks + blocks) * kBlock);
    for (int c = 0; c < in.getNumChannels(); ++c)
        in.setSample (c, silentBlocks * kBlock, 0.5f);
    const auto out = play (plugin, in, 0.0, { .bpm = std::nullopt, .releaseAfter = true });
    Heard answer (2, blocks * kBlock);
    for (int c = 0; c < 2; ++c)
        answer.copyFrom (c, 0, out, c, silentBlocks * kBlock, blocks * kBlock);
    return answer;
}

bool same (const Heard& a, const Heard& b) { return largestDifference (a, b) <= 1e-6; }

// Waits until what is heard is no longer `before`, then until two hearings in
// a row agree (the convolution has taken the new response), and returns it.
Heard settledAfter (juce::AudioPluginInstance& plugin, const Heard& before)
{
    Heard now;
    EXPECT_TRUE (testsupport::waitFor ([&] { now = heard (plugin); return ! same (now, before); }))
        << "the plug-in never changed what it plays";
    Heard previous = now;
    EXPECT_TRUE (testsupport::waitFor ([&]
    {
        testsupport::pumpFor (60);
        now = heard (plugin);
        const bool settled = same (now, previous);
        previous = now;
        return settled;
    }));
    return now;
}

// A plug-in whose repeats go wholly through the response: one short repeat,
// only the effect heard.
std::unique_ptr<juce::AudioPluginInstance> plugin()
{
    auto p = loadVst3();
    if (p == nullptr)
        return nullptr;
    setNormalised (*p, "Sync", 0.0f);
    setNormalised (*p, "Time", 0.02f);
    setNormalised (*p, "Repeats", 0.0f);
    setNormalised (*p, "Mix", 1.0f);
    setNormalised (*p, "Send (solo effetto)", 1.0f);
    setNormalised (*p, "IR Mix", 1.0f);
    // No modulation and no grit: the same input plays the same every time.
    setNormalised (*p, "Depth", 0.0f);
    setNormalised (*p, "Grit", 0.0f);
    setNormalised (*p, "Param 1", 0.0f);
    setNormalised (*p, "Param 2", 0.0f);
    return p;
}

// The project's state with its requested response replaced, as if chosen in
// the editor before the project was saved.
void restore (juce::AudioPluginInstance& p, const juce::String& response)
{
    const auto state = withIr (stateOf (p), response);
    ASSERT_FALSE (state.isEmpty());
    hosttest::restore (p, state);
}

// What a project naming the file plays, once its response is in place: the
// project first plays the built-in "Stanza", then is given the file, so the
// change shows that the file's job has ended whatever it gave.
struct Outcome
{
    Heard withFile, withoutResponse;
};

Outcome projectNaming (const juce::File& file)
{
    Outcome o;
    auto p = plugin();
    if (p == nullptr)
    {
        ADD_FAILURE() << "the VST3 did not load";
        return o;
    }
    // With IR MIX at 0 the repeats pass as they would with no response ready.
    setNormalised (*p, "IR Mix", 0.0f);
    o.withoutResponse = heard (*p);
    setNormalised (*p, "IR Mix", 1.0f);
    restore (*p, "qv:6");
    const auto room = settledAfter (*p, o.withoutResponse);
    restore (*p, file.getFullPathName());
    o.withFile = settledAfter (*p, room);
    return o;
}

struct Row
{
    const char* what;
    const char* file;
    const char* heardAs; // the file it must sound like; nullptr: refused, no response heard
};

TEST (ResponseFiles, HostileFilesAreReadAsTheirPlainTwinsOrRefused)
{
    const Row rows[] = {
        // A chain of Ogg streams is heard as far as its streams match the first.
        { "Ogg, stereo then mono", "ogg-chain-stereo-then-mono.ogg", "ogg-stereo.ogg" },
        { "Ogg, six channels then mono", "ogg-chain-6-then-1.ogg", "ogg-6-channels.ogg" },
        { "Ogg, six channels then stereo", "ogg-chain-6-then-2.ogg", "ogg-6-channels.ogg" },
        // The same stereo-then-mono chain inside a WAV file (format tag 0x674f).
        { "WAV wrapping an Ogg chain", "wav-wrapping-ogg-chain.wav", "ogg-stereo.ogg" },
        // ffmpeg writing to a pipe leaves every size it cannot go back to at 0.
        { "AIFF written by ffmpeg to a pipe", "aiff-ffmpeg-pipe.aif", "aiff-ffmpeg-file.aif" },
        { "RF64 written by ffmpeg to a pipe", "rf64-ffmpeg-pipe.wav", "rf64-ffmpeg-file.wav" },
        { "RF64 written by ffmpeg to a file", "rf64-ffmpeg-file.wav", "wav-stereo-16.wav" },
        // Audio the framework's reader never reaches.
        { "WAV with its data before its format", "wav-data-before-fmt.wav", "wav-stereo-16.wav" },
        { "WAV with an odd chunk and no pad byte", "wav-odd-chunk-without-pad.wav", "wav-stereo-16.wav" },
        // No audio to reach: refused, never a silent response.
        { "WAV with a format chunk and no data chunk", "wav-format-without-data.wav", nullptr },
        { "WAV with data of unknown size before its format", "wav-data-of-unknown-size-before-fmt.wav", nullptr },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (seed (row.file).existsAsFile()) << row.file;
        const auto got = projectNaming (seed (row.file));
        if (row.heardAs == nullptr)
        {
            EXPECT_TRUE (same (got.withFile, got.withoutResponse)) << "a refused file must leave no response heard";
            continue;
        }
        const auto expected = projectNaming (seed (row.heardAs));
        EXPECT_FALSE (same (got.withFile, got.withoutResponse)) << "the file was refused";
        EXPECT_TRUE (same (got.withFile, expected.withFile)) << "heard otherwise than " << row.heardAs;
    }
}
} // namespace
