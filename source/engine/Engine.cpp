#include "engine/Engine.h"

#include <algorithm>
#include <cmath>

namespace cv
{
namespace
{
    constexpr int kDiffuserBase[4] = { 113, 337, 591, 887 }; // samples at 48 kHz

    using RunFn = void (Engine::*) (const float*, const float*, float*, float*, int) noexcept;

    // One compiled loop per machine, in machine-index order. Each is instantiated in
    // its machine's own .cpp.
    constexpr RunFn kRun[kNumMachines] = {
        &Engine::runSub<Digital>, &Engine::runSub<Dual>,   &Engine::runSub<Pattern>, &Engine::runSub<Reverse>,
        &Engine::runSub<Ice>,     &Engine::runSub<Duck>,   &Engine::runSub<Swell>,   &Engine::runSub<Trem>,
        &Engine::runSub<Filter>,  &Engine::runSub<LoFi>,   &Engine::runSub<DTape>,   &Engine::runSub<DBucket>,
    };

    float clamp01 (float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

    void zero (std::vector<float>& v) noexcept { std::fill (v.begin(), v.end(), 0.0f); }

    void clearSvf (Svf& s) noexcept { s.ic1 = s.ic2 = 0.0f; }
} // namespace

void sanitiseInputs (const float* from, float* to, int n) noexcept
{
    CV_PAIR_CONSTANT (top, 64.0f);
    CV_PAIR_CONSTANT (bottom, -64.0f);
    CV_PAIR_CONSTANT (zero, 0.0f);
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const Pair x = load4 (from + k);
        const Pair held = select (x > top, top, select (x < bottom, bottom, x));
        store4 (to + k, select (finiteLanes (x), held, zero));
    }
    for (; k < n; ++k)
        to[k] = sanitiseInput (from[k]);
}

int lineLengthFor (float sampleRate) noexcept
{
    return (int) (sampleRate * 8.0f * 2.05f) + 64;
}

int grainLengthFor (float sampleRate) noexcept
{
    return (int) (sampleRate * 0.2f) + 16;
}

int diffuserLengthFor (float sampleRate, int stage) noexcept
{
    return std::max (1, (int) (sampleRate * (float) kDiffuserBase[stage] / 48000.0f));
}

void Engine::prepare (double sampleRate, int maxBlockSize)
{
    sr = (float) sampleRate;
    const int lineLength = lineLengthFor (sr);
    const int grainLength = grainLengthFor (sr);

    for (auto& c : ch)
    {
        c.line.assign ((size_t) lineLength, 0.0f);
        c.line2.assign ((size_t) lineLength, 0.0f);
        c.lineSize = c.line2Size = lineLength;
        c.linePos = c.line2Pos = 0;
        c.grain.assign ((size_t) grainLength, 0.0f);
        c.grainSize = grainLength;
        c.grainPos = 0;
        c.grainLen = sr * 0.07f;
        c.grainPhase = 0.0f;
        c.lim.att = c.lim2.att = onePoleForTime (sr, 0.0005f);
        c.lim.rel = c.lim2.rel = onePoleForTime (sr, 0.15f);
        c.lim.level = c.lim2.level = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            c.ap[k].buf.assign ((size_t) diffuserLengthFor (sr, k), 0.0f);
            c.ap[k].pos = 0;
        }
    }

    gainBuf.assign ((size_t) std::max (1, maxBlockSize), 1.0f);
    reset();
}

void Engine::reset() noexcept
{
    for (auto& c : ch)
    {
        zero (c.line);
        zero (c.line2);
        zero (c.grain);
        for (auto& stage : c.ap)
            zero (stage.buf);
        c.toneLp = c.toneHp = c.tone2Lp = c.tone2Hp = 0.0f;
        c.tapeLp = c.lofiLp = c.lofiHp = 0.0f;
        clearSvf (c.filt);
        clearSvf (c.bbd1);
        clearSvf (c.bbd2);
        c.lim.level = c.lim2.level = 0.0f;
        c.held = 0.0f;
        c.holdPhase = 1.0f; // LO-FI takes a new sample at once
        c.tap2 = 0.0f;
        for (int h = 0; h < 2; ++h)
            c.revPos[h] = c.revLen[h] = c.revStart[h] = 0;
    }

    delaySm = -1.0f;
    delayGlide = gateGlide = 0.0;
    inGainSm = inEnv = duckEnv = 0.0f;
    duckGain = swellGain = 1.0f;
    swellArmed = false;
    swellQuiet = 0;
    lfoPhase = flutterPhase = wander = wanderTarget = tremPhase = 0.0f;
    wanderCount = 0;
    lastMode = -1;
}

