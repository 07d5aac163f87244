// Every factory sound played through the built VST3 as a player hears it: its
// echoes where its time says at two tempos, its loudness on the demo phrase near
// the dry phrase, no true peak over full scale, a self-oscillation that holds at
// a bounded level, DUCK's repeats coming back once the playing stops, LO-FI's
// repeats ringing on. One case per sound file; each prints its figures.
#include "Loudness.h"

#include "render/Signals.h"
#include "shared/Divisions.h"
#include "shared/MachineTables.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace hosttest;

namespace
{
enum Machine { digital, dual, pattern, reverse, ice, duck, swell, trem, filter, lofi, dtape, dbucket };

// The delay time a sound's state sets at a tempo, in milliseconds.
double delayMs (const Sound& s, double bpm)
{
    const double time = s.value ("time");
    if (s.value ("sync") > 0.5)
    {
        const int index = std::clamp (static_cast<int> (std::lround (time * 19.0)), 0, 19);
        return std::min (8000.0, cv::division (index).quarters * 60000.0 / bpm);
    }
    return 20.0 * std::pow (150.0, time);
}

// Where the first repeat of a click must arrive, in milliseconds after it, and how
// far from there it may land (the delay modulation's swing, a pitch grain, a swell).
struct Window
{
    double from, to;
};

Window firstRepeat (const Sound& s, double d)
{
    const auto machine = static_cast<int> (std::lround (s.value ("mode")));
    const double depth = s.value ("depth");
    const double tol = 2.0 + 0.02 * d + 16.0 * depth * depth; // ms
    const auto p1 = static_cast<float> (s.value ("p1"));
    switch (machine)
    {
        case digital: return { d - tol, d + tol + (s.value ("p1") > 0.002 ? 42.0 : 0.0) }; // SMEAR's all-pass chain spreads the click
        case dual:
        {
            // Fed the input (SER/PAR above 0), the second line may answer first.
            const double second = static_cast<double> (cv::dualRatio (p1)) * d;
            const double first = s.value ("p2") > 0.01 ? std::min (d, second) : d;
            return { first - tol, d + tol };
        }
        case pattern:
        {
            const double first = static_cast<double> (cv::pattern (p1).time[0]) * d;
            return { first - tol, first + tol };
        }
        case reverse: return { 0.0, (s.value ("p2") > 0.05 ? d : 2.0 * d) + tol }; // a reversed window reads back from its start
        case ice: return { d - tol, d + 75.0 + tol };                                 // up to one 70 ms grain later
        case swell: return { d - tol, d + 60.0 + tol };                               // the burst's own fade-in
        default: return { d - tol, d + tol };
    }
}

// A click at 0.1 s: one sample, or for LO-FI (whose sample-and-hold may step over
// a single sample) 1.5 ms; for SWELL (which fades in every attack from silence) a
// 100 ms burst of 440 Hz at half scale.
juce::AudioBuffer<float> clickFor (int machine)
{
    juce::AudioBuffer<float> in (2, static_cast<int> (0.2 * kRate));
    in.clear();
    const int at = static_cast<int> (0.1 * kRate);
    if (machine != swell)
    {
        const int width = machine == lofi ? static_cast<int> (0.0015 * kRate) : 1;
        for (int i = 0; i < width; ++i)
        {
            in.setSample (0, at + i, 1.0f);
            in.setSample (1, at + i, 1.0f);
        }
        return in;
    }
    for (int i = 0; i < static_cast<int> (0.1 * kRate) && at + i < in.getNumSamples(); ++i)
    {
        const auto v = static_cast<float> (0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / kRate));
        in.setSample (0, at + i, v);
        in.setSample (1, at + i, v);
    }
    return in;
}

// First sample from `from` on where either channel reaches a tenth (-20 dB) of
// the largest value after it, in ms after `origin`; -1 when all is silent.
double firstArrivalMs (const juce::AudioBuffer<float>& out, int origin, int from)
{
    const float peak = peakAbs (out, static_cast<size_t> (from));
    if (peak <= 0)
        return -1;
    for (int i = from; i < out.getNumSamples(); ++i)
        if (std::max (std::abs (out.getSample (0, i)), std::abs (out.getSample (1, i))) >= 0.1f * peak)
            return (i - origin) * 1000.0 / kRate;
    return -1;
}

