#pragma once

// The engine's one loop, a template over the machine type. Include this only from a
// machine's .cpp, which instantiates it once:
//     template void cv::runMachine<cv::Dual> (cv::EngineCore&, cv::Dual&, const float*, const float*, float*, float*, int) noexcept;
//
// The sub-block goes in runs of up to Tile::kLength samples. The hooks up to the
// read run sample by sample for the whole run, then the core works through the
// run in passes: the serial filters and followers one sample after another,
// everything else four samples at a time. A read of the run never reaches a slot
// the run writes (the run is shorter than the nearest read), so reading first and
// writing later gives the same values as one sample after another.

#include "engine/Machine.h"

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
        constexpr bool offset = requires (M& m, EngineCore& e, const V& v) { m.modulationOffset (e, v); };
        constexpr bool shapeTile = requires (M& m, EngineCore& e, const V& v, Tile& t) { m.shapeTile (e, v, t, 1); };
        constexpr bool afterWrite = requires (M& m, EngineCore& e, const Taps& t, Vec4 x, const V& v) { m.afterWrite (e, t, x, v); };
        constexpr bool output = requires (M& m, EngineCore& e, const V& v, Vec4& o) { m.output (e, v, 0, o); };
        static_assert (h.read == read, "read(): kHooks and the machine disagree");
        static_assert (h.modulation == modulation, "modulation(): kHooks and the machine disagree");
        static_assert (h.modulationOffset == offset, "modulationOffset(): kHooks and the machine disagree");
        static_assert (h.shapeTile == shapeTile, "shapeTile(): kHooks and the machine disagree");
        static_assert (h.afterWrite == afterWrite, "afterWrite(): kHooks and the machine disagree");
        static_assert (h.output == output, "output(): kHooks and the machine disagree");
        static_assert (! h.modulationOffset || h.modulation, "modulationOffset() comes with modulation()");
        return true;
    }

    // The loop works the modulation out for a whole run, four samples at a time,
    // for machines with the plain read whose modulation is the sine, or the sine
    // scaled (sineScale) plus a per-sample offset (modulationOffset).
    template <class M>
    constexpr bool sineRun = ! M::kHooks.read && (! M::kHooks.modulation || M::kHooks.modulationOffset);

    template <class M>
    void run (EngineCore& e, M& m, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
    {
        constexpr Hooks hooks = M::kHooks;
        constexpr bool late = hooks.afterWrite || hooks.output;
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
        float phase = e.lfoPhase;
        float lpL = cl.toneLp, lpR = cr.toneLp;
        float hpL = cl.toneHp, hpR = cr.toneHp;
        float levL = cl.lim.level, levR = cr.lim.level;
        const float attL = cl.lim.att, attR = cr.lim.att;
        const float relL = cl.lim.rel, relR = cr.lim.rel;
        const bool shapeLoop = ! b.infinite;
        const bool saturate = shapeLoop && b.grit > 0.001f;
        const Vec4 own = splat (1.0f - b.pp);
        const Vec4 cross = splat (b.pp);
        const Vec4 dryShare = splat (1.0f - b.grit);
        const Vec4 gritShare = splat (b.grit / M::kDrive);
        const Vec4 drive = splat (M::kDrive);
        const Vec4 fb = splat (b.fb);
        CV_VEC4_CONSTANT (limitLevel, 0.6f);

        Tile t {}; // zeros: the vector passes may look past the run into its padding
        for (int i0 = 0, len = 0; i0 < n; i0 += len)
        {
            len = std::min (std::min (run, n - i0), m.runLimit (e, mv));
            const std::int32_t w0 = cl.linePos;

            // Up to the read, sample by sample, in the order of one sample after another.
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

                const float mult = m.envelope (e, mv, i, level);

                phase += s.lfoInc;
                phase -= phase >= 1.0f ? 1.0f : 0.0f;
                e.lfoPhase = phase;

                cl.linePos = pos;
                cr.linePos = pos;
                if constexpr (sineRun<M>)
                {
                    if constexpr (hooks.modulationOffset)
                        t.mod[j] = m.modulationOffset (e, mv);
                }
                else
                {
                    Vec4 mod;
                    if constexpr (hooks.modulation)
                        mod = m.modulation (e, mv);
                    else
                        mod = sineModulation (e);
                    const Vec4 d = delay + s.depthS * mod;
                    if constexpr (! hooks.read || hooks.shapeTile)
                    {
                        t.dL[j] = d[0];
                        t.dR[j] = d[1];
                    }
                    if constexpr (hooks.read)
                    {
                        const Taps taps = m.read (e, d, mv);
                        t.outL[j] = taps.out[0];
                        t.outR[j] = taps.out[1];
                        t.yL[j] = taps.y[0];
                        t.yR[j] = taps.y[1];
                    }
                }

                const float g = gate * mult;
                const float gR = xR * g;
                t.inL[j] = xL * g + b.pp * gR;
                t.inR[j] = (1.0f - b.pp) * gR;
                if constexpr (late || hooks.shapeTile || sineRun<M>)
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
                CV_VEC4_CONSTANT (one, 1.0f);
                const Vec4 lead = splat (0.25f * b.w);
                const Vec4 depthS = splat (s.depthS);
                const Vec4 scale = splat (m.sineScale (mv));
                for (int j = 0; j < len; j += 4)
                {
                    const Vec4 ph = load4 (t.phase + j);
                    const Vec4 delay = load4 (t.delay + j);
                    Vec4 ml = one + scale * sinTurns (ph);
                    Vec4 mr = one + scale * sinTurns (ph + lead);
                    if constexpr (hooks.modulationOffset)
                    {
                        const Vec4 offset = load4 (t.mod + j);
                        ml = ml + offset;
                        mr = mr + -offset;
                    }
                    store4 (t.dL + j, delay + depthS * ml);
                    store4 (t.dR + j, delay + depthS * mr);
                }
            }

            if constexpr (! hooks.read)
            {
                // The plain read has no side effects: the whole run at once (the
                // vectors may run past len; those lanes are never used).
                for (int j = 0; j < len; j += 4)
                {
                    const std::int32_t w = w0 + j >= size ? w0 + j - size : w0 + j;
                    const Vec4 yl = readLineFour (lineL, size, w, load4 (t.dL + j));
                    const Vec4 yr = readLineFour (lineR, size, w, load4 (t.dR + j));
                    store4 (t.yL + j, yl);
                    store4 (t.yR + j, yr);
                    store4 (t.outL + j, yl);
                    store4 (t.outR + j, yr);
                }
            }
            cl.linePos = w0;
            cr.linePos = w0;
            if constexpr (hooks.shapeTile)
                m.shapeTile (e, mv, t, len);

            // Feedback: own repeat and the other channel's by the ping-pong amount,
            // then the tone filter (first-order low-pass, then high-pass).
            for (int j = 0; j < len; j += 4)
            {
                const Vec4 yl = load4 (t.yL + j);
                const Vec4 yr = load4 (t.yR + j);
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
                Vec4 vl = load4 (t.vL + j);
                Vec4 vr = load4 (t.vR + j);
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
                Vec4 vl = load4 (t.vL + j);
                Vec4 vr = load4 (t.vR + j);
                const Vec4 ll = load4 (t.levL + j);
                const Vec4 lr = load4 (t.levR + j);
                const Mask4 overL = ll > limitLevel;
                const Mask4 overR = lr > limitLevel;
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
                    const Taps taps { leftRight (t.outL[j], t.outR[j]), leftRight (t.yL[j], t.yR[j]) };
                    if constexpr (hooks.afterWrite)
                        m.afterWrite (e, taps, leftRight (t.inL[j], t.inR[j]), mv);
                    Vec4 out = taps.out;
                    if constexpr (hooks.output)
                        m.output (e, mv, i0 + j, out);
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

} // namespace loop

template <class M>
void runMachine (EngineCore& e, M& m, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
{
    static_assert (loop::checkHooks<M>());
    loop::run<M> (e, m, inL, inR, wetL, wetR, n);
}
} // namespace cv
