// DTAPE: wow and flutter read from the delay they give, the age low-pass and hiss,
// and the harder feedback saturation.
//
// The delay is read off a ramp: the four-point read reproduces a straight line
// exactly, so a ramp of slope k comes back as k (n - d(n)) and d(n) is known to
// a hundredth of a sample. The age low-pass lags a ramp by a constant
// (1 - c) / c samples, which the measurements leave in (it cancels in spreads).

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
constexpr double kRate = 48000.0;

cv::EngineParams tape (float wowFlut, float age, float depth, float speed, float delayMs = 200.0f)
{
    cv::EngineParams p = quiet (cv::indexOf<cv::DTape>, delayMs);
    p.p1 = wowFlut;
    p.p2 = age;
    p.depth = depth;
    p.speed = speed;
    return p;
}

double spread (const std::vector<double>& x)
{
    const auto [lo, hi] = std::minmax_element (x.begin(), x.end());
    return *hi - *lo;
}

// Renders a ramp from -0.45 to 0.45 over `seconds` from 0.2 s; the delay curve
// over [from, to) seconds.
DelayCurve rampDelay (const cv::EngineParams& p, double seconds, double from, double to, double rate = kRate)
{
    const size_t len = samples (seconds, rate);
    const Ramp r { samples (0.2, rate), len, -0.45, 0.9 / (double) len };
    const Stereo out = render (p, ramp (r.start + len + samples (0.1, rate), r), rate);
    return delaysOf (out, r, samples (from, rate), samples (to, rate));
}

// Amplitude (samples) and phase (turns) of the component at hz of a delay curve
// sampled from sample `first`.
struct Component
{
    double amplitude, phase;
};

Component component (const std::vector<double>& x, double hz, double rate)
{
    double m = 0.0;
    for (double v : x)
        m += v;
    m /= (double) x.size();
    std::complex<double> acc = 0.0;
    double wsum = 0.0;
    const double n = (double) x.size();
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * ((double) k + 0.5) / n);
        acc += w * (x[k] - m) * std::polar (1.0, -2.0 * kPi * hz * (double) k / rate);
        wsum += w;
    }
    return { 2.0 * std::abs (acc) / wsum, std::arg (acc) / (2.0 * kPi) };
}
} // namespace

// DEPTH 0: no wow and no flutter whatever WOW/FLUT and SPEED say; the delay is
// the set 200 ms (9600 samples) plus the age low-pass's lag of a ramp, constant
// to 0.01 samples (float steps of the ramp are 0.002 samples).
TEST (DTape, NoWowOrFlutterAtDepthZero)
{
    const double c = coefficientForHz (14000.0, kRate);
    const double lag = (1.0 - c) / c;
    for (float wowFlut : { 0.0f, 0.5f, 1.0f })
        for (float speed : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "WOW/FLUT " << wowFlut << ", SPEED " << speed);
            const DelayCurve d = rampDelay (tape (wowFlut, 0.0f, 0.0f, speed), 1.5, 0.5, 1.6);
            EXPECT_LT (spread (d.l), 0.01);
            EXPECT_LT (spread (d.r), 0.01);
            EXPECT_NEAR (d.l.front(), 9600.0 + lag, 0.01);
            EXPECT_NEAR (d.r.front(), 9600.0 + lag, 0.01);
        }
}

// WOW/FLUT 1: only flutter, a sine at 1.2 x lfoHz + 6 Hz swinging the delay by
// 0.35 x depthS (8 ms x DEPTH^2: 134.4 samples at DEPTH 1), the right channel
// 0.3 x width of a cycle ahead. Below full width the width stage then mixes the
// channels ((1 + w) / 2 of the own, (1 - w) / 2 of the other), and the ramp shows
// the mix of the two delays; the expected figures include it. Amplitude within
// 1 % (Hann window of 1 s, several cycles), phase within 0.005 turns.
TEST (DTape, FlutterRateSwingAndStereoLead)
{
    struct Row
    {
        float speed, depth, spread;
        double hz;
    };
    const Row rows[] = {
        { 0.0f, 1.0f, 0.5f, 6.06 },  // lfoHz 0.05, full width
        { 1.0f, 1.0f, 0.5f, 15.6 },  // lfoHz 8
        { 1.0f, 0.5f, 0.25f, 15.6 }, // depthS / 4, width 0.5
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "SPEED " << row.speed << ", DEPTH " << row.depth << ", SPREAD " << row.spread);
        cv::EngineParams p = tape (1.0f, 0.0f, row.depth, row.speed);
        p.spread = row.spread;
        const DelayCurve d = rampDelay (p, 1.6, 0.5, 1.5);
        const Component l = component (d.l, row.hz, kRate);
        const Component r = component (d.r, row.hz, kRate);

        const double w = std::min (1.0, 2.0 * (double) row.spread);
        const double swing = 0.35 * kRate * 0.008 * (double) (row.depth * row.depth);
        const std::complex<double> ahead = std::polar (1.0, 2.0 * kPi * 0.3 * w);
        const std::complex<double> mixL = 0.5 * (1.0 + w) + 0.5 * (1.0 - w) * ahead;
        const std::complex<double> mixR = 0.5 * (1.0 - w) + 0.5 * (1.0 + w) * ahead;
        EXPECT_NEAR (l.amplitude, swing * std::abs (mixL), 0.01 * swing);
        EXPECT_NEAR (r.amplitude, swing * std::abs (mixR), 0.01 * swing);
        double lead = r.phase - l.phase;
        lead -= std::floor (lead + 0.5);
        EXPECT_NEAR (lead, (std::arg (mixR) - std::arg (mixL)) / (2.0 * kPi), 0.005);
    }
}

