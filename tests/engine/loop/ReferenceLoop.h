#pragma once

// The engine's loop written the plain way: every hook and every step for one
// sample before the next, both channels side by side in the lanes of a Vec4,
// the run hooks (shapeTile, stages, a second line) on runs of one sample. The product runs the run-based loop
// (engine/EngineLoop.h); this one is what it must equal bit for bit.

#include "engine/Engine.h"

#include <array>
#include <utility>

namespace enginetest
{
using namespace cv;

// A second line's run with its steps one after another, as the loop's steps
// beside its own must give them: the machine's read, then the tone filter,
// feedback and input, the write limiter's follower and the limit, and the
// machine's write.
template <class M, class V>
void secondLineRun (M& m, EngineCore& e, const V& v, Tile& t, int n) noexcept
{
    m.template readSecond<Vec4> (e, v, t, n);
    SecondLine& second = m.second;
    SecondLine::Run& run = second.run;
    const bool shape = ! e.bv.infinite;
    const Vec4 cHp = splat (e.sb.cHp), cLp = splat (e.sb.cLp);
    Vec4 hp = bothPairs (second.hp[0], second.hp[1]), lp = bothPairs (second.lp[0], second.lp[1]);
    Vec4 lev = bothPairs (second.lim[0].level, second.lim[1].level);
    const Vec4 att = bothPairs (second.lim[0].att, second.lim[1].att);
    const Vec4 rel = bothPairs (second.lim[0].rel, second.lim[1].rel);
    const Vec4 fb = splat (e.bv.fb);
    const Vec4 q = splat (m.secondInputShare (v)), rest = splat (1.0f - m.secondInputShare (v));
    CV_VEC4_CONSTANT (zero, 0.0f);
    CV_VEC4_CONSTANT (limitLevel, 0.6f);
    for (int j = 0; j < n; j += 4)
    {
        const int count = std::min (4, n - j);
        Vec4 bl = load4 (run.bL + j), br = load4 (run.bR + j);
        if (shape)
        {
            Vec4 o[4] {};
            forEachOfFour (count, [&] (int k) {
                const Vec4 x = samplePair (bl, br, k);
                hp += (x - hp) * cHp;
                lp += (x - hp - lp) * cLp;
                o[k] = lp;
            });
            pairsToLeftRight (o, bl, br);
        }
        const Vec4 vl = softClip4 (fb * bl) + q * load4 (t.inL + j) + rest * load4 (t.yL + j);
        const Vec4 vr = softClip4 (fb * br) + q * load4 (t.inR + j) + rest * load4 (t.yR + j);
        // The follower; a non-finite value is dropped and clears it.
        const Mask4 okL = finiteLanes (vl), okR = finiteLanes (vr);
        const Vec4 xl = select (okL, vl, zero), xr = select (okR, vr, zero);
        Vec4 lv[4] {};
        forEachOfFour (count, [&] (int k) {
            const Vec4 a = abs4 (samplePair (xl, xr, k));
            lev += (a - lev) * select (a > lev, att, rel);
            lev = select ((Mask4) samplePair ((Vec4) okL, (Vec4) okR, k), lev, zero);
            lv[k] = lev;
        });
        // Above 0.6 the value is scaled back to 0.6 of the followed level; then
        // the last soft clip.
        Vec4 ll, lr;
        pairsToLeftRight (lv, ll, lr);
        Vec4 ol = xl, orr = xr;
        const Mask4 overL = ll > limitLevel, overR = lr > limitLevel;
        if (anyLane (overL | overR))
        {
            ol = select (overL, ol * (limitLevel / ll), ol);
            orr = select (overR, orr * (limitLevel / lr), orr);
        }
        store4 (run.vL + j, softClip4 (ol));
        store4 (run.vR + j, softClip4 (orr));
    }
    for (int c = 0; c < 2; ++c)
    {
        second.hp[c] = hp[c];
        second.lp[c] = lp[c];
        second.lim[c].level = lev[c];
    }
    m.writeSecond (n);
}

// A staged machine's stages one quad after another.
template <class M, class V>
void stagesRun (M& m, EngineCore& e, const V& v, Tile& t, int n) noexcept
{
    auto st = m.template openStage<Vec4> (e, v, t, n);
    for (int at = 0; at < n; at += 4)
    {
        const int count = std::min (4, n - at);
        st.load (t, at, count);
        for (int k = 0; k < 4; ++k)
            st.step (k);
        st.store (t, at, count);
    }
    m.closeStage (st, e, v, t, n);
}

template <class M>
void referenceLoop (cv::EngineCore& e, M& m, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
{
    constexpr cv::Hooks hooks = M::kHooks;
    const auto mv = m.values (e);
    const BlockValues b = e.bv;
    const SubBlock s = e.sb;
    EngineCore::Chan& cl = e.ch[0];
    EngineCore::Chan& cr = e.ch[1];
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
    Vec4 toneLp = leftRight (cl.toneLp, cr.toneLp);
    Vec4 toneHp = leftRight (cl.toneHp, cr.toneHp);
    Vec4 limLevel = leftRight (cl.lim.level, cr.lim.level);
    const Vec4 limAtt = leftRight (cl.lim.att, cr.lim.att);
    const Vec4 limRel = leftRight (cl.lim.rel, cr.lim.rel);
    const bool shapeLoop = ! b.infinite;
    const bool saturate = b.grit > 0.001f;
    // Block constants in every lane, built once.
    const Vec4 dryShare = splat (1.0f - b.grit);
    const Vec4 gritShare = splat (b.grit / M::kDrive);
    const Vec4 drive = splat (M::kDrive);
    const Vec4 ownShare = splat (1.0f - b.pp);
    const Vec4 crossShare = splat (b.pp);
    const Vec4 fb = splat (b.fb);
    const Vec4 cLp = splat (s.cLp);
    const Vec4 cHp = splat (s.cHp);
    CV_VEC4_CONSTANT (zero, 0.0f);
    CV_VEC4_CONSTANT (limitLevel, 0.6f);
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

        const float mult = m.envelope (e, mv, i, level);

        phase += s.lfoInc;
        phase -= phase >= 1.0f ? 1.0f : 0.0f;
        e.lfoPhase = phase;

        Vec4 mod;
        if constexpr (hooks.modulation)
            mod = m.template modulation<Vec4> (e, mv);
        else if constexpr (hooks.modulationOffset)
        {
            const float offset = m.modulationOffset (e, mv, e.wander);
            const Vec4 sine = sinTurns (leftRight (e.lfoPhase, e.lfoPhase + 0.25f * e.bv.w));
            mod = 1.0f + m.sineScale (mv) * sine + leftRight (offset, -offset);
        }
        else
            mod = sineModulation (e);
        const Vec4 d = delay + s.depthS * mod;
        // Each channel's share of the wet output, and the value that enters its feedback.
        Vec4 out = readMainLines (e, d);
        Vec4 y = out;

        const float g = gate * mult;
        const float gR = xR * g;
        const Vec4 input = leftRight (xL * g + b.pp * gR, (1.0f - b.pp) * gR);
        if constexpr (hooks.shapeTile || hooks.stage || hooks.secondLine)
        {
            // A run of one sample.
            one.dL[0] = d[0];
            one.dR[0] = d[1];
            one.delay[0] = delay;
            one.level[0] = level;
            one.phase[0] = phase;
            one.inL[0] = input[0];
            one.inR[0] = input[1];
            one.outL[0] = out[0];
            one.outR[0] = out[1];
            one.yL[0] = y[0];
            one.yR[0] = y[1];
            if constexpr (hooks.shapeTile)
                m.template shapeTile<Vec4> (e, mv, one, 1);
            else if constexpr (hooks.stage)
                stagesRun (m, e, mv, one, 1);
            else
                secondLineRun (m, e, mv, one, 1);
            out = leftRight (one.outL[0], one.outR[0]);
            y = leftRight (one.yL[0], one.yR[0]);
        }

        // Feedback: own repeat and the other channel's, by the ping-pong amount.
        Vec4 v = ownShare * y + crossShare * swapLanes (y);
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
        const Vec4 av = abs4 (v);
        limLevel += (av - limLevel) * select (av > limLevel, limAtt, limRel);
        const Mask4 bad = ~finiteLanes (v);
        if (anyLane01 (bad))
        {
            v = select (bad, zero, v);
            limLevel = select (bad, zero, limLevel);
        }
        // Above 0.6 the value is scaled back to 0.6 of the followed level.
        const Mask4 over = limLevel > limitLevel;
        if (anyLane01 (over))
            v = select (over, v * (limitLevel / limLevel), v);
        v = softClip (v);

        const std::int32_t pos = cl.linePos;
        if (e.lineValues[0] == nullptr)
        {
            lineL[pos] = v[0];
            lineR[pos] = v[1];
        }
        else
        {
            e.lineValues[0][i] = v[0];
            e.lineValues[1][i] = v[1];
        }
        const std::int32_t next = pos + 1 == size ? 0 : pos + 1;
        cl.linePos = next;
        cr.linePos = next;

        const float mid = 0.5f * (out[0] + out[1]);
        const float side = 0.5f * (out[0] - out[1]) * b.w;
        wetL[i] = mid + side;
        wetR[i] = mid - side;
    }

    storeLoopState (e, glide, gateD, toneLp, toneHp, limLevel);
}

template <class M>
void referenceOne (Engine& e, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
{
    referenceLoop<M> (e, e.machine<M>(), inL, inR, wetL, wetR, n);
}

template <std::size_t... I>
constexpr std::array<Engine::RunFn, sizeof...(I)> referenceTable (std::index_sequence<I...>) noexcept
{
    return { &referenceOne<std::tuple_element_t<I, Machines>>... };
}

// Engine::process() with the reference loop of every machine.
inline void processReference (Engine& e, const float* inL, const float* inR, float* wetL, float* wetR, int n)
{
    static constexpr auto kReference = referenceTable (std::make_index_sequence<kNumMachines>());
    e.processWith (kReference.data(), inL, inR, wetL, wetR, n);
}
} // namespace enginetest
