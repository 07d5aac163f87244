#pragma once

// The per-sample loop, a template over the machine type. Include this only from a
// machine's .cpp, which instantiates it once:
//     template void cv::Engine::runSub<cv::Dual> (const float*, const float*, float*, float*, int) noexcept;
//
// Two forms, with the same arithmetic sample for sample:
//  - tiled (M::kTiled): the sub-block goes in runs of up to Tile::kLength samples.
//    The hooks up to the read run sample by sample for the whole run, then the
//    core works through the run in passes: the serial filters and followers one
//    sample after another, everything else four samples at a time. A read of the
//    run never reaches a slot the run writes (the run is shorter than the nearest
//    read), so reading first and writing later gives the same values.
//  - per sample: every hook and the core for one sample before the next; both
//    channels side by side in the lanes of a Pair. shapeTile() sees runs of one
//    sample here.

#include "engine/Machine.h"

#include <cstring>

namespace cv
{
namespace loop
{
    // True when the machine keeps the plain read of line A: the loop then reads the
    // whole run itself, four samples at a time.
    template <class M>
    constexpr bool plainRead = requires { &M::template read<typename M::Values>; };

    // True when the machine redefines afterWrite() or output().
    template <class M>
    constexpr bool hasLateHooks = ! requires { &M::template afterWrite<typename M::Values>; }
                                  || ! requires { &M::template output<typename M::Values>; };

    // True when the loop works the modulation out for a whole run, four samples at
    // a time: machines with the plain read whose modulation is the default sine or
    // the same sine scaled (sineScale) plus a per-sample offset (modulationOffset).
    template <class M>
    constexpr bool hasModulationOffset = requires (Engine& e, const typename M::Values& v) { M::modulationOffset (e, v); };

    template <class M>
    constexpr bool sineRun = plainRead<M> && (requires { &M::template modulation<typename M::Values>; } || hasModulationOffset<M>);

    // True when the machine redefines shapeTile().
    template <class M>
    constexpr bool hasShapeTile = ! requires { &M::template shapeTile<typename M::Values>; };