juce::AudioBuffer<float> phrase()
{
    juce::AudioBuffer<float> in (2, static_cast<int> (render::defaultSignalSeconds ("phrase") * kRate));
    render::makeSignal ("phrase", kRate, 120.0, in);
    return in;
}

constexpr double kPhraseEnd = 4.0; // s: the last note has ended

// Waits until the sound's impulse response plays: a render with its IR MIX then
// differs from one without (the plug-in's background loader has handed it over).
void waitForResponse (juce::AudioPluginInstance& plugin, int machine, double delaySeconds)
{
    const float irMix = normalisedOf (plugin, "IR Mix");
    if (irMix <= 0.0f)
        return;
    const auto in = clickFor (machine);
    const double tail = delaySeconds + 0.3;
    setNormalised (plugin, "IR Mix", 0.0f);
    const auto without = play (plugin, in, tail);
    setNormalised (plugin, "IR Mix", irMix);
    const bool loaded = testsupport::waitFor ([&]
    {
        if (largestDifference (play (plugin, in, tail), without) > 1e-4)
            return true;
        testsupport::pumpFor (20);
        return false;
    });
    EXPECT_TRUE (loaded) << "the sound's response never played";
}

// Time after `from` until the RMS over windows of `window` samples first falls
// 40 dB below the loudest window after `from`, in seconds (the whole rest when
// it never does).
double ringSeconds (const juce::AudioBuffer<float>& out, int from, int window)
{
    double loudest = -300;
    for (int i = from; i + window <= out.getNumSamples(); i += window)
        loudest = std::max (loudest, rmsDb (out, i, window));
    for (int i = from; i + window <= out.getNumSamples(); i += window)
        if (rmsDb (out, i, window) < loudest - 40.0)
            return (i - from) / kRate;
    return (out.getNumSamples() - from) / kRate;
}

class FactoryBank : public ::testing::TestWithParam<std::string>
{
};
} // namespace

