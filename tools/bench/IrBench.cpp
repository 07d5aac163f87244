// Convolution of the repeats at IR MIX 1 with three built-in responses (a short
// filter chain, the 2.2 s spring and the 5.5 s cathedral), blocks of 32 to 1024:
//   IR:<name>       the product's audio path with its own convolver;
//   JUCE-IR:<name>  the same audio path with IR MIX off, then juce::dsp::Convolution
//                   (zero latency, as the product used it) on each block with the
//                   same response, measured in the same run for comparison.
// Besides ns_per_frame (the best pass), each line gives worst_block_ratio: the
// slowest block over the median block. Every pass starts from prepareToPlay, so
// block i does the same work in every pass; a block's time is its fastest over
// the passes, which leaves out the machine's own interruptions and keeps what
// the code does. The first half second (caches cold after prepare) is left out.
//
// FFT:fftw and FFT:juce size=<n>: one forward and one inverse real transform of
// n samples through the backend the convolver uses and through juce::dsp::FFT.

#include "BenchCase.h"
#include "Timing.h"

#include "ir/BuiltinIr.h"
#include "ir/IrIdentifier.h"
#include "ir/IrPreparation.h"
#include "ir/RealFft.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kTimedPasses = 3;
constexpr double kWarmUpSeconds = 0.5;
// JUCE's convolution runs slower than real time at the smallest blocks: its
// passes are kept to a few seconds of audio.
constexpr int kJuceSecondsCap = 3;
const std::vector<int> kIrBlocks { 32, 64, 128, 256, 512, 1024 };

// Loads built-in response n the way the product does (timer tick, pool job),
// then prepares again so the convolution holds it before the timed blocks.
bool loadBuiltin (CalvetraProcessor& p, int n, int block)
{
    const auto id = cv::builtinIrId (n);
    p.irLoader.request (id);
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (! (p.irLoader.lastHandedOver() == id && ! p.irLoader.isLoading() && p.irLoader.isReady()))
    {
        if (juce::Time::getMillisecondCounterHiRes() > giveUp)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    p.prepareToPlay (kRate, block);
    bench::setPlain (p, "irmix", 1.0f);
    return p.convolution.heardLength() > 0;
}

struct Figures
{
    double nsPerFrame;
    double worstBlockRatio;
};

// restart () brings the case back to its prepared state; run (buffer) is one block.
template <class Restart, class Run>
Figures timeBlocks (int block, int seconds, Restart&& restart, Run&& run)
{
    const bench::NoiseBlocks noise (block, static_cast<int> (kRate) * seconds);
    const int count = noise.frames / block;
    std::vector<double> fastest (static_cast<size_t> (count), 1e300);
    juce::AudioBuffer<float> buffer (2, block);
    double bestTotal = 1e300;
    for (int pass = 0; pass <= kTimedPasses; ++pass) // pass 0 warms up
    {
        restart();
        double total = 0.0;
        for (int i = 0; i < count; ++i)
        {
            buffer.copyFrom (0, 0, noise.left.data() + i * block, block);
            buffer.copyFrom (1, 0, noise.right.data() + i * block, block);
            const auto start = std::chrono::steady_clock::now();
            run (buffer);
            const auto end = std::chrono::steady_clock::now();
            bench::doNotOptimise (buffer.getSample (0, block - 1));
            const double ns = std::chrono::duration<double, std::nano> (end - start).count();
            total += ns;
            if (pass > 0)
                fastest[static_cast<size_t> (i)] = std::min (fastest[static_cast<size_t> (i)], ns);
        }
        if (pass > 0)
            bestTotal = std::min (bestTotal, total);
    }

    const int skip = std::min (count - 1, static_cast<int> (kWarmUpSeconds * kRate) / block);
    std::vector<double> steady (fastest.begin() + skip, fastest.end());
    const double worst = *std::max_element (steady.begin(), steady.end());
    std::nth_element (steady.begin(), steady.begin() + static_cast<std::ptrdiff_t> (steady.size() / 2), steady.end());
    const double median = steady[steady.size() / 2];
    return { bestTotal / noise.frames, worst / median };
}

void printFigures (const std::string& name, int block, const Figures& f)
{
    std::printf ("%s block=%d ns_per_frame=%.1f realtime=%.0fx worst_block_ratio=%.2f\n", name.c_str(), block,
                 f.nsPerFrame, 1.0e9 / kRate / f.nsPerFrame, f.worstBlockRatio);
    std::fflush (stdout);
}

void runProduct (const std::string& name, int n, int block, int seconds)
{
    auto p = std::make_unique<CalvetraProcessor>();
    p->prepareToPlay (kRate, block);
    if (! loadBuiltin (*p, n, block))
    {
        std::printf ("%s block=%d skipped\n", name.c_str(), block);
        return;
    }
    juce::MidiBuffer midi;
    printFigures (name, block, timeBlocks (block, seconds,
                                           [&] { p->prepareToPlay (kRate, block); },
                                           [&] (juce::AudioBuffer<float>& b) { p->processBlock (b, midi); }));
}

void runJuce (const std::string& name, int n, int block, int seconds)
{
    auto p = std::make_unique<CalvetraProcessor>();
    p->prepareToPlay (kRate, block);
    bench::setPlain (*p, "irmix", 0.0f);

    const juce::dsp::ProcessSpec processSpec { kRate, static_cast<juce::uint32> (block), 2 };
    juce::dsp::Convolution convolution;
    convolution.prepare (processSpec);
    auto prepared = cv::prepareBuiltinIr (n);
    cv::normaliseEnergy (prepared.buffer);
    convolution.loadImpulseResponse (std::move (prepared.buffer), prepared.sampleRate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::no);
    convolution.prepare (processSpec); // runs the queued load and makes the response current
    if (convolution.getCurrentIRSize() <= 1)
    {
        std::printf ("%s block=%d skipped\n", name.c_str(), block);
        return;
    }

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> wet (2, block);
    printFigures (name, block, timeBlocks (block, std::min (seconds, kJuceSecondsCap),
                                           [&] {
                                               p->prepareToPlay (kRate, block);
                                               convolution.reset();
                                           },
                                           [&] (juce::AudioBuffer<float>& b) {
                                               p->processBlock (b, midi);
                                               for (int ch = 0; ch < 2; ++ch)
                                                   wet.copyFrom (ch, 0, b, ch, 0, block);
                                               juce::dsp::AudioBlock<float> audio (wet);
                                               convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
                                               for (int ch = 0; ch < 2; ++ch)
                                                   b.addFrom (ch, 0, wet, ch, 0, block);
                                           }));
}

// One forward and one inverse transform, nanoseconds, best of five runs.
template <class Pair>
double nsPerPair (int size, Pair&& pair)
{
    const int reps = std::max (20, (1 << 22) / size);
    double best = 1e300;
    for (int run = 0; run < 5; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r)
            pair();
        const auto end = std::chrono::steady_clock::now();
        best = std::min (best, std::chrono::duration<double, std::nano> (end - start).count() / reps);
    }
    return best;
}

