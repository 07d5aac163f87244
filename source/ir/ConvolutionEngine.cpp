#include "ir/ConvolutionEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cv
{
namespace
{
// Partition sizes after the first (kTick), samples. Each starts at twice its
// size, so a step of four leaves six partitions per size; the last size takes
// the rest. Large partitions keep the memory the products stream through per
// sample small (it falls with the partition size), and their transforms are
// split into parts of at most kLargestPart points, each a task of its own.
constexpr int kSpreadSizes[] = { 128, 512, 2048, 8192, 32768 };
constexpr int kLargestPart = 4096;

// Rough costs in nanoseconds, used only to balance the schedule's ticks.
double transformCost (int fftSize)
{
    return 0.12 * fftSize * std::log2 (static_cast<double> (fftSize)) + 0.5 * fftSize;
}
double productCost (int bins, int partitions) { return 0.6 * bins * partitions * 2.0; }
double passCost (int items) { return 1.5 * items; }
double gatherCost (int samples) { return 1.0 * samples; }
// Products and passes are cut into slices of about this cost.
constexpr double kSliceCost = 3000.0;

int roundUp (int n, int multiple) { return (n + multiple - 1) / multiple * multiple; }

std::int64_t nextPowerOfTwo (std::int64_t n)
{
    std::int64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// count samples of a ring (mask + 1 long, a power of two) from sample time
// first on, in at most two runs of plain copies.
void copyFromRing (const float* __restrict ring, std::int64_t mask, std::int64_t first, float* __restrict to, int count) noexcept
{
    const auto at = static_cast<int> (first & mask);
    const int run = static_cast<int> (std::min<std::int64_t> (count, mask + 1 - at));
    std::memcpy (to, ring + at, static_cast<std::size_t> (run) * sizeof (float));
    std::memcpy (to + run, ring, static_cast<std::size_t> (count - run) * sizeof (float));
}

void addIntoRing (const float* __restrict from, float* __restrict ring, std::int64_t mask, std::int64_t first, int count) noexcept
{
    const auto at = static_cast<int> (first & mask);
    const int run = static_cast<int> (std::min<std::int64_t> (count, mask + 1 - at));
    float* __restrict a = ring + at;
    for (int k = 0; k < run; ++k)
        a[k] += from[k];
    for (int k = run; k < count; ++k)
        ring[k - run] += from[k];
}

// The radix-2 passes of the split transforms, bins [from, to) of one spectrum.
// Pointer arguments, so that __restrict holds and the loops are vectorised.
// Combine: P[k] = E[k] + W^k O[k] for the bins up to L/2 stored in E and O...
void combineLow (float* __restrict pRe, float* __restrict pIm, const float* __restrict eRe, const float* __restrict eIm,
                 const float* __restrict oRe, const float* __restrict oIm, const float* __restrict tRe,
                 const float* __restrict tIm, int from, int to) noexcept
{
    for (int k = from; k < to; ++k)
    {
        pRe[k] = eRe[k] + tRe[k] * oRe[k] - tIm[k] * oIm[k];
        pIm[k] = eIm[k] + tRe[k] * oIm[k] + tIm[k] * oRe[k];
    }
}

// ...and above L/2 from their mirror images, conjugated (m = L - k).
void combineHigh (float* __restrict pRe, float* __restrict pIm, const float* __restrict eRe, const float* __restrict eIm,
                  const float* __restrict oRe, const float* __restrict oIm, const float* __restrict tRe,
                  const float* __restrict tIm, int from, int to, int length) noexcept
{
    for (int k = from; k < to; ++k)
    {
        const int m = length - k;
        pRe[k] = eRe[m] + tRe[k] * oRe[m] + tIm[k] * oIm[m];
        pIm[k] = -eIm[m] - tRe[k] * oIm[m] + tIm[k] * oRe[m];
    }
}

// The inverse pass: E[k] = P[k] + P[k + L], O[k] = (P[k] - P[k + L]) conj (W^k),
// with P[k + L] = conj (P[L - k]).
void uncombineBins (const float* __restrict pRe, const float* __restrict pIm, float* __restrict eRe, float* __restrict eIm,
                    float* __restrict oRe, float* __restrict oIm, const float* __restrict tRe,
                    const float* __restrict tIm, int from, int to, int length) noexcept
{
    for (int k = from; k < to; ++k)
    {
        const int m = length - k;
        const float dRe = pRe[k] - pRe[m];
        const float dIm = pIm[k] + pIm[m];
        eRe[k] = pRe[k] + pRe[m];
        eIm[k] = pIm[k] - pIm[m];
        oRe[k] = dRe * tRe[k] + dIm * tIm[k];
        oIm[k] = dIm * tRe[k] - dRe * tIm[k];
    }
}

void split (const float* __restrict interleaved, float* __restrict re, float* __restrict im, int bins) noexcept
{
    for (int b = 0; b < bins; ++b)
    {
        re[b] = interleaved[2 * b];
        im[b] = interleaved[2 * b + 1];
    }
}

void interleave (const float* __restrict re, const float* __restrict im, float* __restrict interleaved, int bins) noexcept
{
    for (int b = 0; b < bins; ++b)
    {
        interleaved[2 * b] = re[b];
        interleaved[2 * b + 1] = im[b];
    }
}
} // namespace

ConvolutionEngine::ConvolutionEngine (const float* left, const float* right, int length, InstructionSet set)
    : taps (std::max (1, length)), kernels (convolutionKernels (set))
{
    // Non-finite taps count as silence.
    const float* source[2] = { left, right };
    std::vector<float> response[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        response[ch].assign (static_cast<std::size_t> (taps), 0.0f);
        for (int k = 0; k < length; ++k)
            response[ch][static_cast<std::size_t> (k)] = std::isfinite (source[ch][k]) ? source[ch][k] : 0.0f;
    }

    headLength = std::min (taps, kTick);
    for (int ch = 0; ch < 2; ++ch)
        std::copy_n (response[ch].data(), headLength, head[ch]);

    buildLevels (response);
    buildSchedule();
}

void ConvolutionEngine::buildLevels (const std::vector<float> (&response)[2])
{
    // Sizes and first taps: kTick from kTick, then each spread size from twice itself.
    std::vector<std::pair<int, int>> plan { { kTick, kTick } };
    for (int size : kSpreadSizes)
        plan.emplace_back (size, 2 * size);

    int largest = kTick;
    for (std::size_t i = 0; i < plan.size(); ++i)
    {
        const auto [size, start] = plan[i];
        if (taps <= start)
            break;
        const bool last = i + 1 == plan.size();
        const int end = last ? taps : std::min (taps, plan[i + 1].second);

        Level level;
        level.size = size;
        level.start = start;
        level.partitions = (end - start + size - 1) / size;
        level.ticks = size / kTick;
        level.bins = size + 1;
        level.stride = roundUp (level.bins, 16);
        while ((2 * size >> level.depth) > std::max (kLargestPart, 2 * kTick))
            ++level.depth;
        level.fftHeld = RealFft::shared (2 * size >> level.depth);
        level.fft = level.fftHeld.get();
        const auto spectra = static_cast<std::size_t> (2 * level.partitions * level.stride);
        level.filterRe = AlignedFloats (spectra);
        level.filterIm = AlignedFloats (spectra);
        level.inputRe = AlignedFloats (spectra);
        level.inputIm = AlignedFloats (spectra);
        level.accRe = AlignedFloats (static_cast<std::size_t> (2 * level.stride));
        level.accIm = AlignedFloats (static_cast<std::size_t> (2 * level.stride));
        if (level.depth > 0)
        {
            level.twiddleRe.resize (static_cast<std::size_t> (level.depth + 1));
            level.twiddleIm.resize (static_cast<std::size_t> (level.depth + 1));
            for (int pass = 1; pass <= level.depth; ++pass)
            {
                // W_2L^k = exp (-2 pi i k / 2L), computed in double.
                const int half = 2 * size >> pass;
                auto& re = level.twiddleRe[static_cast<std::size_t> (pass)];
                auto& im = level.twiddleIm[static_cast<std::size_t> (pass)];
                re = AlignedFloats (static_cast<std::size_t> (half + 1));
                im = AlignedFloats (static_cast<std::size_t> (half + 1));
                for (int k = 0; k <= half; ++k)
                {
                    const double angle = -3.14159265358979323846 * k / half;
                    re.data()[k] = static_cast<float> (std::cos (angle));
                    im.data()[k] = static_cast<float> (std::sin (angle));
                }
            }
            for (auto& buffer : level.partTime)
                buffer = AlignedFloats (static_cast<std::size_t> (2 * size));
            // At depth d: 2^d parts of 2N >> d points, (N >> d) + 1 bins each.
            const auto partFloats = static_cast<std::size_t> (size + (1 << level.depth));
            for (int ch = 0; ch < 2; ++ch)
                for (int parity = 0; parity < 2; ++parity)
                {
                    level.partsRe[ch][parity] = AlignedFloats (partFloats);
                    level.partsIm[ch][parity] = AlignedFloats (partFloats);
                }
        }
        levels.push_back (std::move (level));
        largest = size;
    }

    timeScratch = AlignedFloats (static_cast<std::size_t> (2 * largest));
    spectrumScratch = AlignedFloats (static_cast<std::size_t> (2 * largest + 2));

    // The response's partitions, zero-padded to 2N and scaled by 1 / 2N, the
    // inverse transform's missing normalisation.
    for (auto& level : levels)
    {
        const int n = level.size;
        const float scale = 1.0f / static_cast<float> (2 * n);
        for (int ch = 0; ch < 2; ++ch)
            for (int p = 0; p < level.partitions; ++p)
            {
                timeScratch.clear();
                const int first = level.start + p * n;
                const int count = std::min (n, taps - first);
                for (int k = 0; k < count; ++k)
                    timeScratch.data()[k] = response[ch][static_cast<std::size_t> (first + k)] * scale;
                RealFft::shared (2 * n)->forward (timeScratch.data(), spectrumScratch.data());
                const auto at = static_cast<std::size_t> ((ch * level.partitions + p) * level.stride);
                split (spectrumScratch.data(), level.filterRe.data() + at, level.filterIm.data() + at, level.bins);
            }
    }

    // Rings long enough for the largest level: its input window reaches 3N
    // back, its output 2N ahead.
    ringMask = nextPowerOfTwo (4 * static_cast<std::int64_t> (largest)) - 1;
    for (int ch = 0; ch < 2; ++ch)
    {
        inputRing[ch] = AlignedFloats (static_cast<std::size_t> (ringMask + 1));
        outputRing[ch] = AlignedFloats (static_cast<std::size_t> (ringMask + 1));
    }
}

void ConvolutionEngine::buildSchedule()
{
    // The levels after the first each have `ticks` ticks between the end of
    // an input block and the moment its result is first heard. Their tasks
    // (two forward transforms, the products in bin slices, two inverse
    // transforms, in this order) are placed within those ticks, largest level
    // first, each task on the least loaded tick near its even share.
    period = 1;
    for (std::size_t i = 1; i < levels.size(); ++i)
        period = std::max (period, levels[i].ticks);

    std::vector<double> load (static_cast<std::size_t> (period), 0.0);
    std::vector<std::vector<Task>> perTick (static_cast<std::size_t> (period));

    for (std::size_t li = levels.size(); li-- > 1;)
    {
        const Level& level = levels[li];
        const int w = level.ticks;

        const auto li8 = static_cast<std::uint8_t> (li);
        std::vector<std::pair<Task, double>> work;
        const auto add = [&work, li8] (Work kind, int channel, int step, int begin, int end, double cost)
        {
            work.push_back ({ { li8, kind, static_cast<std::uint8_t> (channel), static_cast<std::uint8_t> (step), begin, end }, cost });
        };
        // A pass of `items` cut into slices of about kSliceCost.
        const auto addSliced = [&add] (Work kind, int channel, int step, int items, double cost, int align)
        {
            const int slices = std::max (1, std::min (items / align, static_cast<int> (std::ceil (cost / kSliceCost))));
            int begin = 0;
            for (int s = 1; s <= slices; ++s)
            {
                const int end = s == slices ? items : std::min (items, roundUp (items * s / slices, align));
                if (end > begin)
                    add (kind, channel, step, begin, end, cost * (end - begin) / items);
                begin = std::max (begin, end);
            }
        };

        const int parts = 1 << level.depth;
        const int partSize = 2 * level.size / parts;
        for (int ch = 0; ch < 2; ++ch)
        {
            if (level.depth == 0)
                add (Work::forward, ch, 0, 0, 0, transformCost (2 * level.size));
            if (level.depth > 0)
                addSliced (Work::gather, ch, 0, partSize, gatherCost (2 * level.size), 16);
            for (int j = 0; j < parts && level.depth > 0; ++j)
                add (Work::partForward, ch, j, 0, 0, transformCost (partSize));
            for (int pass = level.depth; pass >= 1; --pass)
            {
                // Pass r makes 2^(r-1) spectra of (N >> (r-1)) + 1 bins.
                const int items = (1 << (pass - 1)) * ((level.size >> (pass - 1)) + 1);
                addSliced (Work::combine, ch, pass, items, passCost (items), 1);
            }
        }
        addSliced (Work::multiply, 0, 0, level.bins, productCost (level.bins, level.partitions), 16);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int pass = 1; pass <= level.depth; ++pass)
            {
                // Pass r makes 2^r half spectra of (N >> r) + 1 bins from 2^(r-1).
                const int items = (1 << (pass - 1)) * ((level.size >> pass) + 1);
                addSliced (Work::uncombine, ch, pass, items, passCost (2 * items), 1);
            }
            for (int j = 0; j < parts && level.depth > 0; ++j)
                add (Work::partInverse, ch, j, 0, 0, transformCost (partSize));
            // Only the second half of each part's result is heard.
            if (level.depth > 0)
                addSliced (Work::scatter, ch, 0, partSize / 2, gatherCost (level.size), 16);
            if (level.depth == 0)
                add (Work::inverse, ch, 0, 0, 0, transformCost (2 * level.size));
        }

        // Each task's share of the window follows its share of the level's
        // cost; within a little slack around it, the least loaded tick wins.
        double total = 0.0;
        for (const auto& item : work)
            total += item.second;
        const int slack = std::max (1, w / 16);
        for (int a = 0; a < period; a += w)
        {
            int previous = a;
            double before = 0.0;
            for (const auto& [task, cost] : work)
            {
                const double from = a + w * before / total;
                const double to = a + w * (before + cost) / total;
                before += cost;
                const int lo = std::max (previous, static_cast<int> (std::floor (from)) - slack);
                const int hi = std::max (lo, std::min (a + w - 1, static_cast<int> (std::ceil (to)) + slack));
                const double centre = 0.5 * (from + to);
                int best = lo;
                for (int t = lo + 1; t <= hi; ++t)
                {
                    const double lt = load[static_cast<std::size_t> (t)], lb = load[static_cast<std::size_t> (best)];
                    if (lt < lb || (lt == lb && std::abs (t - centre) < std::abs (best - centre)))
                        best = t;
                }
                perTick[static_cast<std::size_t> (best)].push_back (task);
                load[static_cast<std::size_t> (best)] += cost;
                previous = best;
            }
        }
    }

    tickStart.assign (1, 0);
    for (const auto& list : perTick)
    {
        tasks.insert (tasks.end(), list.begin(), list.end());
        tickStart.push_back (static_cast<int> (tasks.size()));
    }
}