TEST_P (FactoryBank, PlaysAsDesignedThroughTheVst3)
{
    const auto file = soundFolder().getChildFile (GetParam());
    const auto sound = readSound (file);
    ASSERT_TRUE (sound.has_value()) << file.getFullPathName();
    SCOPED_TRACE (sound->name.toStdString());
    const auto machine = static_cast<int> (std::lround (sound->value ("mode")));

    auto plugin = loadVst3 (kRate, kBlock);
    ASSERT_NE (plugin, nullptr);
    plugin->enableAllBuses();

    // On an effects return: the sound leaves SEND on, so only the repeats come out.
    setNormalised (*plugin, "Send (solo effetto)", 1.0f);
    restoreBlock (*plugin, sound->block);
    EXPECT_FALSE (sound->has ("wet100")) << "a factory sound leaves INSERT/SEND to the instance";
    EXPECT_EQ (normalisedOf (*plugin, "Send (solo effetto)"), 1.0f);
    waitForResponse (*plugin, machine, delayMs (*sound, 120.0) / 1000.0);

    juce::String figures = sound->name + ":";
    for (const double bpm : { 120.0, 90.0 })
    {
        const double d = delayMs (*sound, bpm);
        const auto window = firstRepeat (*sound, d);
        const int origin = static_cast<int> (0.1 * kRate);
        const auto out = play (*plugin, clickFor (machine), window.to / 1000.0 + 0.3, { .bpm = bpm });
        const double arrival = firstArrivalMs (out, origin, origin + (machine == swell ? static_cast<int> (0.1 * kRate) : 1));
        EXPECT_GE (arrival, window.from) << bpm << " BPM, delay " << d << " ms";
        EXPECT_LE (arrival, window.to) << bpm << " BPM, delay " << d << " ms";
        figures << juce::String::formatted (" %g BPM: %.1f ms (delay %.1f);", bpm, arrival, d);
    }

    // On a track: the phrase through the sound against the phrase alone.
    setNormalised (*plugin, "Send (solo effetto)", 0.0f);
    const auto dry = phrase();
    const double tail = 3.0;
    const auto out = play (*plugin, dry, tail);
    const double dryLu = integratedLufs (dry, kRate);
    const double lu = integratedLufs (out, kRate) - dryLu;
    const double peak = truePeakDb (out);
    EXPECT_LT (peak, 0.0) << "true peak";
    EXPECT_LE (lu, 3.0) << "loudness against the dry phrase";
    if (machine != swell)
    {
        EXPECT_GE (lu, -3.0) << "loudness against the dry phrase";
    }
    figures << juce::String::formatted (" %+.1f LU, true peak %.1f dBFS", lu, peak);

    if (machine == lofi)
    {
        // Quantised in the loop, the repeats of a click at -6 dBFS still fade as
        // the same loop's repeats do at 16 bits (BITS 0), not cut off after a few
        // passes. The windows are a delay time long, so each holds a repeat.
        setNormalised (*plugin, "Send (solo effetto)", 1.0f);
        auto click = clickFor (machine);
        click.applyGain (0.5f);
        const double d = delayMs (*sound, 120.0);
        const int from = static_cast<int> ((0.1 + 0.9 * d / 1000.0) * kRate); // just before the first repeat
        const int window = static_cast<int> (std::max (0.05, d / 1000.0) * kRate);
        const double ring = ringSeconds (play (*plugin, click, 4.0), from, window);
        const float bits = normalisedOf (*plugin, "Param 1");
        setNormalised (*plugin, "Param 1", 0.0f);
        const double fullRing = ringSeconds (play (*plugin, click, 4.0), from, window);
        setNormalised (*plugin, "Param 1", bits);
        setNormalised (*plugin, "Send (solo effetto)", 0.0f);
        EXPECT_GE (ring, 0.85 * fullRing) << "repeats heard after a click, against 16 bits";
        figures << juce::String::formatted (", a click's repeats ring %.0f delay times (%.0f at 16 bits)", ring * 1000.0 / d,
                                            fullRing * 1000.0 / d);
    }

    if (sound->value ("repeats") >= 1.0)
    {
        // Past unity the loop's limiter holds the oscillation: after a minute it is
        // still there, near the level of the phrase, never over full scale.
        const auto long60 = play (*plugin, dry, 60.0);
        const int last = static_cast<int> (3.0 * kRate);
        const double held = integratedLufs (long60, kRate, long60.getNumSamples() - last, last) - dryLu;
        const double peak60 = truePeakDb (long60);
        EXPECT_LE (held, 3.0) << "level after 60 s against the dry phrase";
        EXPECT_GE (held, -20.0) << "still oscillating after 60 s";
        EXPECT_LT (peak60, 0.0) << "true peak over 60 s";
        figures << juce::String::formatted (", after 60 s %+.1f LU, peak %.1f dBFS", held, peak60);
    }

    if (machine == duck)
    {
        // The repeats alone (SEND) against the same loop unducked (DIGITAL with no
        // smear and a sine wave is DUCK's loop): well down while a note sounds, and
        // back within 3 dB half a second after the phrase stops.
        setNormalised (*plugin, "Send (solo effetto)", 1.0f);
        const int playing = static_cast<int> (1.52 * kRate), playingCount = static_cast<int> (0.16 * kRate);
        const int after = static_cast<int> ((kPhraseEnd + 0.5) * kRate);
        const int afterCount = static_cast<int> (std::max (0.25, delayMs (*sound, 120.0) / 1000.0) * kRate);
        const auto ducked = play (*plugin, dry, tail);
        setNormalised (*plugin, "Machine", 0.0f);
        setNormalised (*plugin, "Param 1", 0.0f);
        setNormalised (*plugin, "Param 2", 0.0f);
        const auto plain = play (*plugin, dry, tail);
        const double whilePlaying = rmsDb (ducked, playing, playingCount) - rmsDb (plain, playing, playingCount);
        const double afterwards = rmsDb (ducked, after, afterCount) - rmsDb (plain, after, afterCount);
        EXPECT_LE (whilePlaying, -10.0) << "repeats while a note sounds, against unducked";
        EXPECT_GE (afterwards, -3.0) << "repeats 0.5 s after the input stops, against unducked";
        figures << juce::String::formatted (", repeats %.1f dB against unducked while playing, %.1f dB 0.5 s after the phrase",
                                            whilePlaying, afterwards);
    }
    std::printf ("figures: %s\n", figures.toRawUTF8());
}

