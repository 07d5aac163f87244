#include "engine/Engine.h"
#include "engine/WetOutput.h"
#include "shared/MachineNames.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string_view>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace cv
{
namespace
{
    using EnterFn = void (*) (Engine&) noexcept;

    template <class M>
    void runOne (Engine& e, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
    {
        runMachine<M> (e, e.machine<M>(), inL, inR, wetL, wetR, n);
    }

    template <class M>
    void enterOne (Engine& e) noexcept
    {
        e.machine<M>().enter (e);
    }

    // One entry per machine, in machine-index order: the machine is chosen once per
    // sub-block by looking it up here. Each loop is instantiated in its machine's .cpp.
    template <std::size_t... I>
    constexpr std::array<Engine::RunFn, sizeof...(I)> runTable (std::index_sequence<I...>) noexcept
    {
        return { &runOne<std::tuple_element_t<I, Machines>>... };
    }

    template <std::size_t... I>
    constexpr std::array<EnterFn, sizeof...(I)> enterTable (std::index_sequence<I...>) noexcept
    {
        return { &enterOne<std::tuple_element_t<I, Machines>>... };
    }

    // The tuple and the name rows list the same machines in the same order.
    template <std::size_t... I>
    constexpr bool namesMatchRows (std::index_sequence<I...>) noexcept
    {
        return ((std::string_view (std::tuple_element_t<I, Machines>::kName) == machineRows[I].name) && ...);
    }
    static_assert (kNumMachines == numMachines, "a machine in Machines (Engine.h) without its row in shared/MachineNames.h, or the other way");
    static_assert (namesMatchRows (std::make_index_sequence<kNumMachines>()),
                   "Machines (Engine.h) and the rows of shared/MachineNames.h are not in the same order");
    constexpr auto kRun = runTable (std::make_index_sequence<kNumMachines>());

    // Each machine's longest run now (see longestRun), for the pieces of a switch.
    using LongestRunFn = int (*) (Engine&) noexcept;

    template <class M>
    int longestRunOne (Engine& e) noexcept
    {
        M& m = e.machine<M>();
        const auto v = m.values (e);
        return std::min (longestRun (e, m, v), m.runLimit (e, v));
    }

    template <std::size_t... I>
    constexpr std::array<LongestRunFn, sizeof...(I)> longestRunTable (std::index_sequence<I...>) noexcept
    {
        return { &longestRunOne<std::tuple_element_t<I, Machines>>... };
    }
    constexpr auto kLongestRun = longestRunTable (std::make_index_sequence<kNumMachines>());
    constexpr auto kEnter = enterTable (std::make_index_sequence<kNumMachines>());

    float clamp01 (float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
} // namespace

namespace
{
    // The input copy rule a vector at a time; returns how far it got.
    template <class V>
    CV_LANES_INLINE int sanitiseLanes (const float* from, float* to, int n) noexcept
    {
        CV_LANES_CONSTANT (V, top, 64.0f);
        CV_LANES_CONSTANT (V, bottom, -64.0f);
        CV_LANES_CONSTANT (V, zero, 0.0f);
        int k = 0;
        for (; k + Lanes<V>::count <= n; k += Lanes<V>::count)
        {
            const V x = loadLanes<V> (from + k);
            const V held = selectLanes<V> (x > top, top, selectLanes<V> (x < bottom, bottom, x));
            storeLanes (to + k, selectLanes<V> ((x - x) == zero, held, zero));
        }
        return k;
    }

    [[gnu::target ("avx2")]] int sanitiseAvx2 (const float* from, float* to, int n) noexcept
    {
        return sanitiseLanes<Vec8> (from, to, n);
    }
} // namespace

void sanitiseInputs (const float* from, float* to, int n, bool avx2) noexcept
{
    int k = avx2 ? sanitiseAvx2 (from, to, n) : 0;
    k += sanitiseLanes<Vec4> (from + k, to + k, n - k);
    for (; k < n; ++k)
        to[k] = sanitiseInput (from[k]);
}

namespace
{
    std::atomic<bool> baselineHeld { false };
}

void holdToBaselineBuild (bool hold) noexcept
{
    baselineHeld.store (hold, std::memory_order_relaxed);
}

bool cpuHasAvx2() noexcept
{
    if (baselineHeld.load (std::memory_order_relaxed))
        return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

void assignSilence (std::vector<float>& line, std::int32_t length)
{
    if ((std::int32_t) line.size() != length)
    {
        std::vector<float>().swap (line);
        line.reserve ((size_t) length);
#if defined(MADV_POPULATE_WRITE)
        // The pages in one call rather than one fault each: the larger part of
        // preparing an instance.
        const auto page = (std::uintptr_t) 4096;
        const auto from = ((std::uintptr_t) line.data() + page - 1) & ~(page - 1);
        const auto to = ((std::uintptr_t) (line.data() + length)) & ~(page - 1);
        if (to > from)
            madvise ((void*) from, to - from, MADV_POPULATE_WRITE);
#endif
    }
    line.assign ((size_t) length, 0.0f);
}

int lineLengthFor (float sampleRate) noexcept
{
    return (int) (sampleRate * 8.0f * 2.05f) + 64;
}

void Engine::prepare (double sampleRate, int maxBlockSize)
{
    sr = (float) sampleRate;
    avx2 = cpuHasAvx2();
    const int lineLength = lineLengthFor (sr);
    for (auto& c : ch)
    {
        assignSilence (c.line, lineLength);
        c.lineSize = lineLength;
        c.linePos = 0;
        c.lim.att = onePoleForTime (sr, 0.0005f);
        c.lim.rel = onePoleForTime (sr, 0.15f);
        c.lim.level = 0.0f;
    }
    std::apply ([this] (auto&... m) { (m.prepare (sr), ...); }, machines);
    gainBuf.assign ((size_t) std::max (1, maxBlockSize), 1.0f);
    for (auto* v : { &fadeL, &fadeR, &fadeVL, &fadeVR, &fadeGain })
        v->assign (gainBuf.size(), 0.0f);
    gainPieces.assign (gainBuf.size(), 1.0f);
    resetState();
    toClear = 0; // the lines were just allocated as silence
}

void Engine::provideLinesFor (int machineIndex, bool keepAll)
{
    auto& dual = machine<Dual>();
    dual.keep = keepAll;
    if (keepAll || machineIndex == indexOf<Dual>)
        dual.provideLines();
}

std::vector<std::vector<float>> Engine::releaseLines()
{
    std::vector<std::vector<float>> lines;
    for (auto& c : ch)
    {
        lines.push_back (std::move (c.line));
        c.line = {};
        c.lineSize = 0;
    }
    auto& dual = machine<Dual>();
    for (auto& b : dual.lineB)
    {
        lines.push_back (std::move (b.line));
        b.line = {};
    }
    for (auto& b : dual.stage)
    {
        lines.push_back (std::move (b));
        b = {};
    }
    return lines;
}

void Engine::reset() noexcept
{
    resetState();
    toClear = ch[0].lineSize;
}

bool Engine::restarting (float* wetL, float* wetR, int n) noexcept
{
    if (toClear <= 0)
        return false;
    // From the write index backwards, so what is cleared is what the reads will
    // reach first.
    const std::int32_t count = std::min (toClear, kClearPerSample * std::max (1, n));
    const std::int32_t from = ch[0].lineSize - toClear + 1;
    for (auto& c : ch)
        clearBehind (c.line.data(), c.lineSize, c.linePos, from, count);
    toClear -= count;
    std::fill (wetL, wetL + n, 0.0f);
    std::fill (wetR, wetR + n, 0.0f);
    std::fill (gainBuf.begin(), gainBuf.begin() + std::min (n, maxSubBlock()), 1.0f);
    return true;
}

void Engine::resetState() noexcept
{
    for (auto& c : ch)
    {
        c.toneLp = c.toneHp = 0.0f;
        c.lim.level = 0.0f;
    }
    std::apply ([] (auto&... m) { (m.reset(), ...); }, machines);

    delaySm = -1.0f;
    delayGlide = gateGlide = 0.0;
    inGainSm = inEnv = 0.0f;
    lfoPhase = 0.0f;
    wander = {};
    lastMachine = -1;
    fade.from = -1;
    fbGlide = {};
    toneToTakeUp = false;
}

void Engine::takeUpTone() noexcept
{
    for (auto& c : ch)
    {
        c.toneLp = c.line[(size_t) (c.linePos > 0 ? c.linePos - 1 : c.lineSize - 1)];
        c.toneHp = 0.0f;
    }
    // DUAL's line B: its high-pass stage first, then the low-pass at its latest read.
    Dual& dual = machine<Dual>();
    for (int c = 0; c < 2; ++c)
    {
        dual.second.hp[c] = 0.0f;
        dual.second.lp[c] = dual.lastTap[c];
    }
}

void Engine::swapShared (Shared& s) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::swap (ch[c].toneLp, s.toneLp[c]);
        std::swap (ch[c].toneHp, s.toneHp[c]);
        std::swap (ch[c].lim.level, s.limLevel[c]);
    }
    std::swap (delaySm, s.delaySm);
    std::swap (inGainSm, s.inGainSm);
    std::swap (inEnv, s.inEnv);
    std::swap (lfoPhase, s.lfoPhase);
    std::swap (delayGlide, s.delayGlide);
    std::swap (gateGlide, s.gateGlide);
    std::swap (wander, s.wander);
    std::swap (rng, s.rng);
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
    if (v.f != coef.filter)
    {
        coef.filter = v.f;
        coef.lpOfFilter = v.f < 0.5f ? 20000.0f * std::pow (0.02f, 2.0f * (0.5f - v.f)) : 20000.0f;
        coef.hpOfFilter = v.f > 0.5f ? 20.0f * std::pow (75.0f, 2.0f * (v.f - 0.5f)) : 15.0f;
    }
    v.lpHz = coef.lpOfFilter;
    v.hpHz = coef.hpOfFilter;
    v.grit = clamp01 (finite (p.grit, 0.1f));
    const float speed = clamp01 (finite (p.speed, 0.3f));
    if (speed != coef.speed)
    {
        coef.speed = speed;
        coef.lfoOfSpeed = 0.05f * std::pow (160.0f, speed);
    }
    v.lfoHz = coef.lfoOfSpeed;
    const float spread = finite (p.spread, 0.5f);
    v.w = clamp01 (2.0f * spread);
    v.pp = clamp01 (2.0f * spread - 1.0f);
    v.depth = clamp01 (finite (p.depth, 0.2f));
    v.p1 = clamp01 (finite (p.p1, 0.5f));
    v.p2 = clamp01 (finite (p.p2, 0.5f));

    // The feedback gain: at once after a reset or when REPEATS alone moved; an
    // INFINITE edge (or a new target while gliding) glides from where it is.
    FeedbackGlide& g = fbGlide;
    toneToTakeUp = toneToTakeUp || (g.set && bv.infinite && ! v.infinite);
    if (! g.set)
        g = { v.fb, v.fb, 0, 0, 0.0, 0.0, true };
    else if ((v.infinite != bv.infinite || feedbackGliding()) && v.fb != g.to)
    {
        const std::int32_t pieces = std::max (1, (int) std::lround (sr * kFeedbackGlideSeconds / (float) kFeedbackPiece));
        g = { feedbackGliding() ? bv.fb : g.to, v.fb, 0, pieces * kFeedbackPiece, gateGlide, (double) v.inTarget, true };
    }
    else if (! feedbackGliding())
        g.from = g.to = v.fb;
    bv = v;
    if (feedbackGliding())
        glidePiece();
}

void Engine::glidePiece() noexcept
{
    const FeedbackGlide& g = fbGlide;
    const double share = g.share (gateGlide);
    bv.fb = share >= 1.0 ? g.to : g.from + (g.to - g.from) * (float) share;
}

bool Engine::process (const float* inL, const float* inR, float* wetL, float* wetR, int n, Env* wetLimiter) noexcept
{
    return processWith (kRun.data(), inL, inR, wetL, wetR, n, wetLimiter);
}

bool Engine::processWith (const RunFn* loops, const float* inL, const float* inR, float* wetL, float* wetR, int n, Env* wetLimiter) noexcept
{
    if (n <= 0)
        return false;
    const auto limitAfter = [&] { return wetLimiter != nullptr && guardAndLimitWet (*wetLimiter, wetL, wetR, n); };
    if (! isPrepared())
    {
        std::fill (wetL, wetL + n, 0.0f);
        std::fill (wetR, wetR + n, 0.0f);
        return limitAfter();
    }
    if (restarting (wetL, wetR, n))
        return limitAfter();
    beginSub();

    // gainBuf is sized for the prepared sub-block; a longer call runs in pieces
    // rather than growing it here.
    const int chunk = maxSubBlock();
    bool fault = false;
    for (int done = 0; done < n; done += chunk)
    {
        const int len = std::min (chunk, n - done);
        if (fade.from >= 0)
        {
            fault = processSwitching (loops, inL + done, inR + done, wetL + done, wetR + done, len, wetLimiter) || fault;
            continue;
        }
        wetLimit = wetLimiter;
        wetFault = false;
        runPieces (loops[bv.machine], inL + done, inR + done, wetL + done, wetR + done, len);
        wetLimit = nullptr;
        fault = wetFault || fault;
    }
    return fault;
}

void Engine::runPieces (RunFn run, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
{
    if (! feedbackGliding())
    {
        run (*this, inL, inR, wetL, wetR, n);
        return;
    }

    // Each piece writes its dry gains from gainBuf[0]: they are gathered in
    // gainPieces and put back in place at the end.
    for (int done = 0; done < n;)
    {
        const int len = feedbackPiece (n - done);
        run (*this, inL + done, inR + done, wetL + done, wetR + done, len);
        std::copy_n (gainBuf.data(), len, gainPieces.data() + done);
        done += len;
    }
    std::copy_n (gainPieces.data(), n, gainBuf.data());
}

int Engine::feedbackPiece (int len) noexcept
{
    if (! feedbackGliding())
        return len;
    glidePiece(); // the last piece takes the target itself
    len = std::min (len, kFeedbackPiece - fbGlide.done % kFeedbackPiece);
    fbGlide.done += len;
    return len;
}

bool Engine::processSwitching (const RunFn* loops, const float* inL, const float* inR, float* wetL, float* wetR, int n, Env* wetLimiter) noexcept
{
    // n <= maxSubBlock(): the buffers kept aside hold one sub-block.
    // In pieces no longer than either machine's longest run: within a piece no
    // read of either reaches a slot the piece writes. The machine chosen runs as
    // it would alone; then the machine left, on its own copy of the shared state,
    // over the same samples, keeping the values it meant for the lines and its dry
    // gain (SWELL's; 1 for the others); then the wet output, the lines and the dry
    // gain take the crossfade of the two.
    const RunFn run = loops[bv.machine];
    const RunFn runLeft = loops[fade.from];
    const int piece = std::min ({ maxSubBlock(), kLongestRun[(size_t) bv.machine](*this), kLongestRun[(size_t) fade.from](*this) });
    wetLimit = nullptr; // the guard and limiter go after the mix
    for (int done = 0; done < n;)
    {
        const int len = feedbackPiece (std::min (piece, n - done));
        const std::int32_t start = ch[0].linePos;
        run (*this, inL + done, inR + done, wetL + done, wetR + done, len);
        const std::int32_t end = ch[0].linePos;
        std::copy_n (gainBuf.begin(), len, fadeGain.begin() + done);
        std::fill_n (gainBuf.begin(), len, 1.0f);
        swapShared (fade.shared);
        ch[0].linePos = ch[1].linePos = start;
        lineValues[0] = fadeVL.data();
        lineValues[1] = fadeVR.data();
        runLeft (*this, inL + done, inR + done, fadeL.data() + done, fadeR.data() + done, len);
        lineValues[0] = lineValues[1] = nullptr;
        ch[0].linePos = ch[1].linePos = end;
        swapShared (fade.shared);
        mixSwitch (start, wetL + done, wetR + done, done, len);
        std::copy_n (fadeGain.begin() + done, len, gainBuf.begin());
        done += len;
        if (fade.from < 0 && done < n)
        {
            // Past the crossfade: the rest as at rest.
            runPieces (run, inL + done, inR + done, wetL + done, wetR + done, n - done);
            std::copy_n (gainBuf.begin(), n - done, fadeGain.begin() + done);
            done = n;
        }
    }
    std::copy_n (fadeGain.begin(), n, gainBuf.begin());
    return wetLimiter != nullptr && guardAndLimitWet (*wetLimiter, wetL, wetR, n);
}

void Engine::mixSwitch (std::int32_t slot, float* wetL, float* wetR, int at, int n) noexcept
{
    // The wet output in equal power (the two machines' outputs differ in colour);
    // the lines and the dry gain linearly (both machines' lines come from the same
    // repeats, so their sum keeps the level; gainBuf holds the dry gain of the
    // machine left).
    const int count = std::min (n, fade.length - fade.done);
    const std::int32_t size = ch[0].lineSize;
    float* const lineL = ch[0].line.data();
    float* const lineR = ch[1].line.data();
    for (int k = 0; k < count; ++k)
    {
        const float share = (float) (fade.done + k + 1) / (float) fade.length;
        const float chosen = std::sin (0.5f * kPi * share);
        const float left = std::cos (0.5f * kPi * share);
        wetL[k] = chosen * wetL[k] + left * fadeL[(size_t) (at + k)];
        wetR[k] = chosen * wetR[k] + left * fadeR[(size_t) (at + k)];
        lineL[slot] = share * lineL[slot] + (1.0f - share) * fadeVL[(size_t) k];
        lineR[slot] = share * lineR[slot] + (1.0f - share) * fadeVR[(size_t) k];
        float& dry = fadeGain[(size_t) (at + k)];
        dry = share * dry + (1.0f - share) * gainBuf[(size_t) k];
        slot = slot + 1 == size ? 0 : slot + 1;
    }
    fade.done += count;
    if (fade.done >= fade.length)
        fade.from = -1;
}

void Engine::beginSub() noexcept
{
    // DUAL's own lines go back once it no longer runs.
    machine<Dual>().housekeep (bv.machine == indexOf<Dual>);

    // A machine chosen (again) forgets what it held; the main lines keep sounding.
    // The wet output crossfades from the machine left, which keeps running on its
    // own copy of the shared state (a switch during a crossfade starts a new one
    // from the machine that was coming in).
    if (bv.machine != lastMachine)
    {
        if (lastMachine >= 0)
        {
            fade.from = lastMachine;
            fade.done = 0;
            fade.length = std::max (1, (int) (kSwitchSeconds * sr));
            Shared now;
            swapShared (now);
            fade.shared = now;
            swapShared (now);
        }
        kEnter[(size_t) bv.machine](*this);
        // Machines other than SWELL leave the dry gain at 1.
        std::fill (gainBuf.begin(), gainBuf.end(), 1.0f);
        lastMachine = bv.machine;
    }

    // Coefficients of this sub-block.
    if (coef.rate != sr)
    {
        coef.rate = sr;
        coef.cGlide = -std::expm1 (-1.0 / ((double) sr * 0.12));
        coef.cGate = -std::expm1 (-1.0 / ((double) sr * 0.01));
        coef.cAtt = onePoleForTime (sr, 0.002f);
        coef.cRel = onePoleForTime (sr, 0.06f);
        coef.lpHz = coef.hpHz = -1.0f; // the corners depend on the rate too
    }
    if (coef.lpHz != bv.lpHz)
    {
        coef.lpHz = bv.lpHz;
        coef.cLp = onePoleForHz (sr, bv.lpHz);
    }
    if (coef.hpHz != bv.hpHz)
    {
        coef.hpHz = bv.hpHz;
        coef.cHp = onePoleForHz (sr, bv.hpHz);
    }
    if (toneToTakeUp)
    {
        takeUpTone();
        toneToTakeUp = false;
    }
    SubBlock s;
    s.D = sr * bv.delaySec;
    s.cGlide = coef.cGlide;
    s.cGate = coef.cGate;
    s.cLp = coef.cLp;
    s.cHp = coef.cHp;
    s.cAtt = coef.cAtt;
    s.cRel = coef.cRel;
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