// WOW/FLUT 0: only the random wow, the same in both channels, and it moves the
// delay (SPEED 1: a new target every 0.125 s, gliding with a 42 ms time constant).
TEST (DTape, WowIsCommonToBothChannels)
{
    const DelayCurve d = rampDelay (tape (0.0f, 0.0f, 1.0f, 1.0f), 1.6, 0.5, 1.6);
    EXPECT_GT (spread (d.l), 50.0);
    double worst = 0.0;
    for (size_t k = 0; k < d.l.size(); ++k)
        worst = std::max (worst, std::fabs (d.l[k] - d.r[k]));
    EXPECT_LT (worst, 0.01);
}

// SPEED 0: the wow's first random target comes 5 s after a reset at any host
// rate. Until then the delay rests at D + depthS (wow 0), after it the delay
// starts to move within half a second. The 6 s ramp gives the delay to 0.05 samples.
TEST (DTape, SlowWowTakesATargetEveryFiveSeconds)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        const double depthS = rate * 0.008;
        const double D = rate * 0.2;
        const double c = coefficientForHz (14000.0, rate);
        const DelayCurve d = rampDelay (tape (0.0f, 0.0f, 1.0f, 0.0f), 6.5, 0.5, 6.6, rate);
        const size_t fiveSeconds = samples (5.0 - 0.5, rate); // index of t = 5 s in the curve
        for (size_t k = 0; k < fiveSeconds; k += 97)
            ASSERT_NEAR (d.l[k], D + depthS + (1.0 - c) / c, 0.05) << k;
        // Half a second after the target the wow has moved the delay by several
        // samples (about 20 at 48 kHz with this seed).
        const double moved = std::fabs (d.l[samples (5.0, rate)] - (D + depthS));
        EXPECT_GT (moved, 2.0);
    }
}

// AGE: a one-pole low-pass at 14 kHz x 0.2^AGE (14 kHz at 0: no loss below it;
// 2.8 kHz at 1). Sine through one pass at DEPTH 0, within 0.5 %; the hiss at
// AGE 1 is 0.2 % of the sine's amplitude and spread over the band.
TEST (DTape, AgeLowPass)
{
    struct Row
    {
        float age;
        double hz;
    };
    const Row rows[] = { { 0.0f, 1000.0 }, { 0.0f, 10000.0 }, { 0.0f, 14000.0 },
                         { 1.0f, 1000.0 }, { 1.0f, 2800.0 },  { 0.5f, 6260.0 } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "AGE " << row.age << ", " << row.hz << " Hz");
        const size_t n = samples (0.8, kRate);
        const Stereo in = sine (n, row.hz, 0.4, kRate, samples (0.1, kRate), n);
        const Stereo out = render (tape (0.0f, row.age, 0.0f, 0.3f, 100.0f), in, kRate);
        const double corner = 14000.0 * std::pow (0.2, (double) row.age);
        const double expected = 0.4 * onePoleLowGain (coefficientForHz (corner, kRate), 2.0 * kPi * row.hz / kRate);
        EXPECT_NEAR (toneAmplitude (out.l, row.hz, samples (0.3, kRate), samples (0.8, kRate)), expected, 0.005 * expected);
    }
}

// The feedback saturation at GRIT 1 turns a repeat of peak a into
// tanh(drive a) / drive on the next pass: drive 2.2 on DTAPE, 1.5 on DIGITAL.
// A 400 Hz burst of 100 ms, 300 ms delay, REPEATS 1: the second repeat's peak
// over the first's. Within 0.006: the tone filter's 15 Hz high-pass and the age
// low-pass each take under 0.1 % at 400 Hz; the drives differ by 0.1 and more.
TEST (DTape, FeedbackDriveIsHarder)
{
    struct Row
    {
        int machine;
        float amp;
        double drive;
    };
    const Row rows[] = { { cv::indexOf<cv::DTape>, 0.5f, 2.2 }, { cv::indexOf<cv::DTape>, 0.3f, 2.2 }, { cv::indexOf<cv::Digital>, 0.5f, 1.5 } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "machine " << row.machine << ", peak " << row.amp);
        cv::EngineParams p = quiet (row.machine, 300.0f);
        p.repeats = 1.0f;
        p.grit = 1.0f;
        const size_t start = samples (0.2, kRate);
        const size_t n = samples (1.0, kRate);
        const Stereo in = sine (n, 400.0, (double) row.amp, kRate, start, start + samples (0.1, kRate));
        const Stereo out = render (p, in, kRate);
        const size_t d = samples (0.3, kRate);
        const size_t q = samples (0.025, kRate); // the burst's middle half
        const double first = (double) peakAbs (out.l, start + d + q, start + d + 3 * q);
        const double second = (double) peakAbs (out.l, start + 2 * d + q, start + 2 * d + 3 * q);
        EXPECT_NEAR (second / first, std::tanh (row.drive * first) / (row.drive * first), 0.006);
    }
}
