#pragma once

// The per-sample loop, a template over the machine type. Include this only from a
// machine's .cpp, which instantiates it once:
//     template void cv::Engine::runSub<cv::Dual> (const float*, const float*, float*, float*, int) noexcept;
// Both channels run side by side in the lanes of a Pair.

#include "engine/Machine.h"

namespace cv
{
template <class M>
void Engine::runSub (const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
{
    const auto mv = M::values (*this);
    const BlockValues b = bv;
    const SubBlock s = sb;
    Chan& cl = ch[0];
    Chan& cr = ch[1];
    float* const lineL = cl.line.data();
    float* const lineR = cr.line.data();
    const std::int32_t size = cl.lineSize;

    // Loop state kept in registers; the engine fields the hooks may read are
    // stored back every sample, the rest at the end.
    double glide = delayGlide;
    double gateD = gateGlide;
    const double target = s.D;
    const double gateTarget = b.inTarget;
    float env = inEnv;
    float phase = lfoPhase;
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

    for (int i = 0; i < n; ++i)
    {
        // Glides: TIME with a 120 ms time constant, ON / INFINITE with 10 ms.
        glide += (target - glide) * s.cGlide;
        gateD += (gateTarget - gateD) * s.cGate;
        const float delay = (float) glide;
        const float gate = (float) gateD;
        delaySm = delay;

        // Input envelope.
        const float xL = inL[i];
        const float xR = inR[i];
        const float level = 0.5f * (std::fabs (xL) + std::fabs (xR));
        env += (level - env) * (level > env ? s.cAtt : s.cRel);
        inEnv = env;

        const float m = M::envelope (*this, mv, i, level);

        phase += s.lfoInc;
        phase -= phase >= 1.0f ? 1.0f : 0.0f;
        lfoPhase = phase;

        const Pair d = delay + s.depthS * M::modulation (*this, mv);
        const Taps taps = M::read (*this, d, mv);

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

        const float g = gate * m;
        const float gR = xR * g;
        const Pair input = makePair (xL * g + b.pp * gR, (1.0f - b.pp) * gR);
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

        M::afterWrite (*this, taps, input, mv);

        Pair out = taps.out;
        M::output (*this, mv, i, out);

        const float mid = 0.5f * (out[0] + out[1]);
        const float side = 0.5f * (out[0] - out[1]) * b.w;
        wetL[i] = mid + side;
        wetR[i] = mid - side;
    }

    delayGlide = glide;
    gateGlide = gateD;
    inGainSm = (float) gateD;
    cl.toneLp = toneLp[0];
    cr.toneLp = toneLp[1];
    cl.toneHp = toneHp[0];
    cr.toneHp = toneHp[1];
    cl.lim.level = limLevel[0];
    cr.lim.level = limLevel[1];
}
} // namespace cv