void ConvolutionEngine::reset() noexcept
{
    for (auto& level : levels)
    {
        level.inputRe.clear();
        level.inputIm.clear();
        level.accRe.clear();
        level.accIm.clear();
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        inputRing[ch].clear();
        outputRing[ch].clear();
        std::fill (std::begin (headHistory[ch]), std::end (headHistory[ch]), 0.0f);
    }
    samplePosition = 0;
    tickCount = 0;
    phase = 0;
}

void ConvolutionEngine::process (float* left, float* right, int n) noexcept
{
    int done = 0;
    while (done < n)
    {
        const int count = std::min (n - done, kTick - phase);
        segment (0, left + done, count);
        segment (1, right + done, count);
        samplePosition += count;
        phase += count;
        done += count;
        if (phase == kTick)
        {
            phase = 0;
            for (auto& h : headHistory)
                std::memmove (h, h + kTick, (kTick - 1) * sizeof (float));
            tick();
        }
    }
}

// Up to the next tick: the head in direct form plus what the partitions have
// already left in the output ring.
void ConvolutionEngine::segment (int channel, float* x, int n) noexcept
{
    float* history = headHistory[channel] + (kTick - 1) + phase;
    float* in = inputRing[channel].data();
    float* out = outputRing[channel].data();
    for (int i = 0; i < n; ++i)
    {
        history[i] = x[i];
        in[(samplePosition + i) & ringMask] = x[i];
    }

    float y[kTick];
    kernels.head (head[channel], headLength, history, y, n);

    for (int i = 0; i < n; ++i)
    {
        const auto at = (samplePosition + i) & ringMask;
        x[i] = y[i] + out[at];
        out[at] = 0.0f;
    }
}