INSTANTIATE_TEST_SUITE_P (Sounds, FactoryBank, ::testing::ValuesIn (soundFileNames()), caseName);

namespace
{
// What a listener tells sounds apart by, measured at 120 BPM: on a click's repeats
// alone (SEND), when the first comes, how long they last, how bright they are and
// how sharp the first still is (a smeared, reversed or pitched repeat is not), how
// many taps answer it within one delay time; on the phrase, how wide the repeats
// are, how high or how noisy they sound against the phrase (zero crossings) and how
// loud the sound sits on a track.
struct Signature
{
    juce::String name;
    double arrivalMs, ringSeconds, brightnessDb, crestDb;
    int taps;
    double width, crossings, insertLu;
};

// Separate onsets (20 ms apart at least) reaching a tenth of the loudest sample in
// [from, to): the taps of a rhythm.
int tapsIn (const juce::AudioBuffer<float>& out, int from, int to)
{
    to = std::min (to, out.getNumSamples());
    const float peak = peakAbs (out, static_cast<size_t> (from), static_cast<size_t> (to));
    int taps = 0, last = -static_cast<int> (kRate);
    for (int i = from; i < to; ++i)
        if (std::max (std::abs (out.getSample (0, i)), std::abs (out.getSample (1, i))) >= 0.1f * peak && i - last > static_cast<int> (0.02 * kRate))
        {
            ++taps;
            last = i;
        }
    return taps;
}

// Zero crossings per second of both channels together: higher for repeats shifted
// up, band-limited to the top, or with hiss.
double crossingsPerSecond (const juce::AudioBuffer<float>& out)
{
    int crossings = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 1; i < out.getNumSamples(); ++i)
            crossings += (out.getSample (c, i - 1) < 0.0f) != (out.getSample (c, i) < 0.0f) ? 1 : 0;
    return crossings / (2.0 * out.getNumSamples() / kRate);
}

// Share of the energy above about 2 kHz (two one-pole high-passes), in dB.
double brightnessDb (const juce::AudioBuffer<float>& out, int from)
{
    const double a = std::exp (-juce::MathConstants<double>::twoPi * 2000.0 / kRate);
    double all = 1e-30, high = 1e-30;
    for (int c = 0; c < 2; ++c)
    {
        double x1 = 0, h1 = 0, h2 = 0;
        for (int i = from; i < out.getNumSamples(); ++i)
        {
            const auto x = static_cast<double> (out.getSample (c, i));
            const double h = a * (h1 + x - x1);
            const double hh = a * (h2 + h - h1);
            x1 = x;
            h1 = h;
            h2 = hh;
            all += x * x;
            high += hh * hh;
        }
    }
    return 10.0 * std::log10 (high / all);
}

// Peak against RMS over [from, from + count), in dB.
double crestDb (const juce::AudioBuffer<float>& out, int from, int count)
{
    const auto peak = static_cast<double> (peakAbs (out, static_cast<size_t> (from), static_cast<size_t> (from + count)));
    return testsupport::toDb (peak, -240.0) - rmsDb (out, from, count);
}

// 1 - the correlation of the two channels: 0 for mono, near 1 for unrelated sides.
double width (const juce::AudioBuffer<float>& out)
{
    double lr = 0, ll = 1e-30, rr = 1e-30;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const auto l = static_cast<double> (out.getSample (0, i));
        const auto r = static_cast<double> (out.getSample (1, i));
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    return 1.0 - lr / std::sqrt (ll * rr);
}

