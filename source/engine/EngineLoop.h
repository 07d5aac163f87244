#pragma once

// The engine's one loop, a template over the machine type. Include this only from a
// machine's .cpp, which instantiates it once:
//     template void cv::runMachine<cv::Dual> (cv::EngineCore&, cv::Dual&, const float*, const float*, float*, float*, int) noexcept;
//
// The sub-block goes in runs of up to Tile::kLength samples. The steps up to the
// read run sample by sample for the whole run (the next run's right after this
// run's feedback pass), then the core works through the run in passes: the serial
// filters and followers one sample after another, interleaved with each other and
// with a machine's own (stages, a second line), everything else a vector of
// samples at a time. A read of the run never reaches a slot the run writes (the
// run is shorter than the nearest read), so reading first and writing later gives
// the same values as one sample after another.

#include "engine/Machine.h"
#include "engine/Pairs.h"
#include "engine/SecondLine.h"
#include "engine/WetOutput.h"

#include <cstring>


namespace cv
{
namespace loop
{
    // A hook listed in kHooks must exist, and one that exists must be listed: the
    // loop never skips a hook silently.
    template <class M>
    constexpr bool checkHooks() noexcept
    {
        using V = typename M::Values;
        constexpr Hooks h = M::kHooks;
        constexpr bool read = requires (M& m, EngineCore& e, Vec4 d, const V& v) { m.read (e, d, v); };
        constexpr bool modulation = requires (M& m, EngineCore& e, const V& v) { m.modulation (e, v); };
        constexpr bool offset = requires (M& m, EngineCore& e, const V& v, Wander& w) { m.modulationOffset (e, v, w); };
        constexpr bool shapeTile = requires (M& m, EngineCore& e, const V& v, Tile& t) { m.shapeTile (e, v, t, 1); };
        constexpr bool stage = requires (M& m, EngineCore& e, const V& v, Tile& t) { m.openStage (e, v, t, 1); };
        constexpr bool second = requires (M& m, EngineCore& e, const V& v, Tile& t) {
            m.readSecond (e, v, t, 1);
            m.writeSecond (1);
            m.secondInputShare (v);
            m.second.run;
        };
        static_assert (h.read == read, "read(): kHooks and the machine disagree");
        static_assert (h.modulation == modulation, "modulation(): kHooks and the machine disagree");
        static_assert (h.modulationOffset == offset, "modulationOffset(): kHooks and the machine disagree");
        static_assert (h.shapeTile == shapeTile, "shapeTile(): kHooks and the machine disagree");
        static_assert (h.stage == stage, "openStage(): kHooks and the machine disagree");
        static_assert (! h.stage || h.shapeTile, "a staged machine also defines shapeTile()");
        static_assert (h.secondLine == second, "readSecond(): kHooks and the machine disagree");
        static_assert (! h.secondLine || (h.shapeTile && ! h.stage), "a second line comes with shapeTile(), without stages");
        static_assert (! h.modulationOffset || h.modulation, "modulationOffset() comes with modulation()");
        // The loop takes modulationOffset() a run ahead, for a run whose length it
        // knows then: the machine keeps the default runLimit().
        static_assert (! h.modulationOffset || ! requires { &M::runLimit; }, "modulationOffset() with a runLimit() of its own");
        return true;
    }

    // The stages of a machine without them.
    struct NoStage
    {
        void load (const Tile&, int, int) noexcept {}
        void step (int) noexcept {}
        void store (Tile&, int, int) noexcept {}
    };

    // A machine whose envelope() is the default one (an input multiplier of 1)
    // and without its own read: at rest, its steps up to the read go in two
    // passes, the input terms a vector at a time, then the serial chains alone.
    // (&M::envelope names a function only where the machine defines its own.)
    template <class M>
    constexpr bool plainInput = ! requires { &M::envelope; } && ! M::kHooks.read && M::kStepsInTwoPasses;

    // The loop works the modulation out for a whole run, four samples at a time,
    // for machines with the plain read whose modulation is the sine, or the sine
    // scaled (sineScale) plus a per-sample offset (modulationOffset).
    template <class M>
    constexpr bool sineRun = ! M::kHooks.read && (! M::kHooks.modulation || M::kHooks.modulationOffset);