void ConvolutionEngine::tick() noexcept
{
    const std::int64_t t = ++tickCount;
    if (! levels.empty())
    {
        // The first level's result is due at once: all of it, every tick.
        Level& first = levels.front();
        forward (first, 0, t);
        forward (first, 1, t);
        multiply (first, 0, first.bins, t);
        inverse (first, 0, t);
        inverse (first, 1, t);
    }
    const auto u = static_cast<std::size_t> (t % period);
    for (int i = tickStart[u]; i < tickStart[u + 1]; ++i)
        run (tasks[static_cast<std::size_t> (i)], t);
}

void ConvolutionEngine::run (const Task& task, std::int64_t tickIndex) noexcept
{
    Level& level = levels[task.level];
    const std::int64_t window = tickIndex / level.ticks;
    switch (task.work)
    {
        case Work::forward: forward (level, task.channel, window); break;
        case Work::gather: gather (level, task.channel, task.begin, task.end, window); break;
        case Work::partForward: partForward (level, task.channel, task.step, window); break;
        case Work::combine: combine (level, task.channel, task.step, task.begin, task.end, window); break;
        case Work::multiply: multiply (level, task.begin, task.end, window); break;
        case Work::uncombine: uncombine (level, task.channel, task.step, task.begin, task.end); break;
        case Work::partInverse: partInverse (level, task.channel, task.step, window); break;
        case Work::scatter: scatter (level, task.channel, task.begin, task.end, window); break;
        case Work::inverse: inverse (level, task.channel, window); break;
    }
}