    template <class M>
    void runTiled (Engine& e, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
    {
        constexpr bool late = hasLateHooks<M>;
        const auto mv = M::values (e);
        const BlockValues b = e.bv;
        const SubBlock s = e.sb;
        Engine::Chan& cl = e.ch[0];
        Engine::Chan& cr = e.ch[1];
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
        const float nearest = M::nearestShare (mv) * ((float) std::min (glide, target) + s.depthS * M::lowestModulation (mv));
        // A read at delay d touches slots up to d - 2 behind its own sample: a run of
        // r samples may read first when every d >= r + 2.
        int run = nearest >= (float) (Tile::kLength + 4) ? Tile::kLength : (nearest >= 5.0f ? (int) nearest - 4 : 1);

        float env = e.inEnv;
        float phase = e.lfoPhase;
        float lpL = cl.toneLp, lpR = cr.toneLp;
        float hpL = cl.toneHp, hpR = cr.toneHp;
        float levL = cl.lim.level, levR = cr.lim.level;
        const float attL = cl.lim.att, attR = cr.lim.att;
        const float relL = cl.lim.rel, relR = cr.lim.rel;
        const bool shapeLoop = ! b.infinite;
        const bool saturate = shapeLoop && b.grit > 0.001f;
        const Pair own = splat (1.0f - b.pp);
        const Pair cross = splat (b.pp);
        const Pair dryShare = splat (1.0f - b.grit);
        const Pair gritShare = splat (b.grit / b.drive);
        const Pair drive = splat (b.drive);
        const Pair fb = splat (b.fb);
        CV_PAIR_CONSTANT (limitLevel, 0.6f);

        Tile t {}; // zeros: the vector passes may look past the run into its padding
        for (int i0 = 0, len = 0; i0 < n; i0 += len)
        {
            len = std::min (std::min (run, n - i0), M::runLimit (e, mv));
            const std::int32_t w0 = cl.linePos;

            // Up to the read, sample by sample, in the order of the per-sample loop.
            std::int32_t pos = w0;
            for (int j = 0; j < len; ++j)
            {
                const int i = i0 + j;
                // Glides: TIME with a 120 ms time constant, ON / INFINITE with 10 ms.
                if (glideMoves)
                    glide += (target - glide) * s.cGlide;
                if (gateMoves)
                    gateD += (gateTarget - gateD) * s.cGate;
                const float delay = (float) glide;
                const float gate = (float) gateD;
                e.delaySm = delay;

                const float xL = inL[i];
                const float xR = inR[i];
                const float level = 0.5f * (std::fabs (xL) + std::fabs (xR));
                env += (level - env) * (level > env ? s.cAtt : s.cRel);
                e.inEnv = env;

                const float m = M::envelope (e, mv, i, level);

                phase += s.lfoInc;
                phase -= phase >= 1.0f ? 1.0f : 0.0f;
                e.lfoPhase = phase;

                cl.linePos = pos;
                cr.linePos = pos;
                if constexpr (sineRun<M>)
                {
                    if constexpr (hasModulationOffset<M>)
                        t.mod[j] = M::modulationOffset (e, mv);
                }
                else
                {
                    const Pair d = delay + s.depthS * M::modulation (e, mv);
                    if constexpr (plainRead<M> || hasShapeTile<M>)
                    {
                        t.dL[j] = d[0];
                        t.dR[j] = d[1];
                    }
                    if constexpr (! plainRead<M>)
                    {
                        const Taps taps = M::read (e, d, mv);
                        t.outL[j] = taps.out[0];
                        t.outR[j] = taps.out[1];
                        t.yL[j] = taps.y[0];
                        t.yR[j] = taps.y[1];
                    }
                }

                const float g = gate * m;
                const float gR = xR * g;
                t.inL[j] = xL * g + b.pp * gR;
                t.inR[j] = (1.0f - b.pp) * gR;
                if constexpr (late || hasShapeTile<M> || sineRun<M>)
                {
                    t.delay[j] = delay;
                    t.env[j] = env;
                    t.phase[j] = phase;
                }
                pos = pos + 1 == size ? 0 : pos + 1;
            }

            if constexpr (sineRun<M>)
            {
                // Channel delays: delay + depthS x (1 + scale x sin(2 pi phase)) + offset,
                // the right channel's phase a quarter turn x SPREAD width ahead and
                // its offset the other way.
                CV_PAIR_CONSTANT (one, 1.0f);
                const Pair lead = splat (0.25f * b.w);
                const Pair depthS = splat (s.depthS);
                const Pair scale = splat (M::sineScale (mv));
                for (int j = 0; j < len; j += 4)
                {
                    const Pair ph = load4 (t.phase + j);
                    const Pair delay = load4 (t.delay + j);
                    Pair ml = one + scale * sinTurns (ph);
                    Pair mr = one + scale * sinTurns (ph + lead);
                    if constexpr (hasModulationOffset<M>)
                    {
                        const Pair offset = load4 (t.mod + j);
                        ml = ml + offset;
                        mr = mr + -offset;
                    }
                    store4 (t.dL + j, delay + depthS * ml);
                    store4 (t.dR + j, delay + depthS * mr);
                }
            }

            if constexpr (plainRead<M>)
            {
                // The plain read has no side effects: the whole run at once (the
                // vectors may run past len; those lanes are never used).
                for (int j = 0; j < len; j += 4)
                {
                    const std::int32_t w = w0 + j >= size ? w0 + j - size : w0 + j;
                    const Pair yl = readLineFour (lineL, size, w, load4 (t.dL + j));
                    const Pair yr = readLineFour (lineR, size, w, load4 (t.dR + j));
                    store4 (t.yL + j, yl);
                    store4 (t.yR + j, yr);
                    store4 (t.outL + j, yl);
                    store4 (t.outR + j, yr);
                }
            }
            cl.linePos = w0;
            cr.linePos = w0;
            M::shapeTile (e, mv, t, len);

            // Feedback: own repeat and the other channel's by the ping-pong amount,
            // then the tone filter (first-order low-pass, then high-pass).
            for (int j = 0; j < len; j += 4)
            {
                const Pair yl = load4 (t.yL + j);
                const Pair yr = load4 (t.yR + j);
                store4 (t.vL + j, own * yl + cross * yr);
                store4 (t.vR + j, own * yr + cross * yl);
            }
            if (shapeLoop)
                for (int j = 0; j < len; ++j)
                {
                    lpL += (t.vL[j] - lpL) * s.cLp;
                    lpR += (t.vR[j] - lpR) * s.cLp;
                    hpL += (lpL - hpL) * s.cHp;
                    hpR += (lpR - hpR) * s.cHp;
                    t.vL[j] = lpL - hpL;
                    t.vR[j] = lpR - hpR;
                }

            // Saturation, feedback gain and soft clip, input: four samples at a time
            // (the vectors may run past len into values that are never stored).
            for (int j = 0; j < len; j += 4)
            {
                Pair vl = load4 (t.vL + j);
                Pair vr = load4 (t.vR + j);
                // v + (tanh(drive v) / drive - v) grit, regrouped to shorten the chain.
                if (saturate)
                {
                    vl = vl * dryShare + gritShare * fastTanh (drive * vl);
                    vr = vr * dryShare + gritShare * fastTanh (drive * vr);
                }
                store4 (t.vL + j, softClip4 (fb * vl) + load4 (t.inL + j));
                store4 (t.vR + j, softClip4 (fb * vr) + load4 (t.inR + j));
            }

            // Write limiter follower: a non-finite value is dropped and clears it.
            for (int j = 0; j < len; ++j)
            {
                const float vl = t.vL[j];
                const float vr = t.vR[j];
                const float al = std::fabs (vl);
                const float ar = std::fabs (vr);
                levL += (al - levL) * (al > levL ? attL : relL);
                levR += (ar - levR) * (ar > levR ? attR : relR);
                if (! (vl - vl == 0.0f))
                {
                    t.vL[j] = 0.0f;
                    levL = 0.0f;
                }
                if (! (vr - vr == 0.0f))
                {
                    t.vR[j] = 0.0f;
                    levR = 0.0f;
                }
                t.levL[j] = levL;
                t.levR[j] = levR;
            }

            // Above 0.6 the value is scaled back to 0.6 of the followed level; then
            // the last soft clip.
            for (int j = 0; j < len; j += 4)
            {
                Pair vl = load4 (t.vL + j);
                Pair vr = load4 (t.vR + j);
                const Pair ll = load4 (t.levL + j);
                const Pair lr = load4 (t.levR + j);
                const PairMask overL = ll > limitLevel;
                const PairMask overR = lr > limitLevel;
                if (anyLane (overL | overR))
                {
                    vl = select (overL, vl * (limitLevel / ll), vl);
                    vr = select (overR, vr * (limitLevel / lr), vr);
                }
                store4 (t.vL + j, softClip4 (vl));
                store4 (t.vR + j, softClip4 (vr));
            }

            writeRun (lineL, size, w0, t.vL, len);
            writeRun (lineR, size, w0, t.vR, len);
            const std::int32_t end = w0 + len >= size ? w0 + len - size : w0 + len;

            if constexpr (late)
            {
                pos = w0;
                for (int j = 0; j < len; ++j)
                {
                    const std::int32_t next = pos + 1 == size ? 0 : pos + 1;
                    cl.linePos = next;
                    cr.linePos = next;
                    e.delaySm = t.delay[j];
                    e.inEnv = t.env[j];
                    e.lfoPhase = t.phase[j];
                    const Taps taps { makePair (t.outL[j], t.outR[j]), makePair (t.yL[j], t.yR[j]) };
                    M::afterWrite (e, taps, makePair (t.inL[j], t.inR[j]), mv);
                    Pair out = taps.out;
                    M::output (e, mv, i0 + j, out);
                    t.outL[j] = out[0];
                    t.outR[j] = out[1];
                    pos = next;
                }
            }
            cl.linePos = end;
            cr.linePos = end;

            // Width.
            float* const wl = wetL + i0;
            float* const wr = wetR + i0;
            for (int j = 0; j < len; ++j)
            {
                const float mid = 0.5f * (t.outL[j] + t.outR[j]);
                const float side = 0.5f * (t.outL[j] - t.outR[j]) * b.w;
                wl[j] = mid + side;
                wr[j] = mid - side;
            }
        }

        e.delayGlide = glide;
        e.gateGlide = gateD;
        e.inGainSm = (float) gateD;
        cl.toneLp = lpL;
        cr.toneLp = lpR;
        cl.toneHp = hpL;
        cr.toneHp = hpR;
        cl.lim.level = levL;
        cr.lim.level = levR;
    }

    template <class M>
    void runPerSample (Engine& e, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
    {
        const auto mv = M::values (e);
        const BlockValues b = e.bv;
        const SubBlock s = e.sb;
        Engine::Chan& cl = e.ch[0];
        Engine::Chan& cr = e.ch[1];
        float* const lineL = cl.line.data();
        float* const lineR = cr.line.data();
        const std::int32_t size = cl.lineSize;

        // Loop state kept in registers; the engine fields the hooks may read are
        // stored back every sample, the rest at the end.
        double glide = e.delayGlide;
        double gateD = e.gateGlide;
        const double target = s.D;
        const double gateTarget = b.inTarget;
        float env = e.inEnv;
        float phase = e.lfoPhase;
        Pair toneLp = makePair (cl.toneLp, cr.toneLp);
        Pair toneHp = makePair (cl.toneHp, cr.toneHp);
        Pair limLevel = makePair (cl.lim.level, cr.lim.level);
        const Pair limAtt = makePair (cl.lim.att, cr.lim.att);
        const Pair limRel = makePair (cl.lim.rel, cr.lim.rel);
        const bool shapeLoop = ! b.infinite;
        const bool saturate = b.grit > 0.001f;
        // Block constants in every lane, built once.
        const Pair dryShare = splat (1.0f - b.grit);
        const Pair gritShare = splat (b.grit / b.drive);
        const Pair drive = splat (b.drive);
        const Pair ownShare = splat (1.0f - b.pp);
        const Pair crossShare = splat (b.pp);
        const Pair fb = splat (b.fb);
        const Pair cLp = splat (s.cLp);
        const Pair cHp = splat (s.cHp);
        CV_PAIR_CONSTANT (zero, 0.0f);
        CV_PAIR_CONSTANT (limitLevel, 0.6f);
        [[maybe_unused]] Tile one {}; // zeros: the vector passes may look past the run

        for (int i = 0; i < n; ++i)
        {
            // Glides: TIME with a 120 ms time constant, ON / INFINITE with 10 ms.
            glide += (target - glide) * s.cGlide;
            gateD += (gateTarget - gateD) * s.cGate;
            const float delay = (float) glide;
            const float gate = (float) gateD;
            e.delaySm = delay;

            // Input envelope.
            const float xL = inL[i];
            const float xR = inR[i];
            const float level = 0.5f * (std::fabs (xL) + std::fabs (xR));
            env += (level - env) * (level > env ? s.cAtt : s.cRel);
            e.inEnv = env;

            const float m = M::envelope (e, mv, i, level);

            phase += s.lfoInc;
            phase -= phase >= 1.0f ? 1.0f : 0.0f;
            e.lfoPhase = phase;

            const Pair d = delay + s.depthS * M::modulation (e, mv);
            Taps taps = M::read (e, d, mv);

            const float g = gate * m;
            const float gR = xR * g;
            const Pair input = makePair (xL * g + b.pp * gR, (1.0f - b.pp) * gR);
            if constexpr (hasShapeTile<M>)
            {
                // A run of one sample.
                one.dL[0] = d[0];
                one.dR[0] = d[1];
                one.delay[0] = delay;
                one.env[0] = env;
                one.phase[0] = phase;
                one.inL[0] = input[0];
                one.inR[0] = input[1];
                one.outL[0] = taps.out[0];
                one.outR[0] = taps.out[1];
                one.yL[0] = taps.y[0];
                one.yR[0] = taps.y[1];
                M::shapeTile (e, mv, one, 1);
                taps = { makePair (one.outL[0], one.outR[0]), makePair (one.yL[0], one.yR[0]) };
            }

            // Feedback: own repeat and the other channel's, by the ping-pong amount.
            Pair v = ownShare * taps.y + crossShare * swapLanes (taps.y);
            if (shapeLoop)
            {
                toneLp += (v - toneLp) * cLp;
                toneHp += (toneLp - toneHp) * cHp;
                v = toneLp - toneHp;
                // v + (tanh(drive v) / drive - v) grit, regrouped to shorten the chain.
                if (saturate)
                    v = v * dryShare + gritShare * fastTanh (drive * v);
            }
            v = softClip (fb * v);
            v += input;

            // Write limiter: a non-finite value is dropped and clears the follower.
            const Pair av = absPair (v);
            limLevel += (av - limLevel) * select (av > limLevel, limAtt, limRel);
            const PairMask bad = ~finiteLanes (v);
            if (anyLane01 (bad))
            {
                v = select (bad, zero, v);
                limLevel = select (bad, zero, limLevel);
            }
            // Above 0.6 the value is scaled back to 0.6 of the followed level.
            const PairMask over = limLevel > limitLevel;
            if (anyLane01 (over))
                v = select (over, v * (limitLevel / limLevel), v);
            v = softClip (v);

            const std::int32_t pos = cl.linePos;
            lineL[pos] = v[0];
            lineR[pos] = v[1];
            const std::int32_t next = pos + 1 == size ? 0 : pos + 1;
            cl.linePos = next;
            cr.linePos = next;

            M::afterWrite (e, taps, input, mv);

            Pair out = taps.out;
            M::output (e, mv, i, out);

            const float mid = 0.5f * (out[0] + out[1]);
            const float side = 0.5f * (out[0] - out[1]) * b.w;
            wetL[i] = mid + side;
            wetR[i] = mid - side;
        }

        e.delayGlide = glide;
        e.gateGlide = gateD;
        e.inGainSm = (float) gateD;
        cl.toneLp = toneLp[0];
        cr.toneLp = toneLp[1];
        cl.toneHp = toneHp[0];
        cr.toneHp = toneHp[1];
        cl.lim.level = limLevel[0];
        cr.lim.level = limLevel[1];
    }
} // namespace loop

template <class M>
void Engine::runSub (const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
{
    if constexpr (M::kTiled)
        loop::runTiled<M> (*this, inL, inR, wetL, wetR, n);
    else
        loop::runPerSample<M> (*this, inL, inR, wetL, wetR, n);
}
} // namespace cv