    // W: the vector of the run's vector passes, Vec4 or (AVX2 build) Vec8.
    template <class M, class W>
    [[gnu::always_inline]] inline void run (EngineCore& e, M& m, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
    {
        constexpr Hooks hooks = M::kHooks;
        const auto mv = m.values (e);
        const BlockValues b = e.bv;
        const SubBlock s = e.sb;
        EngineCore::Chan& cl = e.ch[0];
        EngineCore::Chan& cr = e.ch[1];
        float* const lineL = cl.line.data();
        float* const lineR = cr.line.data();
        const std::int32_t size = cl.lineSize;

        double glide = e.delayGlide;
        double gateD = e.gateGlide;
        const double target = s.D;
        const double gateTarget = b.inTarget;
        // A glide whose next step leaves it where it is has stopped for good (the
        // target is fixed for the sub-block).
        const bool glideMoves = glide + (target - glide) * s.cGlide != glide;
        const bool gateMoves = gateD + (gateTarget - gateD) * s.cGate != gateD;

        // The glide moves monotonically between its start and the target, so no
        // sample of the sub-block reads nearer than this (samples).
        const float nearest = m.nearestShare (mv) * ((float) std::min (glide, target) + s.depthS * m.lowestModulation (mv));
        // A read at delay d touches slots up to d - 2 behind its own sample: a run of
        // r samples may read first when every d >= r + 2.
        int run = nearest >= (float) (Tile::kLength + 4) ? Tile::kLength : (nearest >= 5.0f ? (int) nearest - 4 : 1);

        float env = e.inEnv;
        // The input envelope: before the read, or in the feedback pass from t.level,
        // in lane 3 of the write limiter's follower (see MachineBase::kEnvelopeBeforeRead).
        constexpr bool lateEnvelope = ! M::kEnvelopeBeforeRead;
        float phase = e.lfoPhase;
        // The serial filters and followers hold the two channels in lanes 0 and 1,
        // repeated in lanes 2 and 3 (see samplePair).
        Vec4 tLp = bothPairs (cl.toneLp, cr.toneLp);
        Vec4 tHp = bothPairs (cl.toneHp, cr.toneHp);
        Vec4 cLp = splat (s.cLp);
        Vec4 cHp = splat (s.cHp);
        // A second line's tone filter in lanes 2 and 3 instead (high-pass first:
        // the coefficients the other way round), and its follower in a vector of
        // its own.
        constexpr bool second = hooks.secondLine;
        [[maybe_unused]] Vec4 levB {}, attB {}, relB {};
        if constexpr (second)
        {
            const SecondLine& sl = m.second;
            tLp = Vec4 { cl.toneLp, cr.toneLp, sl.hp[0], sl.hp[1] };
            tHp = Vec4 { cl.toneHp, cr.toneHp, sl.lp[0], sl.lp[1] };
            cLp = Vec4 { s.cLp, s.cLp, s.cHp, s.cHp };
            cHp = Vec4 { s.cHp, s.cHp, s.cLp, s.cLp };
            levB = bothPairs (sl.lim[0].level, sl.lim[1].level);
            attB = bothPairs (sl.lim[0].att, sl.lim[1].att);
            relB = bothPairs (sl.lim[0].rel, sl.lim[1].rel);
        }
        // The wet guard and limiter, when the loop runs it: its level in a local
        // for the whole call.
        Env* const wetLimiter = e.wetLimit;
        Env wet = wetLimiter != nullptr ? *wetLimiter : Env {};
        bool wetFault = false;
        // The write limiter's follower in lanes 0 and 1, and in lane 2 the wet
        // limiter's (the same step with its own coefficients) while the feedback
        // pass runs it (otherwise wet.level holds it). Lane 3: the input envelope,
        // the same step again, where it steps in the feedback pass; else lane 2's.
        Vec4 lev = Vec4 { cl.lim.level, cr.lim.level, wet.level, lateEnvelope ? e.inEnv : wet.level };
        const Vec4 att = Vec4 { cl.lim.att, cr.lim.att, wet.att, lateEnvelope ? s.cAtt : wet.att };
        const Vec4 rel = Vec4 { cl.lim.rel, cr.lim.rel, wet.rel, lateEnvelope ? s.cRel : wet.rel };
        CV_VEC4_CONSTANT (zero, 0.0f);
        const Mask4 upperLanes = { 0, 0, -1, -1 };
        const bool shapeLoop = ! b.infinite;
        const bool saturate = shapeLoop && b.grit > 0.001f;
        using L = Lanes<W>;
        constexpr int kW = L::count;
        const W own = L::all (1.0f - b.pp);
        const W cross = L::all (b.pp);
        CV_LANES_CONSTANT (W, limitLevel, 0.6f);
        const W dryShare = L::all (1.0f - b.grit);
        const W gritShare = L::all (b.grit / M::kDrive);
        const W drive = L::all (M::kDrive);
        const W fb = L::all (b.fb);

        Tile t {}; // zeros: the vector passes may look past the run into its padding

        // The outputs of the run to the width, in place: the vector of samples at j
        // (half: 0.5 in every lane of the vector type), then the whole run (a
        // staged machine's a quad at a time).
        const auto widthLanes = [&] (auto half, int j) {
            using V = decltype (half);
            const V ol = loadLanes<V> (t.outL + j);
            const V orr = loadLanes<V> (t.outR + j);
            const V mid = half * (ol + orr);
            const V side = half * (ol - orr) * b.w;
            storeLanes (t.outL + j, mid + side);
            storeLanes (t.outR + j, mid - side);
        };
        const auto widthInTile = [&] (int count) {
            for (int j = 0; j < count; j += kW)
                widthLanes (L::all (0.5f), j);
        };

        // The random wander in a local (for a machine that takes it as
        // modulationOffset's), so that its glide stays in a register from one sample
        // to the next; e.wander holds it again after each run's steps.
        [[maybe_unused]] Wander wander = e.wander;

        // The steps up to the read of the run from sample i0 (its first slot w0);
        // returns the run's length. They touch none of what the rest of the run
        // before uses after its feedback pass, so they go right after that pass,
        // beside its last serial steps.
        // modsReady: how many of modulationOffset's values of the run are in t.mod
        // already (taken in the last run's feedback pass).
        const auto stepsUpToRead = [&] (int i0, std::int32_t w0, int modsReady) {
            const int len = std::min (std::min (run, n - i0), m.runLimit (e, mv));
            // The modulation of sample j, after e.lfoPhase moved on: for a sine run its
            // offset, else the channel delays, which it returns.
            const auto modulationStep = [&] (int j, float delay) {
                Vec4 d {};
                if constexpr (sineRun<M>)
                {
                    if constexpr (hooks.modulationOffset)
                        if (j >= modsReady)
                            t.mod[j] = m.modulationOffset (e, mv, wander);
                }
                else
                {
                    Vec4 mod;
                    if constexpr (hooks.modulation)
                        mod = m.modulation (e, mv);
                    else
                        mod = sineModulation (e);
                    d = delay + s.depthS * mod;
                    t.dL[j] = d[0];
                    t.dR[j] = d[1];
                }
                return d;
            };
            // Up to the read, sample by sample, in the order of one sample after another;
            // compiled apart for glides at rest (the usual case), which skip their steps.
            std::int32_t pos = w0;
            const auto upToRead = [&]<bool kAtRest>() {
                for (int j = 0; j < len; ++j)
                {
                    const int i = i0 + j;
                    // Glides: TIME with a 120 ms time constant, ON / INFINITE with 10 ms.
                    if (! kAtRest && glideMoves)
                        glide += (target - glide) * s.cGlide;
                    if (! kAtRest && gateMoves)
                        gateD += (gateTarget - gateD) * s.cGate;
                    const float delay = (float) glide;
                    const float gate = (float) gateD;
                    e.delaySm = delay;

                    const float xL = inL[i];
                    const float xR = inR[i];
                    const float level = 0.5f * (std::fabs (xL) + std::fabs (xR));
                    if constexpr (lateEnvelope)
                        t.level[j] = level;
                    else
                    {
                        env += (level - env) * (level > env ? s.cAtt : s.cRel);
                        e.inEnv = env;
                    }

                    const float mult = m.envelope (e, mv, i, level);

                    // phase - 1 or phase itself (the same values as subtracting 0 or 1,
                    // one step shorter).
                    phase += s.lfoInc;
                    phase = phase >= 1.0f ? phase - 1.0f : phase;
                    e.lfoPhase = phase;

                    cl.linePos = pos;
                    cr.linePos = pos;
                    [[maybe_unused]] const Vec4 d = modulationStep (j, delay);
                    if constexpr (hooks.read)
                    {
                        const Taps taps = m.read (e, d, mv);
                        t.outL[j] = taps.out[0];
                        t.outR[j] = taps.out[1];
                        t.yL[j] = taps.y[0];
                        t.yR[j] = taps.y[1];
                    }

                    const float g = gate * mult;
                    const float gR = xR * g;
                    t.inL[j] = xL * g + b.pp * gR;
                    t.inR[j] = (1.0f - b.pp) * gR;
                    if constexpr (hooks.shapeTile || sineRun<M>)
                    {
                        t.delay[j] = delay;
                        t.phase[j] = phase;
                    }
                    pos = pos + 1 == size ? 0 : pos + 1;
                }
            };
            // At rest, for a plain input: the same steps in two passes. Hooks see
            // e.lfoPhase per sample, the rest of e after the run's steps.
            const auto plainUpToRead = [&] {
                const float delay = (float) glide;
                const float gate = (float) gateD;
                const W g = L::all (gate);
                const W pp = L::all (b.pp);
                const W ppRest = L::all (1.0f - b.pp);
                const W halfSum = L::all (0.5f);
                const W delays = L::all (delay);
                int j = 0;
                for (; j + kW <= len; j += kW)
                {
                    const W xl = loadLanes<W> (inL + i0 + j);
                    const W xr = loadLanes<W> (inR + i0 + j);
                    storeLanes (t.level + j, halfSum * (absLanes (xl) + absLanes (xr)));
                    const W gR = xr * g;
                    storeLanes (t.inL + j, xl * g + pp * gR);
                    storeLanes (t.inR + j, ppRest * gR);
                    storeLanes (t.delay + j, delays);
                }
                for (; j < len; ++j)
                {
                    const float xL = inL[i0 + j];
                    const float xR = inR[i0 + j];
                    t.level[j] = 0.5f * (std::fabs (xL) + std::fabs (xR));
                    const float gR = xR * gate;
                    t.inL[j] = xL * gate + b.pp * gR;
                    t.inR[j] = (1.0f - b.pp) * gR;
                    t.delay[j] = delay;
                }
                for (j = 0; j < len; ++j)
                {
                    if constexpr (! lateEnvelope)
                    {
                        const float level = t.level[j];
                        env += (level - env) * (level > env ? s.cAtt : s.cRel);
                    }
                    phase += s.lfoInc;
                    phase = phase >= 1.0f ? phase - 1.0f : phase;
                    e.lfoPhase = phase;
                    t.phase[j] = phase;
                    modulationStep (j, delay);
                }
                e.delaySm = delay;
                if constexpr (! lateEnvelope)
                    e.inEnv = env;
            };
            if (glideMoves || gateMoves)
                upToRead.template operator()<false>();
            else if constexpr (plainInput<M>)
                plainUpToRead();
            else
                upToRead.template operator()<true>();
            if constexpr (hooks.modulationOffset)
                e.wander = wander;
            return len;
        };

        // The steps set linePos for their hooks: the run's first slot is kept apart.
        std::int32_t runStart = cl.linePos;
        for (int i0 = 0, len = stepsUpToRead (0, runStart, 0), nextLen = 0; i0 < n; i0 += len, len = nextLen)
        {
            const std::int32_t w0 = runStart;

            if constexpr (sineRun<M>)
            {
                // Channel delays: delay + depthS x (1 + scale x sin(2 pi phase)) + offset,
                // the right channel's phase a quarter turn x SPREAD width ahead and
                // its offset the other way.
                CV_LANES_CONSTANT (W, one, 1.0f);
                const W lead = L::all (0.25f * b.w);
                const W depthS = L::all (s.depthS);
                const W scale = L::all (m.sineScale (mv));
                for (int j = 0; j < len; j += kW)
                {
                    const W ph = loadLanes<W> (t.phase + j);
                    const W delay = loadLanes<W> (t.delay + j);
                    W ml = one + scale * sinTurnsLanes (ph);
                    W mr = one + scale * sinTurnsLanes (ph + lead);
                    if constexpr (hooks.modulationOffset)
                    {
                        const W offset = loadLanes<W> (t.mod + j);
                        ml = ml + offset;
                        mr = mr + -offset;
                    }
                    storeLanes (t.dL + j, delay + depthS * ml);
                    storeLanes (t.dR + j, delay + depthS * mr);
                }
            }

            if constexpr (! hooks.read)
            {
                // The plain read has no side effects: the whole run at once (the
                // vectors may run past len; those lanes are never used).
                for (int j = 0; j < len; j += kW)
                {
                    const std::int32_t w = w0 + j >= size ? w0 + j - size : w0 + j;
                    const W yl = readLineLanes<W> (lineL, size, w, loadLanes<W> (t.dL + j));
                    const W yr = readLineLanes<W> (lineR, size, w, loadLanes<W> (t.dR + j));
                    storeLanes (t.yL + j, yl);
                    storeLanes (t.yR + j, yr);
                    storeLanes (t.outL + j, yl);
                    storeLanes (t.outR + j, yr);
                }
            }
            cl.linePos = w0;
            cr.linePos = w0;
            if constexpr (second)
                m.readSecond (e, mv, t, len);
            else if constexpr (hooks.shapeTile && ! hooks.stage)
                m.shapeTile (e, mv, t, len);
            // A staged machine's serial chain runs in the feedback pass below.
            auto st = [&] {
                if constexpr (hooks.stage)
                    return m.openStage (e, mv, t, len);
                else
                    return NoStage {};
            }();
            // The outputs are final here (a staged machine's a quad at a time in the
            // pass below); the wet limiter runs in that pass.
            const bool wetInPass = wetLimiter != nullptr;
            if (wetInPass && ! hooks.stage)
                widthInTile (len);
            // One quad's stage after its steps (the outputs to the width as they become final).
            const auto storeStage = [&] (int at) {
                st.store (t, at, std::min (4, len - at));
                if (wetInPass)
                    widthLanes (splat (0.5f), at);
            };

            // Feedback: own repeat and the other channel's by the ping-pong amount,
            // then the tone filter (first-order low-pass, then high-pass).
            for (int j = 0; j < len; j += kW)
            {
                const W yl = loadLanes<W> (t.yL + j);
                const W yr = loadLanes<W> (t.yR + j);
                storeLanes (t.vL + j, own * yl + cross * yr);
                storeLanes (t.vR + j, own * yr + cross * yl);
            }
            // Then, group of W by group of W: the tone filter (first-order low-pass,
            // then high-pass), saturation, feedback gain and soft clip, the input,
            // and the write limiter's follower (and the wet limiter's, when the loop
            // runs it). The serial chains are interleaved sample by sample: a later
            // group's tone filter beside this group's followers, so that they
            // run side by side rather than one after the other. Each chain still
            // takes its samples in order, with the same arithmetic.
            // With a second line, bl/br are its four samples: lanes 2 and 3 step its
            // tone filter, the second stage on what the first leaves.
            const auto toneStep = [&] (Vec4 l, Vec4 r, int k, Vec4 (&o)[4], Vec4 bl, Vec4 br) {
                if constexpr (second)
                {
                    const Vec4 x = __builtin_shufflevector (samplePair (l, r, k), samplePair (bl, br, k), 0, 1, 4, 5);
                    tLp += (x - tLp) * cLp;
                    const Vec4 in = select (upperLanes, x - tLp, tLp);
                    tHp += (in - tHp) * cHp;
                    o[k] = select (upperLanes, tHp, tLp - tHp);
                }
                else
                {
                    const Vec4 x = samplePair (l, r, k);
                    tLp += (x - tLp) * cLp;
                    tHp += (tLp - tHp) * cHp;
                    o[k] = tLp - tHp;
                }
            };
            // The second line's quad at: its values on their way in, the follower's
            // input (a non-finite value dropped), and whether all were finite.
            [[maybe_unused]] SecondLine::Run* const runB = [&] {
                if constexpr (second)
                    return &m.second.run;
                else
                    return (SecondLine::Run*) nullptr;
            }();
            struct SecondQuad
            {
                Vec4 xl {}, xr {};
                Mask4 okL {}, okR {};
                bool finite = true;
            };
            const auto loadSecond = [&] (int at) {
                SecondQuad q;
                const Vec4 vl = load4 (runB->vL + at), vr = load4 (runB->vR + at);
                q.okL = finiteLanes (vl);
                q.okR = finiteLanes (vr);
                q.xl = select (q.okL, vl, zero);
                q.xr = select (q.okR, vr, zero);
                q.finite = laneBits (q.okL & q.okR) == 15u;
                return q;
            };
            // The second line's follower; a non-finite value clears it.
            const auto followSecond = [&] (const SecondQuad& q, int k, Vec4 (&lv)[4]) {
                const Vec4 a = abs4 (samplePair (q.xl, q.xr, k));
                levB += (a - levB) * select (a > levB, attB, relB);
                if (! q.finite)
                    levB = select ((Mask4) samplePair ((Vec4) q.okL, (Vec4) q.okR, k), levB, zero);
                lv[k] = levB;
            };
            // The toned lanes 2 and 3 of four steps as four left and four right values.
            const auto storeSecondTone = [&] (const Vec4 (&o)[4], int at) {
                const Vec4 a = __builtin_shufflevector (o[0], o[1], 2, 3, 6, 7);
                const Vec4 c = __builtin_shufflevector (o[2], o[3], 2, 3, 6, 7);
                store4 (runB->bL + at, __builtin_shufflevector (a, c, 0, 2, 4, 6));
                store4 (runB->bR + at, __builtin_shufflevector (a, c, 1, 3, 5, 7));
            };
            // What enters the second line, a group of W at j: its feedback (no
            // saturation) and input.
            const auto shapeSecond = [&] (int j) {
                if constexpr (second)
                {
                    const W fbB = L::all (b.fb);
                    const W q = L::all (m.secondInputShare (mv));
                    const W rest = L::all (1.0f - m.secondInputShare (mv));
                    storeLanes (runB->vL + j, softClipLanes (fbB * loadLanes<W> (runB->bL + j)) + q * loadLanes<W> (t.inL + j) + rest * loadLanes<W> (t.yL + j));
                    storeLanes (runB->vR + j, softClipLanes (fbB * loadLanes<W> (runB->bR + j)) + q * loadLanes<W> (t.inR + j) + rest * loadLanes<W> (t.yR + j));
                }
            };
            // The write limiter's follower; a non-finite value is dropped and clears
            // it. With kWet, lane 2 follows the wet peak in the same step; without,
            // it keeps its level. Lane 3 follows the input level (late envelope) or
            // does as lane 2. upper: (peak, level) of samples 0 and 1, then of 2 and
            // 3 (the peaks twice without the late envelope).
            const Mask4 keepWet = lateEnvelope ? Mask4 { 0, 0, -1, 0 } : upperLanes;
            const auto limitStep = [&]<bool kWet> (Vec4 l, Vec4 r, int k, bool finite, Vec4 upper01, Vec4 upper23, Vec4 (&o)[4], Vec4 (&lv)[4]) {
                Vec4 x = samplePair (l, r, k);
                const Vec4 a = abs4 (x);
                if constexpr (kWet || lateEnvelope)
                {
                    Vec4 in;
                    switch (k)
                    {
                        case 0: in = __builtin_shufflevector (a, upper01, 0, 1, 4, 5); break;
                        case 1: in = __builtin_shufflevector (a, upper01, 0, 1, 6, 7); break;
                        case 2: in = __builtin_shufflevector (a, upper23, 0, 1, 4, 5); break;
                        default: in = __builtin_shufflevector (a, upper23, 0, 1, 6, 7); break;
                    }
                    if constexpr (kWet)
                        lev += (in - lev) * select (in > lev, att, rel);
                    else
                    {
                        const Vec4 step = (in - lev) * select (in > lev, att, rel);
                        lev += select (keepWet, zero, step);
                    }
                }
                else
                {
                    const Vec4 step = (a - lev) * select (a > lev, att, rel);
                    lev += select (upperLanes, zero, step);
                }
                if (! finite)
                {
                    const Mask4 ok = finiteLanes (x) | upperLanes;
                    x = select (ok, x, zero);
                    lev = select (ok, lev, zero);
                }
                o[k] = x;
                lv[k] = lev;
            };
            // Saturation to the input of a toned group of W (quads l0/r0, l1/r1) at j.
            const auto shapeGroup = [&] (Vec4& l0, Vec4& r0, Vec4& l1, Vec4& r1, int j) {
                W l = joinQuads<W> (l0, l1);
                W r = joinQuads<W> (r0, r1);
                // v + (tanh(drive v) / drive - v) grit, regrouped to shorten the chain.
                if (saturate)
                {
                    l = l * dryShare + gritShare * fastTanhLanes (drive * l);
                    r = r * dryShare + gritShare * fastTanhLanes (drive * r);
                }
                l = softClipLanes (fb * l) + loadLanes<W> (t.inL + j);
                r = softClipLanes (fb * r) + loadLanes<W> (t.inR + j);
                splitQuads (l, l0, l1);
                splitQuads (r, r0, r1);
                // Every lane finite (the usual case): the follower needs no guard.
                return ! L::any (~((l - l) == L::all (0.0f)) | ~((r - r) == L::all (0.0f)));
            };
            // One quad: the followers on l/r (samples at .. at + 3 of this group)
            // beside the tone filter on nl/nr (toneLeft samples of a later group).
            const auto pipeQuad = [&] (Vec4 l, Vec4 r, int at, bool finite, Vec4& nl, Vec4& nr, int toneLeft) {
                const int limitLeft = len - at;
                // The machine's stage on the quad the tone filter takes.
                const int stageAt = at + 2 * kW;
                const bool staged = hooks.stage && stageAt < len;
                if (staged)
                    st.load (t, stageAt, std::min (4, len - stageAt));
                Vec4 to[4] {}, o[4] {}, lv[4] {};
                // The second line: its samples on the tone filter's quad, and this
                // quad's follower input.
                [[maybe_unused]] Vec4 nbl {}, nbr {}, lvB[4] {};
                [[maybe_unused]] SecondQuad qB;
                if constexpr (second)
                {
                    if (toneLeft > 0)
                    {
                        nbl = load4 (runB->bL + at + 2 * kW);
                        nbr = load4 (runB->bR + at + 2 * kW);
                    }
                    if (limitLeft > 0)
                        qB = loadSecond (at);
                }
                float* const wl = t.outL + at;
                float* const wr = t.outR + at;
                Vec4 peak {};
                bool wetFast = false;
                if (wetInPass && limitLeft > 0)
                {
                    const Vec4 ol = load4 (wl), orr = load4 (wr);
                    const Vec4 al = abs4 (ol), ar = abs4 (orr);
                    peak = select (al < ar, ar, al);
                    wetFast = laneBits (finiteLanes (ol) & finiteLanes (orr)) == 15u;
                }
                // Lanes 2 and 3 of the followers' inputs, two samples to a vector.
                const Vec4 level = lateEnvelope && limitLeft > 0 ? load4 (t.level + at) : peak;
                const Vec4 upper01 = __builtin_shufflevector (peak, level, 0, 4, 1, 5);
                const Vec4 upper23 = __builtin_shufflevector (peak, level, 2, 6, 3, 7);
                const auto steps = [&]<bool kTone, bool kWet> (int count) {
                    for (int k = 0; k < count; ++k)
                    {
                        if (kTone && k < toneLeft)
                            toneStep (nl, nr, k, to, nbl, nbr);
                        if (staged)
                            st.step (k);
                        if (k < limitLeft)
                        {
                            if constexpr (second)
                                followSecond (qB, k, lvB);
                            limitStep.template operator()<kWet> (l, r, k, finite, upper01, upper23, o, lv);
                        }
                    }
                };
                const auto fullSteps = [&]<bool kTone, bool kWet>() {
                    for (int k = 0; k < 4; ++k)
                    {
                        if constexpr (kTone)
                            toneStep (nl, nr, k, to, nbl, nbr);
                        if (staged)
                            st.step (k);
                        if constexpr (second)
                            followSecond (qB, k, lvB);
                        limitStep.template operator()<kWet> (l, r, k, finite, upper01, upper23, o, lv);
                    }
                };
                const bool tone = toneLeft > 0;
                if (limitLeft >= 4 && (toneLeft >= 4 || ! tone))
                {
                    if (tone)
                        wetFast ? fullSteps.template operator()<true, true>() : fullSteps.template operator()<true, false>();
                    else
                        wetFast ? fullSteps.template operator()<false, true>() : fullSteps.template operator()<false, false>();
                }
                else if (wetFast)
                    steps.template operator()<true, true> (4);
                else
                    steps.template operator()<true, false> (4);
                if (tone)
                {
                    pairsToLeftRight (to, nl, nr);
                    if constexpr (second)
                        storeSecondTone (to, at + 2 * kW);
                }
                if constexpr (second)
                    if (limitLeft > 0)
                        storePairs (runB->levL + at, runB->levR + at, lvB);
                if (staged)
                    storeStage (stageAt);
                storePairs (t.vL + at, t.vR + at, o);
                storePairs (t.levL + at, t.levR + at, lv);
                if (wetFast)
                {
                    // The wet level after each sample (lane 2 of each step): above
                    // 0.708 its sample is scaled back to it.
                    const Vec4 w01 = __builtin_shufflevector (lv[0], lv[1], 2, 6, 2, 6);
                    const Vec4 w23 = __builtin_shufflevector (lv[2], lv[3], 2, 6, 2, 6);
                    const Vec4 levels = __builtin_shufflevector (w01, w23, 0, 1, 4, 5);
                    if (anyLane (levels > splat (0.708f)))
                        for (int k = 0; k < std::min (4, limitLeft); ++k)
                            if (levels[k] > 0.708f)
                            {
                                const float g = 0.708f / levels[k];
                                wl[k] *= g;
                                wr[k] *= g;
                            }
                }
                else if (wetInPass && limitLeft > 0)
                {
                    wet.level = lev[2];
                    wetFault |= guardWetPairs (wet, wl, wr, std::min (4, limitLeft));
                    lev[2] = wet.level;
                    if constexpr (! lateEnvelope)
                        lev[3] = wet.level;
                }
            };

            // The first two groups alone, then each group's followers beside the
            // tone filter two groups on: the saturation after the tone filter has a
            // whole group's steps to finish in before its followers need it.
            struct Group
            {
                Vec4 l0 {}, r0 {}, l1 {}, r1 {}; // its two quads (one in the Vec4 build)
                bool finite = true;
            };
            const auto loadGroup = [&] (int j) {
                Group g;
                if (j < len)
                {
                    g.l0 = load4 (t.vL + j);
                    g.r0 = load4 (t.vR + j);
                    if constexpr (kW == 8)
                    {
                        g.l1 = load4 (t.vL + j + 4);
                        g.r1 = load4 (t.vR + j + 4);
                    }
                }
                return g;
            };
            // The tone filter (when the loop shapes) and the stage of one quad.
            const auto quadAlone = [&] (Vec4& l, Vec4& r, int at) {
                Vec4 to[4] {};
                if (at >= len)
                {
                    if (shapeLoop)
                        pairsToLeftRight (to, l, r);
                    return;
                }
                if constexpr (hooks.stage)
                    st.load (t, at, std::min (4, len - at));
                [[maybe_unused]] Vec4 bl {}, br {};
                if constexpr (second)
                {
                    bl = load4 (runB->bL + at);
                    br = load4 (runB->bR + at);
                }
                for (int k = 0; k < 4; ++k)
                {
                    if (shapeLoop && k < len - at)
                        toneStep (l, r, k, to, bl, br);
                    if constexpr (hooks.stage)
                        st.step (k);
                }
                if (shapeLoop)
                {
                    pairsToLeftRight (to, l, r);
                    if constexpr (second)
                        storeSecondTone (to, at);
                }
                if constexpr (hooks.stage)
                    storeStage (at);
            };
            const auto toneAlone = [&] (Group& g, int j) {
                quadAlone (g.l0, g.r0, j);
                if constexpr (kW == 8)
                    quadAlone (g.l1, g.r1, j + 4);
            };
            // The random wander of the next run beside this run's serial steps, a
            // group at a time (it depends on nothing the run does, and t.mod is
            // free once the run's delays are worked out): into t.mod, up to
            // modsLen samples (0: none).
            int modsLen = 0, modsDone = 0;
            if constexpr (hooks.modulationOffset)
                if (i0 + len < n)
                    modsLen = std::min (std::min (run, n - i0 - len), m.runLimit (e, mv));
            const auto modsAhead = [&] (int upTo) {
                if constexpr (hooks.modulationOffset)
                    for (; modsDone < upTo; ++modsDone)
                        t.mod[modsDone] = m.modulationOffset (e, mv, wander);
            };
            Group cur = loadGroup (0);
            Group after = loadGroup (kW);
            if (shapeLoop || hooks.stage)
            {
                toneAlone (cur, 0);
                toneAlone (after, kW);
            }
            cur.finite = shapeGroup (cur.l0, cur.r0, cur.l1, cur.r1, 0);
            if constexpr (second)
                shapeSecond (0);
            // The next group's saturation goes in the middle of each group's steps,
            // a whole group after its tone filter: its long chain (the tanh's
            // division) then has the rest of the steps to finish beside.
            const auto shapeNext = [&] (Group& g, int j) {
                if (j < len)
                {
                    g.finite = shapeGroup (g.l0, g.r0, g.l1, g.r1, j);
                    if constexpr (second)
                        shapeSecond (j);
                }
            };
            for (int j = 0; j < len; j += kW)
            {
                const int jt = j + 2 * kW; // the group toned in these steps
                Group toned = loadGroup (jt);
                const int toneLeft = jt < len && shapeLoop ? len - jt : 0;
                pipeQuad (cur.l0, cur.r0, j, cur.finite, toned.l0, toned.r0, toneLeft);
                shapeNext (after, j + kW);
                modsAhead (std::min (j + kW, modsLen));
                if constexpr (kW == 8)
                    pipeQuad (cur.l1, cur.r1, j + 4, cur.finite, toned.l1, toned.r1, toneLeft - 4);
                cur = after;
                after = toned;
            }

            if (wetInPass)
                wet.level = lev[2];
            if constexpr (hooks.stage)
                m.closeStage (st, e, mv, t, len);
            if constexpr (lateEnvelope)
                e.inEnv = lev[3];

            // The next run's steps up to the read.
            if (i0 + len < n)
            {
                modsAhead (modsLen);
                nextLen = stepsUpToRead (i0 + len, w0 + len >= size ? w0 + len - size : w0 + len, modsLen);
            }

            // Above 0.6 the value is scaled back to 0.6 of the followed level; then
            // the last soft clip, in place. kDrop: a non-finite value is dropped
            // first (the second line's values still hold theirs).
            const W none = L::all (0.0f);
            const auto limitRun = [&]<bool kDrop> (float* vL, float* vR, const float* levL, const float* levR) {
                for (int j = 0; j < len; j += kW)
                {
                    W vl = loadLanes<W> (vL + j);
                    W vr = loadLanes<W> (vR + j);
                    if constexpr (kDrop)
                    {
                        vl = selectLanes<W> ((vl - vl) == none, vl, none);
                        vr = selectLanes<W> ((vr - vr) == none, vr, none);
                    }
                    const W ll = loadLanes<W> (levL + j);
                    const W lr = loadLanes<W> (levR + j);
                    const auto overL = ll > limitLevel;
                    const auto overR = lr > limitLevel;
                    if (L::any (overL | overR))
                    {
                        vl = selectLanes<W> (overL, vl * (limitLevel / ll), vl);
                        vr = selectLanes<W> (overR, vr * (limitLevel / lr), vr);
                    }
                    storeLanes (vL + j, softClipLanes (vl));
                    storeLanes (vR + j, softClipLanes (vr));
                }
            };
            limitRun.template operator()<false> (t.vL, t.vR, t.levL, t.levR);
            if constexpr (second)
            {
                limitRun.template operator()<true> (runB->vL, runB->vR, runB->levL, runB->levR);
                m.writeSecond (len);
            }

            writeRun (lineL, size, w0, t.vL, len);
            writeRun (lineR, size, w0, t.vR, len);
            const std::int32_t end = w0 + len >= size ? w0 + len - size : w0 + len;

            cl.linePos = end;
            cr.linePos = end;
            runStart = end;

            // Width (and the wet limiter, when the loop runs it).
            float* const wl = wetL + i0;
            float* const wr = wetR + i0;
            if (wetLimiter != nullptr)
            {
                std::memcpy (wl, t.outL, sizeof (float) * (size_t) len);
                std::memcpy (wr, t.outR, sizeof (float) * (size_t) len);
            }
            else
                for (int j = 0; j < len; ++j)
                {
                    const float mid = 0.5f * (t.outL[j] + t.outR[j]);
                    const float side = 0.5f * (t.outL[j] - t.outR[j]) * b.w;
                    wl[j] = mid + side;
                    wr[j] = mid - side;
                }
        }

        if (wetLimiter != nullptr)
        {
            wetLimiter->level = wet.level;
            e.wetFault = e.wetFault || wetFault;
        }
        e.delayGlide = glide;
        e.gateGlide = gateD;
        e.inGainSm = (float) gateD;
        cl.toneLp = tLp[0];
        cr.toneLp = tLp[1];
        cl.toneHp = tHp[0];
        cr.toneHp = tHp[1];
        cl.lim.level = lev[0];
        cr.lim.level = lev[1];
        if constexpr (second)
            for (int c = 0; c < 2; ++c)
            {
                m.second.hp[c] = tLp[2 + c];
                m.second.lp[c] = tHp[2 + c];
                m.second.lim[c].level = levB[c];
            }
    }

} // namespace loop

namespace loop
{
    // The loop compiled twice: for the baseline instruction set, and for AVX2 with
    // its vector passes eight samples at a time (no FMA: the same operations in the
    // same order, so the same output bit for bit).
    // Everything the loop calls is inlined into each, so no function compiled for
    // AVX2 is ever shared with the baseline path.
    template <class M>
    [[gnu::flatten]] void runBaseline (EngineCore& e, M& m, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
    {
        run<M, Vec4> (e, m, inL, inR, wetL, wetR, n);
    }

    template <class M>
    [[gnu::flatten, gnu::target ("avx2")]] void runAvx2 (EngineCore& e, M& m, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
    {
        run<M, Vec8> (e, m, inL, inR, wetL, wetR, n);
    }
} // namespace loop

template <class M>
void runMachine (EngineCore& e, M& m, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
{
    static_assert (loop::checkHooks<M>());
    if (e.avx2)
        loop::runAvx2<M> (e, m, inL, inR, wetL, wetR, n);
    else
        loop::runBaseline<M> (e, m, inL, inR, wetL, wetR, n);
}
} // namespace cv