// Window w of a level: its input block ends at sample w N. The transform
// covers the 2N samples before that (overlap-save).
void ConvolutionEngine::forward (Level& level, int channel, std::int64_t window) noexcept
{
    const int n2 = 2 * level.size;
    const std::int64_t first = window * level.size - n2;
    copyFromRing (inputRing[channel].data(), ringMask, first, timeScratch.data(), n2);
    level.fft->forward (timeScratch.data(), spectrumScratch.data());
    const auto slot = static_cast<int> (window % level.partitions);
    const auto at = static_cast<std::size_t> ((channel * level.partitions + slot) * level.stride);
    split (spectrumScratch.data(), level.inputRe.data() + at, level.inputIm.data() + at, level.bins);
}

void ConvolutionEngine::multiply (Level& level, int binBegin, int binEnd, std::int64_t window) noexcept
{
    const int p = level.partitions;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto at = static_cast<std::size_t> (ch * p * level.stride);
        kernels.products ({ level.accRe.data() + ch * level.stride, level.accIm.data() + ch * level.stride,
                    level.inputRe.data() + at, level.inputIm.data() + at, level.filterRe.data() + at, level.filterIm.data() + at,
                    p, static_cast<int> (window % p), level.stride, binBegin, binEnd });
    }
}

// The valid half of the inverse transform is heard from sample
// w N + start - N on: at once for the first level, one block later for the others.
void ConvolutionEngine::inverse (Level& level, int channel, std::int64_t window) noexcept
{
    const int n = level.size;
    interleave (level.accRe.data() + channel * level.stride, level.accIm.data() + channel * level.stride,
                spectrumScratch.data(), level.bins);
    float* time = timeScratch.data();
    level.fft->inverse (spectrumScratch.data(), time);
    addIntoRing (time + n, outputRing[channel].data(), ringMask, window * n + level.start - n, n);
}
// Split transforms. The window's 2N samples are taken apart into 2^depth
// interleaved parts (part j holds samples j, j + 2^depth, ...); each part is
// transformed on its own, and `depth` radix-2 passes put the spectra back
// together: a length-2L spectrum from the spectra E (even samples) and O (odd
// samples) of length L is P[k] = E[k] + W_2L^k O[k]. The inverse runs the
// passes the other way, E[k] = P[k] + P[k + L], O[k] = (P[k] - P[k + L]) / W_2L^k,
// without halving, so the parts' inverse transforms give the full one's scale.
// Samples [begin, end) of every part: part j, sample i is window sample
// j + i 2^depth. Reads the window in order, writes 2^depth streams.
void ConvolutionEngine::gather (Level& level, int channel, int begin, int end, std::int64_t window) noexcept
{
    const int parts = 1 << level.depth;
    const int length = 2 * level.size / parts;
    const std::int64_t first = window * level.size - 2 * level.size;
    const float* in = inputRing[channel].data();
    float* to = level.partTime[channel].data();
    for (int i = begin; i < end; ++i)
    {
        const std::int64_t t = first + static_cast<std::int64_t> (i) * parts;
        for (int j = 0; j < parts; ++j)
            to[j * length + i] = in[(t + j) & ringMask];
    }
}