void Engine::beginBlock (const EngineParams& p) noexcept
{
    // A non-finite raw value (a host sending garbage) falls back to the default.
    auto finite = [] (float x, float fallback) { return std::isfinite (x) ? x : fallback; };

    BlockValues v;
    v.machine = std::clamp (p.machine, 0, kNumMachines - 1);
    v.infinite = p.infinite;
    v.fb = p.infinite ? 1.0f : std::clamp (finite (p.repeats, 0.35f), 0.0f, 1.1f);
    v.inTarget = (p.on && ! p.infinite) ? 1.0f : 0.0f;
    const float ms = finite (p.delayMs, 5.0f);
    v.delaySec = ms < 5.0f ? 0.005f : std::min (ms, 8000.0f) / 1000.0f;
    v.f = clamp01 (finite (p.filter, 0.5f));
    v.lpHz = v.f < 0.5f ? 20000.0f * std::pow (0.02f, 2.0f * (0.5f - v.f)) : 20000.0f;
    v.hpHz = v.f > 0.5f ? 20.0f * std::pow (75.0f, 2.0f * (v.f - 0.5f)) : 15.0f;
    v.grit = clamp01 (finite (p.grit, 0.1f));
    v.drive = v.machine == kDTape ? 2.2f : 1.5f;
    v.lfoHz = 0.05f * std::pow (160.0f, clamp01 (finite (p.speed, 0.3f)));
    const float spread = finite (p.spread, 0.5f);
    v.w = clamp01 (2.0f * spread);
    v.pp = clamp01 (2.0f * spread - 1.0f);
    v.depth = clamp01 (finite (p.depth, 0.2f));
    v.p1 = clamp01 (finite (p.p1, 0.5f));
    v.p2 = clamp01 (finite (p.p2, 0.5f));
    bv = v;
}

void Engine::process (const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
{
    if (n <= 0)
        return;
    if (! isPrepared())
    {
        std::fill (wetL, wetL + n, 0.0f);
        std::fill (wetR, wetR + n, 0.0f);
        return;
    }
    beginSub();

    // gainBuf is sized for the prepared sub-block; a longer call runs in pieces
    // rather than growing it here.
    const RunFn run = kRun[bv.machine];
    const int chunk = maxSubBlock();
    for (int done = 0; done < n; done += chunk)
    {
        const int len = std::min (chunk, n - done);
        (this->*run) (inL + done, inR + done, wetL + done, wetR + done, len);
    }
}

void Engine::beginSub() noexcept
{
    // Machine change: clear the machine-only states; the lines keep sounding.
    if (bv.machine != lastMode)
    {
        for (auto& c : ch)
        {
            clearSvf (c.filt);
            clearSvf (c.bbd1);
            clearSvf (c.bbd2);
            zero (c.grain);
            c.revPos[0] = c.revPos[1] = 0;
            c.revLen[0] = c.revLen[1] = 0;
        }
        // Machines other than SWELL leave the dry gain at 1.
        std::fill (gainBuf.begin(), gainBuf.end(), 1.0f);
        lastMode = bv.machine;
    }

    // Coefficients of this sub-block.
    SubBlock s;
    s.D = sr * bv.delaySec;
    s.cGlide = -std::expm1 (-1.0 / ((double) sr * 0.12));
    s.cGate = -std::expm1 (-1.0 / ((double) sr * 0.01));
    s.cLp = onePoleForHz (sr, bv.lpHz);
    s.cHp = onePoleForHz (sr, bv.hpHz);
    s.cAtt = onePoleForTime (sr, 0.002f);
    s.cRel = onePoleForTime (sr, 0.06f);
    s.depthS = sr * bv.depth * bv.depth * 0.008f;
    s.lfoInc = bv.lfoHz / sr;
    sb = s;

    if (delaySm < 0.0f)
        delaySm = s.D; // first sub-block after a reset: no glide
    if ((float) delayGlide != delaySm)
        delayGlide = delaySm; // set from outside (or by a reset)
    if ((float) gateGlide != inGainSm)
        gateGlide = inGainSm;
}
} // namespace cv