Signature signatureOf (const Sound& sound)
{
    Signature s { sound.name, 0, 0, 0, 0, 0, 0, 0, 0 };
    auto plugin = loadVst3 (kRate, kBlock);
    if (plugin == nullptr)
        return s;
    plugin->enableAllBuses();
    setNormalised (*plugin, "Send (solo effetto)", 1.0f);
    restoreBlock (*plugin, sound.block);
    const auto machine = static_cast<int> (std::lround (sound.value ("mode")));
    const double d = delayMs (sound, 120.0);
    waitForResponse (*plugin, machine, d / 1000.0);

    const int origin = static_cast<int> (0.1 * kRate);
    const auto clicked = play (*plugin, clickFor (machine), 10.0);
    s.arrivalMs = firstArrivalMs (clicked, origin, origin + (machine == swell ? static_cast<int> (0.1 * kRate) : 1));
    const int first = origin + static_cast<int> (std::max (0.0, s.arrivalMs) / 1000.0 * kRate);
    const int before = origin + static_cast<int> (0.9 * std::max (0.0, s.arrivalMs) / 1000.0 * kRate);
    s.ringSeconds = ringSeconds (clicked, before, static_cast<int> (std::max (0.05, d / 1000.0) * kRate));
    s.brightnessDb = brightnessDb (clicked, before);
    s.crestDb = crestDb (clicked, first, static_cast<int> (std::min (0.1, 0.9 * d / 1000.0) * kRate));
    s.taps = tapsIn (clicked, origin + 1, origin + static_cast<int> ((d + 30.0) / 1000.0 * kRate));
    const auto dry = phrase();
    const auto wet = play (*plugin, dry, 3.0);
    s.width = width (wet);
    s.crossings = crossingsPerSecond (wet) / crossingsPerSecond (dry);
    setNormalised (*plugin, "Send (solo effetto)", 0.0f);
    s.insertLu = integratedLufs (play (*plugin, dry, 3.0), kRate) - integratedLufs (dry, kRate);
    return s;
}
} // namespace

// No two factory sounds are measurably alike: every pair differs clearly in at
// least one of the figures a listener hears.
TEST (FactoryBankAsAWhole, NoTwoSoundsAreMeasurablyAlike)
{
    std::vector<Signature> all;
    for (const auto& file : soundFiles())
    {
        const auto sound = readSound (file);
        ASSERT_TRUE (sound.has_value()) << file.getFullPathName();
        all.push_back (signatureOf (*sound));
        const auto& s = all.back();
        std::printf ("signature: %-26s first repeat %7.1f ms, rings %5.2f s, bright %6.1f dB, crest %5.1f dB, %d taps, width %.2f, "
                     "crossings %.2f of the phrase's, on a track %+.1f LU\n",
                     s.name.toRawUTF8(), s.arrivalMs, s.ringSeconds, s.brightnessDb, s.crestDb, s.taps, s.width, s.crossings, s.insertLu);
    }
    const auto ratio = [] (double x, double y) { return std::abs (std::log (std::max (0.01, x) / std::max (0.01, y))); };
    for (size_t a = 0; a < all.size(); ++a)
        for (size_t b = a + 1; b < all.size(); ++b)
        {
            const auto& x = all[a];
            const auto& y = all[b];
            const bool apart = ratio (x.arrivalMs, y.arrivalMs) > std::log (1.05) || ratio (x.ringSeconds, y.ringSeconds) > std::log (1.25)
                               || std::abs (x.brightnessDb - y.brightnessDb) > 2.0 || std::abs (x.crestDb - y.crestDb) > 3.0
                               || x.taps != y.taps || std::abs (x.width - y.width) > 0.15 || ratio (x.crossings, y.crossings) > std::log (1.15)
                               || std::abs (x.insertLu - y.insertLu) > 1.0;
            EXPECT_TRUE (apart) << x.name << " and " << y.name;
        }
}