void ConvolutionEngine::partForward (Level& level, int channel, int part, std::int64_t) noexcept
{
    const int length = 2 * level.size >> level.depth;
    level.fft->forward (level.partTime[channel].data() + part * length, spectrumScratch.data());
    const int bins = length / 2 + 1;
    const int parity = level.depth % 2;
    split (spectrumScratch.data(), level.partsRe[channel][parity].data() + part * bins,
           level.partsIm[channel][parity].data() + part * bins, bins);
}

void ConvolutionEngine::combine (Level& level, int channel, int pass, int begin, int end, std::int64_t window) noexcept
{
    // Children: 2^pass parts of length L, bins [0, L/2]; parents: 2^(pass-1)
    // of length 2L, bins [0, L]. Items run over (parent, bin).
    const int length = 2 * level.size >> pass;
    const int childBins = length / 2 + 1;
    const int parentBins = length + 1;
    const int half = 1 << (pass - 1);
    const float* cRe = level.partsRe[channel][pass % 2].data();
    const float* cIm = level.partsIm[channel][pass % 2].data();
    const float* __restrict tRe = level.twiddleRe[static_cast<std::size_t> (pass)].data();
    const float* __restrict tIm = level.twiddleIm[static_cast<std::size_t> (pass)].data();

    float* toRe;
    float* toIm;
    if (pass == 1)
    {
        const auto slot = static_cast<int> (window % level.partitions);
        const auto offset = static_cast<std::size_t> ((channel * level.partitions + slot) * level.stride);
        toRe = level.inputRe.data() + offset;
        toIm = level.inputIm.data() + offset;
    }
    else
    {
        toRe = level.partsRe[channel][(pass - 1) % 2].data();
        toIm = level.partsIm[channel][(pass - 1) % 2].data();
    }

    for (int j = begin / parentBins; j * parentBins < end; ++j)
    {
        const int from = std::max (begin - j * parentBins, 0);
        const int to = std::min (end - j * parentBins, parentBins);
        const float* __restrict eRe = cRe + j * childBins;
        const float* __restrict eIm = cIm + j * childBins;
        const float* __restrict oRe = cRe + (j + half) * childBins;
        const float* __restrict oIm = cIm + (j + half) * childBins;
        float* __restrict pRe = toRe + (pass == 1 ? 0 : j * parentBins);
        float* __restrict pIm = toIm + (pass == 1 ? 0 : j * parentBins);

        // Bins up to L/2 as stored; above, the mirror image conjugated.
        const int split = std::min (to, childBins);
        combineLow (pRe, pIm, eRe, eIm, oRe, oIm, tRe, tIm, from, split);
        combineHigh (pRe, pIm, eRe, eIm, oRe, oIm, tRe, tIm, std::max (from, childBins), to, length);
    }
}

