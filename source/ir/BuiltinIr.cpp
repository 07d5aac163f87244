/*
 * Computes the built-in impulse responses from formulas, at the rate kBuiltinIrRate. The number
 * passed to makeBuiltinIr picks one of three generators: a chain of filters fed a single impulse,
 * a feedback loop that imitates a spring, or filtered noise that dies away. The filter chains give
 * one channel, copied to both sides; the other two run once per side. Filter and noise states are
 * local to each call and the seeds are fixed, so a given number yields the same response each
 * time.
 */
#include "ir/BuiltinIr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace cv
{
namespace
{
constexpr double kPi = 3.141592653589793238462643383279502884;

// The position in this list is the number that makeBuiltinIr switches on, so both must keep the
// same order.
const std::array<const char*, kNumBuiltinIrs> kNames {
    "Testina a nastro",
    "Molla",
    "Telefono",
    "Radio AM",
    "Altoparlante 8 pollici",
    "Megafono",
    "Stanza",
    "Cattedrale",
};

// The two terms that the three filter designs below have in common.
struct Trig
{
    double cosW0, alpha;
};

Trig trigFor (double hz, double q)
{
    // The frequency as an angle, in radians per sample.
    const double w0 = 2.0 * kPi * hz / kBuiltinIrRate;
    return { std::cos (w0), std::sin (w0) / (2.0 * q) };
}

// Dividing all six by a0 leaves the response unchanged and makes the first feedback coefficient 1,
// so the section need not store it.
IrBiquad divided (double b0, double b1, double b2, double a0, double a1, double a2)
{
    IrBiquad s;
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
    return s;
}

// Impulse response of a chain of sections: each section takes the float
// result of the one before.
std::vector<float> chainResponse (std::initializer_list<IrBiquad> sections, int length)
{
    // Elements of an initializer_list are const; the copy gives sections whose state can advance.
    std::vector<IrBiquad> chain (sections);
    std::vector<float> out (static_cast<size_t> (length));
    for (int k = 0; k < length; ++k)
    {
        // A single 1 followed by zeros: what comes out is the impulse response itself, cut off at
        // length.
        float v = k == 0 ? 1.0f : 0.0f;
        for (auto& s : chain)
            v = s.process (v);
        out[static_cast<size_t> (k)] = v;
    }
    return out;
}

// Spring: a loop of loopLength samples through 48 first-order allpasses
// (dispersion, the "boing") and a low-pass; the output is high-passed.
std::vector<float> springChannel (int loopLength)
{
    constexpr int length = 105600; // 2.2 s
    constexpr int stages = 48;
    constexpr float loopGain = 0.78f;
    constexpr float allpass = 0.62f;

    // Ring buffer: slot p is read and then overwritten, so a value returns exactly loopLength
    // samples later.
    std::vector<float> line (static_cast<size_t> (loopLength), 0.0f);
    std::array<float, stages> state {};
    auto lp = IrBiquad::lowPass (4500.0, 0.7);
    auto hp = IrBiquad::highPass (180.0, 0.7);
    std::vector<float> out (static_cast<size_t> (length));
    size_t p = 0;

    for (int k = 0; k < length; ++k)
    {
        const float fed = line[p] * loopGain;
        float v = fed + (k == 0 ? 1.0f : 0.0f);
        // Each stage passes all frequencies at equal level but delays them differently: about 4.26
        // samples (1.62 / 0.38) at the bottom and 0.23 at the top. Over 48 stages that is some 205
        // samples against 11, which smears each echo into a chirp.
        for (auto& s : state)
        {
            const float y = -allpass * v + s;
            s = allpass * y + v;
            v = y;
        }
        const float u = lp.process (v);
        // The value goes back before the high-pass, which shapes the output only. With a loop gain
        // of 0.78 the echoes need about 28 trips to fall by 60 dB, and fewer where the low-pass
        // cuts.
        line[p] = u;
        p = (p + 1) % line.size();
        out[static_cast<size_t> (k)] = hp.process (u);
    }
    return out;
}

struct SpaceSettings
{
    double decaySeconds;  // time to fall by 60 dB
    // Must be above zero: it divides t, which is 0 at the first noise sample.
    double fadeInSeconds;
    int preDelay;         // samples of silence before the noise
    double lowPassHz, highPassHz;
};

// Room and cathedral: band-limited noise under an exponential decay and a
// short linear fade-in, after a pre-delay of silence.
std::vector<float> spaceChannel (const SpaceSettings& s, std::uint32_t seed)
{
    // A tenth longer than the decay time, so the envelope gets down to about -66 dB before the
    // cut.
    const int length = static_cast<int> (1.1 * s.decaySeconds * kBuiltinIrRate);
    std::vector<float> out (static_cast<size_t> (length), 0.0f);
    auto lp = IrBiquad::lowPass (s.lowPassHz, 0.7);
    auto hp = IrBiquad::highPass (s.highPassHz, 0.7);
    std::uint32_t r = seed;

    for (int i = 0; i < length - s.preDelay; ++i)
    {
        const double t = i / kBuiltinIrRate; // seconds after the pre-delay
        // Xorshift generator: a state of 0 would stay 0 for good, so the seed must not be 0.
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        // The low 24 bits, which a float holds exactly, scaled to 0 up to 2 and shifted to the
        // range from -1 to just below 1.
        const float noise = static_cast<float> (r & 0xFFFFFFu) * 0x1p-23f - 1.0f;
        // At t equal to decaySeconds this is 10^-3, which is -60 dB.
        const auto env = static_cast<float> (std::pow (10.0, -3.0 * t / s.decaySeconds));
        const auto fade = static_cast<float> (std::min (t / s.fadeInSeconds, 1.0));
        const float x = noise * env * fade;
        out[static_cast<size_t> (s.preDelay + i)] = hp.process (lp.process (x));
    }
    return out;
}

BuiltinIr mono (std::vector<float> left)
{
    BuiltinIr ir;
    // The copy has to come before the move, which empties left.
    ir.right = left;
    ir.left = std::move (left);
    return ir;
}
} // namespace

const char* builtinIrName (int n)
{
    // A number out of range gets the nearest name, while makeBuiltinIr answers it with a lone
    // impulse.
    return kNames[static_cast<size_t> (std::clamp (n, 0, kNumBuiltinIrs - 1))];
}

IrBiquad IrBiquad::lowPass (double hz, double q)
{
    const auto [c, alpha] = trigFor (hz, q);
    // The numerator and denominator sums are both 2 - 2c, so the gain at 0 Hz is exactly 1.
    return divided ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

IrBiquad IrBiquad::highPass (double hz, double q)
{
    const auto [c, alpha] = trigFor (hz, q);
    // The numerator sums to zero, so a constant input is removed entirely.
    return divided ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

IrBiquad IrBiquad::peaking (double hz, double q, double gainDb)
{
    const auto [c, alpha] = trigFor (hz, q);
    // Divided by 40, not 20, because a acts twice: the gain at the centre is a squared. For 6 dB a
    // is about 1.41 and the peak about 2; a negative gainDb makes a dip.
    const double a = std::pow (10.0, gainDb / 40.0);
    return divided (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

BuiltinIr makeBuiltinIr (int n)
{
    using B = IrBiquad;
    switch (n)
    {
        case 0: // tape head: head bump, gentle top roll-off
            return mono (chainResponse ({ B::peaking (90.0, 1.0, 4.0), B::highPass (35.0, 0.7),
                                          B::lowPass (9000.0, 0.6), B::peaking (3000.0, 1.5, -2.0) },
                                        2880));
        case 1:
            return { springChannel (kSpringLoopLeft), springChannel (kSpringLoopRight) };
        case 2: // telephone: steep 400 Hz - 3.2 kHz band with a presence peak
            return mono (chainResponse ({ B::highPass (400.0, 0.7), B::highPass (400.0, 0.7),
                                          B::peaking (1500.0, 1.2, 6.0), B::lowPass (3200.0, 0.7),
                                          B::lowPass (3200.0, 0.7) },
                                        2400));
        case 3: // AM radio
            return mono (chainResponse ({ B::highPass (250.0, 0.7), B::peaking (1000.0, 1.0, 4.0),
                                          B::lowPass (2500.0, 0.8), B::lowPass (2500.0, 0.8) },
                                        2400));
        case 4: // 8-inch loudspeaker
            return mono (chainResponse ({ B::highPass (110.0, 0.9), B::peaking (2500.0, 1.4, 5.0),
                                          B::peaking (700.0, 2.0, -3.0), B::lowPass (5500.0, 0.8) },
                                        3840));
        case 5: // megaphone: narrow band with a strong 2 kHz horn peak
            return mono (chainResponse ({ B::highPass (600.0, 0.7), B::highPass (600.0, 0.7),
                                          B::peaking (2000.0, 3.0, 10.0), B::lowPass (4000.0, 0.7),
                                          B::lowPass (4000.0, 0.7) },
                                        2880));
        case 6:
        case 7:
        {
            const SpaceSettings room { 0.55, 0.002, 192, 7000.0, 120.0 };
            const SpaceSettings cathedral { 5.0, 0.03, 1200, 4200.0, 60.0 };
            const auto& s = n == 6 ? room : cathedral;
            const auto seedBase = static_cast<std::uint32_t> (31 * n);
            // Each side has its own seed, 1420 and 2197 for the room, 1451 and 2228 for the
            // cathedral, so left and right carry different noise.
            return { spaceChannel (s, seedBase + 1234u), spaceChannel (s, seedBase + 2011u) };
        }
        default:
            // A response of one sample at 1 leaves a convolved signal unchanged.
            return { { 1.0f }, { 1.0f } };
    }
}
} // namespace cv