void runFftw (int size, int)
{
    const auto& fft = cv::RealFft::forSize (size);
    cv::AlignedFloats time (static_cast<size_t> (size)), spectrum (static_cast<size_t> (size + 2));
    for (int k = 0; k < size; ++k)
        time.data()[k] = static_cast<float> (k % 7) * 0.1f;
    const double ns = nsPerPair (size, [&] {
        fft.forward (time.data(), spectrum.data());
        fft.inverse (spectrum.data(), time.data());
        bench::doNotOptimise (time.data()[1]);
    });
    std::printf ("FFT:fftw size=%d ns_per_pair=%.0f\n", size, ns);
}

void runJuceFft (int size, int)
{
    int order = 0;
    while ((1 << order) < size)
        ++order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (static_cast<size_t> (2 * size));
    for (int k = 0; k < size; ++k)
        data[static_cast<size_t> (k)] = static_cast<float> (k % 7) * 0.1f;
    const double ns = nsPerPair (size, [&] {
        fft.performRealOnlyForwardTransform (data.data(), true);
        fft.performRealOnlyInverseTransform (data.data());
        bench::doNotOptimise (data[1]);
    });
    std::printf ("FFT:juce size=%d ns_per_pair=%.0f\n", size, ns);
}

const int kRegistered = []
{
    const std::vector<int> sizes { 64, 256, 1024, 4096, 8192, 16384 };
    bench::Registration ("FFT:fftw", sizes, runFftw);
    bench::Registration ("FFT:juce", sizes, runJuceFft);
    for (int n : { 0, 1, 7 }) // "Testina a nastro", "Molla", "Cattedrale"
    {
        const std::string ours = "IR:" + std::string (cv::builtinIrName (n));
        const std::string juces = "JUCE-IR:" + std::string (cv::builtinIrName (n));
        bench::Registration (ours, kIrBlocks, [n, ours] (int block, int seconds) { runProduct (ours, n, block, seconds); });
        bench::Registration (juces, kIrBlocks, [n, juces] (int block, int seconds) { runJuce (juces, n, block, seconds); });
    }
    return 0;
}();
} // namespace