void ConvolutionEngine::uncombine (Level& level, int channel, int pass, int begin, int end) noexcept
{
    // Parents: 2^(pass-1) spectra of length 2L, bins [0, L]; children: 2^pass
    // half spectra of length L, bins [0, L/2]. Items run over (parent, bin).
    const int length = 2 * level.size >> pass;
    const int childBins = length / 2 + 1;
    const int parentBins = length + 1;
    const int half = 1 << (pass - 1);
    const float* __restrict tRe = level.twiddleRe[static_cast<std::size_t> (pass)].data();
    const float* __restrict tIm = level.twiddleIm[static_cast<std::size_t> (pass)].data();
    const float* fromRe = pass == 1 ? level.accRe.data() + channel * level.stride : level.partsRe[channel][(pass - 1) % 2].data();
    const float* fromIm = pass == 1 ? level.accIm.data() + channel * level.stride : level.partsIm[channel][(pass - 1) % 2].data();
    float* cRe = level.partsRe[channel][pass % 2].data();
    float* cIm = level.partsIm[channel][pass % 2].data();

    for (int j = begin / childBins; j * childBins < end; ++j)
    {
        const int from = std::max (begin - j * childBins, 0);
        const int to = std::min (end - j * childBins, childBins);
        const float* __restrict pRe = fromRe + (pass == 1 ? 0 : j * parentBins);
        const float* __restrict pIm = fromIm + (pass == 1 ? 0 : j * parentBins);
        float* __restrict eRe = cRe + j * childBins;
        float* __restrict eIm = cIm + j * childBins;
        float* __restrict oRe = cRe + (j + half) * childBins;
        float* __restrict oIm = cIm + (j + half) * childBins;
        uncombineBins (pRe, pIm, eRe, eIm, oRe, oIm, tRe, tIm, from, to, length);
    }
}

