// FAULT: what the audio path's fault answer costs the engine at 192 kHz. The wet
// guard resets the engine right after a block; the line clearing that follows is
// spread over the next blocks. Printed: the plain block, the worst block from
// the reset on (the reset itself counted in the block that ran before it), and
// what clearing every line at once would take for comparison, in microseconds.
//     FAULT block=512 plain_us=... fault_worst_us=... ratio=... clear_all_us=... isa=...

#include "BenchCase.h"
#include "Timing.h"

#include "engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace
{
constexpr double kFaultRate = 192000.0;

using Clock = std::chrono::steady_clock;

double microseconds (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::micro> (to - from).count();
}

void runFault (int block, int)
{
    // A long delay on DUAL: every line the engine has is in use.
    cv::EngineParams p;
    p.machine = cv::indexOf<cv::Dual>;
    p.delayMs = 8000.0f;
    p.repeats = 0.8f;
    p.p1 = 1.0f;
    const bench::NoiseBlocks noise (block, (int) kFaultRate * 2);
    std::vector<float> wetL ((size_t) block), wetR ((size_t) block);

    auto engine = std::make_unique<cv::Engine>();
    engine->prepare (kFaultRate, block);
    auto processBlock = [&] (int f) {
        engine->beginBlock (p);
        engine->process (noise.left.data() + f, noise.right.data() + f, wetL.data(), wetR.data(), block);
        bench::doNotOptimise (wetL[(size_t) block - 1]);
    };

    // Plain blocks: the fastest of a second of them, once the lines are warm.
    double plain = 1e30;
    for (int f = 0; f < noise.frames; f += block)
    {
        const auto start = Clock::now();
        processBlock (f);
        plain = std::min (plain, microseconds (start, Clock::now()));
    }

    // Faults: the block, the reset, then the blocks that follow until the engine
    // runs its machine again and a little longer; the worst of them. Repeated, and
    // the fastest worst taken, as for the plain block.
    double worst = 1e30;
    for (int trial = 0; trial < 5; ++trial)
    {
        double trialWorst = 0.0;
        const int after = (int) (0.1 * kFaultRate) / block + 2;
        for (int b = 0, f = 0; b <= after; ++b, f = (f + block) % noise.frames)
        {
            const auto start = Clock::now();
            processBlock (f);
            if (b == 0)
                engine->reset();
            trialWorst = std::max (trialWorst, microseconds (start, Clock::now()));
        }
        worst = std::min (worst, trialWorst);
        for (int f = 0; f < noise.frames / 2; f += block) // back to a sounding engine
            processBlock (f);
    }

    // The same lines cleared in one go.
    double clearAll = 1e30;
    for (int trial = 0; trial < 5; ++trial)
    {
        const auto start = Clock::now();
        for (auto& c : engine->ch)
            std::fill (c.line.begin(), c.line.end(), 0.0f);
        for (auto& b : engine->machine<cv::Dual>().lineB)
            std::fill (b.line.begin(), b.line.end(), 0.0f);
        bench::doNotOptimise (engine->ch[0].line[0]);
        clearAll = std::min (clearAll, microseconds (start, Clock::now()));
    }

    std::printf ("FAULT block=%d plain_us=%.1f fault_worst_us=%.1f ratio=%.2f clear_all_us=%.1f block_time_us=%.1f isa=%s\n", block,
                 plain, worst, worst / plain, clearAll, 1.0e6 * block / kFaultRate, bench::isaName());
    std::fflush (stdout);
}

CALVETRA_BENCH_CASE ("FAULT", std::vector<int> { 512 }, runFault);
} // namespace
