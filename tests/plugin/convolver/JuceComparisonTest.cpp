// The convolver against juce::dsp::Convolution, which the product used
// before: the eight built-in responses, loaded at 48 kHz and heard at other
// processing rates, give the same output; and the conversion steps give the
// same response as JUCE's own trimming and resampling.
#include "ConvolverTestSupport.h"

#include "ir/BuiltinIr.h"
#include "ir/IrPreparation.h"
#include "ir/ResponseConversion.h"
#include "support/Measure.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

namespace
{
struct Case
{
    int builtin;
    double rate;
};

std::vector<Case> builtinCases()
{
    std::vector<Case> cases;
    for (int n = 0; n < cv::kNumBuiltinIrs; ++n)
        for (double rate : { 44100.0, 96000.0 })
            cases.push_back ({ n, rate });
    return cases;
}

// Both are single-precision FFT convolutions of the same taps, each within
// about 3e-7 of the exact result relative to its peak (see the direct-form
// test); the taps themselves agree to float rounding (see the conversion
// test below). 1e-5 of the peak leaves a wide margin over both and is far
// below anything audible (-100 dB).
constexpr double kTolerance = 1e-5;

void PrintTo (const Case& c, std::ostream* os)
{
    *os << "built-in " << c.builtin << " " << cv::builtinIrName (c.builtin) << " at " << c.rate << " Hz";
}

class SameAsJuce : public testing::TestWithParam<Case>
{
};

TEST_P (SameAsJuce, BuiltinAtAnotherRate)
{
    const auto [n, rate] = GetParam();
    auto prepared = cv::prepareBuiltinIr (n);
    cv::normaliseEnergy (prepared.buffer);
    const int length = prepared.buffer.getNumSamples();
    const cv::StereoTaps taps { { prepared.buffer.getReadPointer (0), prepared.buffer.getReadPointer (0) + length },
                                { prepared.buffer.getReadPointer (1), prepared.buffer.getReadPointer (1) + length } };

    // JUCE as the product used it: zero latency, Stereo, Trim, no normalising;
    // the second prepare runs the queued load and makes the response current.
    const juce::dsp::ProcessSpec processSpec { rate, 512, 2 };
    juce::dsp::Convolution theirs;
    theirs.prepare (processSpec);
    theirs.loadImpulseResponse (std::move (prepared.buffer), cv::kBuiltinIrRate, juce::dsp::Convolution::Stereo::yes,
                                juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::no);
    theirs.prepare (processSpec);

    cv::Convolver ours;
    ours.load (taps, cv::kBuiltinIrRate);
    ours.prepare (rate);
    ASSERT_EQ (ours.heardLength(), theirs.getCurrentIRSize()) << "same trimmed and converted length";

    // An impulse, then a noise burst, through to the end of the response.
    const int total = ours.heardLength() + 4000;
    std::vector<float> in[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        in[ch].assign (static_cast<size_t> (total), 0.0f);
        in[ch][0] = 1.0f;
        const auto burst = convtest::noise (500, 7u + static_cast<std::uint32_t> (ch));
        std::copy (burst.begin(), burst.end(), in[ch].begin() + 1000);
    }
    auto ourL = in[0], ourR = in[1], theirL = in[0], theirR = in[1];
    const auto sizes = convtest::blockSizes (512, total, 1);
    convtest::inBlocks (ourL, ourR, sizes, [&] (float* l, float* r, int m) { ours.process (l, r, m); });
    convtest::inBlocks (theirL, theirR, sizes, [&] (float* l, float* r, int m)
    {
        float* channels[] = { l, r };
        juce::dsp::AudioBlock<float> block (channels, 2, static_cast<size_t> (m));
        theirs.process (juce::dsp::ProcessContextReplacing<float> (block));
    });

    const auto peak = static_cast<double> (std::max (testsupport::peakAbs (theirL), testsupport::peakAbs (theirR)));
    const double worst = std::max (testsupport::maxDifference (ourL, theirL), testsupport::maxDifference (ourR, theirR));
    EXPECT_GT (peak, 0.01);
    EXPECT_LE (worst, kTolerance * peak) << "peak " << peak;
}

INSTANTIATE_TEST_SUITE_P (Builtins, SameAsJuce, testing::ValuesIn (builtinCases()),
                          [] (const testing::TestParamInfo<Case>& param)
                          { return "qv" + std::to_string (param.param.builtin) + "_at_" + std::to_string (static_cast<int> (param.param.rate)); });

// The rate conversion against JUCE's resampler, driven the way JUCE's
// convolution drives it for a whole response, for rates going down, up and
// barely changing. The same arithmetic in the same order: float rounding only.
TEST (Conversion, RateMatchesJuceResampler)
{
    const std::pair<double, double> rates[] = { { 48000.0, 44100.0 }, { 48000.0, 96000.0 }, { 96000.0, 22050.0 },
                                                { 44100.0, 192000.0 }, { 48000.0, 48001.0 } };
    const auto source = convtest::noise (20000, 3);
    for (const auto& [from, to] : rates)
    {
        SCOPED_TRACE (std::to_string (from) + " -> " + std::to_string (to));
        const auto ours = cv::convertRate (source, from, to);

        juce::AudioBuffer<float> original (1, static_cast<int> (source.size()));
        original.copyFrom (0, 0, source.data(), original.getNumSamples());
        juce::MemoryAudioSource memory (original, false);
        juce::ResamplingAudioSource resampler (&memory, false, 1);
        const auto ratio = from / to;
        const int length = juce::roundToInt (juce::jmax (1.0, original.getNumSamples() / ratio));
        resampler.setResamplingRatio (ratio);
        resampler.prepareToPlay (length, from);
        juce::AudioBuffer<float> theirs (1, length);
        resampler.getNextAudioBlock ({ &theirs, 0, length });

        ASSERT_EQ (static_cast<int> (ours.size()), length);
        EXPECT_LE (testsupport::maxDifference (ours, std::span (theirs.getReadPointer (0), static_cast<size_t> (length))), 1e-6f);
    }
}

struct TrimCase
{
    const char* what;
    std::vector<float> left, right;
    std::vector<float> keptLeft, keptRight;
};

// -80 dB is 1e-4: samples below it at either end go, on both channels alike,
// as far as the channel that reaches the threshold first (or last) allows.
TEST (Conversion, TrimsSilentEndsOfBothChannels)
{
    const TrimCase cases[] = {
        { "nothing to trim", { 0.5f, 0.0f, -0.25f }, { 0.1f, 0.2f, 0.3f }, { 0.5f, 0.0f, -0.25f }, { 0.1f, 0.2f, 0.3f } },
        { "quiet ends", { 0.0f, 9e-5f, 0.5f, 0.25f, -9e-5f, 0.0f }, { 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f },
          { 0.5f, 0.25f }, { 0.5f, 0.0f } },
        { "the threshold itself stays", { 0.0f, 1e-4f, 0.0f }, { 0.0f, -1e-4f, 0.0f }, { 1e-4f }, { -1e-4f } },
        { "the louder channel decides", { 0.0f, 0.0f, 0.5f, 0.0f }, { 0.0f, 0.5f, 0.0f, 0.0f }, { 0.0f, 0.5f }, { 0.5f, 0.0f } },
        { "silent throughout", { 0.0f, 1e-5f, 0.0f }, { 0.0f, 0.0f, 0.0f }, { 0.0f }, { 0.0f } },
        { "no samples", {}, {}, { 1.0f }, { 1.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto trimmed = cv::trimSilentEnds ({ c.left, c.right });
        EXPECT_EQ (trimmed.left, c.keptLeft);
        EXPECT_EQ (trimmed.right, c.keptRight);
    }
}

// Heard at a different rate, a response keeps its length in seconds and its
// level: the taps are scaled by the rate ratio.
TEST (Conversion, OtherRateKeepsDurationAndLevel)
{
    std::vector<float> dc (4800, 0.5f);
    for (double to : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (to);
        const auto out = cv::conformResponse ({ dc, dc }, 48000.0, to);
        EXPECT_EQ (static_cast<double> (out.left.size()), std::nearbyint (4800.0 * to / 48000.0));
        double sum = 0.0;
        for (float x : out.left)
            sum += static_cast<double> (x);
        // The sum of the taps (the gain at 0 Hz) stays 4800 x 0.5; the
        // low-pass and the edges move it by less than one part in a hundred.
        EXPECT_NEAR (sum, 2400.0, 24.0);
    }
}
// A processing rate far beyond any host's would ask for billions of taps:
// the response is cut at kMaxResponseTaps instead of exhausting memory.
TEST (Conversion, AbsurdRateIsBounded)
{
    const std::vector<float> taps (1000, 0.5f);
    const auto out = cv::conformResponse ({ taps, taps }, 1000.0, 3.0e10);
    EXPECT_EQ (out.left.size(), cv::kMaxResponseTaps);
    EXPECT_EQ (out.right.size(), cv::kMaxResponseTaps);
}
} // namespace