void ConvolutionEngine::partInverse (Level& level, int channel, int part, std::int64_t) noexcept
{
    const int length = 2 * level.size >> level.depth;
    const int bins = length / 2 + 1;
    const int parity = level.depth % 2;
    interleave (level.partsRe[channel][parity].data() + part * bins, level.partsIm[channel][parity].data() + part * bins,
                spectrumScratch.data(), bins);
    level.fft->inverse (spectrumScratch.data(), level.partTime[channel].data() + part * length);
}

// Samples [begin, end) of the second half of every part's result, back in
// window order: window sample j + (length / 2 + i) 2^depth, heard from
// w N + start - N on. Writes the output ring in order.
void ConvolutionEngine::scatter (Level& level, int channel, int begin, int end, std::int64_t window) noexcept
{
    const int parts = 1 << level.depth;
    const int length = 2 * level.size / parts;
    const std::int64_t first = window * level.size + level.start - level.size;
    const float* from = level.partTime[channel].data() + length / 2;
    float* out = outputRing[channel].data();
    for (int i = begin; i < end; ++i)
    {
        const std::int64_t t = first + static_cast<std::int64_t> (i) * parts;
        for (int j = 0; j < parts; ++j)
            out[(t + j) & ringMask] += from[j * length + i];
    }
}
} // namespace cv
