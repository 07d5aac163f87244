#pragma once

// The engine's one loop, a template over the machine type. Include this only from a
// machine's .cpp, which instantiates it once:
//     template void cv::runMachine<cv::Dual> (cv::EngineCore&, cv::Dual&, const float*, const float*, float*, float*, int) noexcept;
//
// Words used below:
//   block      what the host hands to process() at once.
//   sub-block  one call of runMachine: up to e.maxSubBlock() samples of a block,
//              under one set of block values (e.bv) and coefficients (e.sb).
//   run        up to Tile::kLength samples of a sub-block whose reads all come
//              before any of its writes: a run is shorter than its nearest read
//              (Loop::maxRun), so reading the whole run first and writing it later
//              gives the same values as one sample after another.
//   group      kW consecutive samples of one channel in one vector W: Vec4 in the
//              baseline build, Vec8 in the AVX2 build. The vector passes go a group
//              at a time; the feedback pass goes eight samples at a time in both
//              builds (Loop::kG, a Group: two quads), but for a staged machine.
//   quad       four consecutive samples, a Vec4 per channel (a group is one quad
//              or two). The serial steps go a quad at a time, sample k of it as
//              one left/right pair (samplePair, Pairs.h).
//
// A run goes through these stages, in this order (Loop::process):
//   stepsUpToRead   glides, input terms, LFO phase, input envelope and modulation,
//                   sample by sample (at rest: the input terms a group at a time)
//   delays          the channel delays of a sine run, a group at a time
//   reads           the plain read of the main lines, a group at a time
//   shapeByMachine  the machine's own work on the run's taps (shapeTile, readSecond
//                   or openStage)
//   feedbackPass    feedback mix, tone filter, saturation, feedback gain and input,
//                   the write limiter's follower (and the wet limiter's): the
//                   serial chains interleaved sample by sample, see below
//   closeRun        the pass's state back; then the next run's stepsUpToRead
//   limitAndWrite   limit and soft clip, the write into the lines
//   width           the outputs to the width, into wetL / wetR
//
// The serial steps hold both channels in one Vec4. What each lane holds:
//   vector          lane 0        lane 1        lane 2              lane 3
//   tLp, tHp        tone left     tone right    tone left again     tone right again
//     (second line) tone left     tone right    line B's, left      line B's, right
//   lev             write limiter write limiter wet limiter (when   input envelope (late
//                   left          right         the pass runs it)   envelope), else as 2
//   levB            line B's limiter, left and right, repeated in lanes 2 and 3
// (a second line's tone filter takes its two stages the other way round: in
// lanes 2 and 3 tLp holds its high-pass and tHp its low-pass).
//
// Scheduling tricks, each kept for its figure (ns per frame at block 512,
// in-process, when it went in, when a machine cost 19 to 25; 5 % of that or
// more is worth its place):
//   - the steps up to the read in two passes at rest: 0.5 to 2 (plainUpToRead)
//   - the late input envelope in the feedback pass: 1.5 to 3, and in the write
//     limiter's spare lane 3: 0.7 to 1.2
//   - the wet limiter's follower in lane 2 of the write limiter's: 1.5
//   - the tone filter two groups ahead of the followers: 5 (one group) + 1
//     (the second), and the saturation in the middle of the next group's steps: 1
//   - FILTER's filter as a stage inside the pass: 2.5; DUAL's line B inside it: 2.8
//   - DIGITAL's wander for the next run during this run's pass: 1 (of 18.4)
//   - the next run's steps up to the read right after the pass: 0.5 when it went
//     in, under the rule of 5 %; kept, as taking it out was measured again at up
//     to 4 % in the AVX2 build (FILTER, LO-FI) and 6 % in the baseline build (DTAPE)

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
        constexpr bool modulation = requires (M& m, EngineCore& e, const V& v) { m.template modulation<Vec4> (e, v); };
        constexpr bool offset = requires (M& m, EngineCore& e, const V& v, Wander& w) { m.modulationOffset (e, v, w); };
        constexpr bool shapeTile = requires (M& m, EngineCore& e, const V& v, Tile& t) { m.template shapeTile<Vec4> (e, v, t, 1); };
        constexpr bool stage = requires (M& m, EngineCore& e, const V& v, Tile& t) { m.template openStage<Vec4> (e, v, t, 1); };
        constexpr bool second = requires (M& m, EngineCore& e, const V& v, Tile& t) {
            m.template readSecond<Vec4> (e, v, t, 1);
            m.writeSecond (1);
            m.secondInputShare (v);
            m.second.run;
        };
        static_assert (h.modulation == modulation, "modulation(): kHooks and the machine disagree");
        static_assert (h.modulationOffset == offset, "modulationOffset(): kHooks and the machine disagree");
        static_assert (h.shapeTile == shapeTile, "shapeTile(): kHooks and the machine disagree");
        static_assert (h.stage == stage, "openStage(): kHooks and the machine disagree");
        static_assert (h.secondLine == second, "readSecond(): kHooks and the machine disagree");
        static_assert ((int) h.shapeTile + (int) h.stage + (int) h.secondLine <= 1, "shapeTile(), stages and a second line exclude each other");
        static_assert (! (h.modulationOffset && h.modulation), "modulationOffset() comes in place of modulation()");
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

    template <class M, bool kStaged = M::kHooks.stage>
    struct StageOf
    {
        using Type = NoStage;
    };

    template <class M>
    struct StageOf<M, true>
    {
        using Type = typename M::Stage;
    };

    // A machine whose envelope() is the default one (an input multiplier of 1):
    // at rest, its steps up to the read go in two
    // passes, the input terms a vector at a time, then the serial chains alone.
    // (&M::envelope names a function only where the machine defines its own.)
    template <class M>
    constexpr bool plainInput = ! requires { &M::envelope; } && M::kStepsInTwoPasses;

    // The loop works the modulation out for a whole run, a group at a time, for
    // machines whose modulation is the sine, or the sine scaled (sineScale) plus a
    // per-sample offset (modulationOffset).
    template <class M>
    constexpr bool sineRun = ! M::kHooks.modulation;

    // The second line's quad in the feedback pass: its values on their way in,
    // the follower's input (a non-finite value dropped), and whether all were finite.
    struct SecondQuad
    {
        Vec4 xl {}, xr {};
        Mask4 okL {}, okR {};
        bool finite = true;
    };

    // A group of the feedback pass: its two quads (one for a staged machine in
    // the baseline build).
    struct Group
    {
        Vec4 l0 {}, r0 {}, l1 {}, r1 {};
        bool finite = true;
    };

    // One sub-block of machine M, its vector passes on W. The run state: what
    // the stages share, in locals of the inlined loop.
    template <class M, class W>
    struct Loop
    {
        using L = Lanes<W>;
        using Values = typename M::Values;
        using Stage = typename StageOf<M>::Type;
        static constexpr int kW = L::count;
        // The feedback pass's group: two quads in both builds (two vectors W in the
        // baseline build), so that its pipeline runs as far ahead in each, 0.3 to
        // 1.5 ns per frame less in the baseline build; a group W for a staged
        // machine, whose stage runs better close behind the tone filter there
        // (FILTER: 1 to 2 ns per frame less in the baseline build).
        static constexpr int kG = M::kHooks.stage ? kW : 8;
        static constexpr Hooks hooks = M::kHooks;
        static constexpr bool second = hooks.secondLine;
        // The input envelope: before the read, or in the feedback pass from t.level,
        // in lane 3 of the write limiter's follower (see MachineBase::kEnvelopeBeforeRead).
        static constexpr bool lateEnvelope = ! M::template kEnvelopeBeforeRead<kW>;
        static constexpr Mask4 upperLanes = { 0, 0, -1, -1 };
        // Lanes the write limiter's follower keeps without the wet limiter's step.
        static constexpr Mask4 keepWet = lateEnvelope ? Mask4 { 0, 0, -1, 0 } : upperLanes;
        CV_VEC4_CONSTANT (zero, 0.0f);
        CV_LANES_CONSTANT (W, limitLevel, 0.6f);

        EngineCore& e;
        M& m;
        Tile& t;
        const Values mv;
        const BlockValues b;
        const SubBlock s;
        EngineCore::Chan& cl;
        EngineCore::Chan& cr;
        float* const lineL;
        float* const lineR;
        const std::int32_t size;
        const float* const inL;
        const float* const inR;
        float* const wetL;
        float* const wetR;
        const int n;

        // The glides (double, see EngineCore). One whose next step leaves it where
        // it is has stopped for good (the target is fixed for the sub-block).
        double glide;
        double gateD;
        const double target;
        const double gateTarget;
        const bool glideMoves;
        const bool gateMoves;
        const int maxRun;      // longest run the nearest read allows
        float env;             // the input envelope, stepped before the read
        float phase;           // the LFO phase
        Wander wander;         // for modulationOffset(): in a register from one sample to the next

        // The tone filter (lanes: see the table above) and its coefficients.
        Vec4 tLp, tHp, cLp, cHp;
        Vec4 levB {}, attB {}, relB {}; // the second line's follower
        // The wet guard and limiter, when the loop runs it: its level in a local
        // for the whole call (or in lane 2 of lev while the feedback pass runs).
        Env* const wetLimiter;
        const bool wetInPass;
        Env wet;
        bool wetFault = false;
        Vec4 lev;
        const Vec4 att, rel;

        const bool shapeLoop;
        const bool saturate;
        const W own, cross, dryShare, gritShare, drive, fb;

        // The current run's wander ahead (modulationOffset): how many of the next
        // run's offsets go into t.mod during this run's pass, and how many are in.
        int modsLen = 0, modsDone = 0;

        [[gnu::always_inline]] Loop (EngineCore& ec, M& mc, Tile& tile, const float* l, const float* r, float* wl, float* wr, int count) noexcept
            : e (ec), m (mc), t (tile), mv (mc.values (ec)), b (ec.bv), s (ec.sb), cl (ec.ch[0]), cr (ec.ch[1]),
              lineL (cl.line.data()), lineR (cr.line.data()), size (cl.lineSize), inL (l), inR (r), wetL (wl), wetR (wr), n (count),
              glide (ec.delayGlide), gateD (ec.gateGlide), target (s.D), gateTarget (b.inTarget),
              glideMoves (glide + (target - glide) * s.cGlide != glide), gateMoves (gateD + (gateTarget - gateD) * s.cGate != gateD),
              maxRun (longestRun (ec, mc, mv)), env (ec.inEnv), phase (ec.lfoPhase), wander (ec.wander),
              tLp (bothPairs (cl.toneLp, cr.toneLp)), tHp (bothPairs (cl.toneHp, cr.toneHp)), cLp (splat (s.cLp)), cHp (splat (s.cHp)),
              wetLimiter (ec.wetLimit), wetInPass (wetLimiter != nullptr), wet (wetLimiter != nullptr ? *wetLimiter : Env {}),
              lev { cl.lim.level, cr.lim.level, wet.level, lateEnvelope ? ec.inEnv : wet.level },
              att { cl.lim.att, cr.lim.att, wet.att, lateEnvelope ? s.cAtt : wet.att },
              rel { cl.lim.rel, cr.lim.rel, wet.rel, lateEnvelope ? s.cRel : wet.rel },
              shapeLoop (! b.infinite), saturate (shapeLoop && b.grit > 0.001f),
              own (L::all (1.0f - b.pp)), cross (L::all (b.pp)), dryShare (L::all (1.0f - b.grit)),
              gritShare (L::all (b.grit / M::kDrive)), drive (L::all (M::kDrive)), fb (L::all (b.fb))
        {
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
        }

        // ---- The whole sub-block ----------------------------------------------

        [[gnu::always_inline]] void process() noexcept
        {
            // The steps set linePos for their hooks: the run's first slot is kept apart.
            std::int32_t runStart = cl.linePos;
            for (int i0 = 0, len = stepsUpToRead (0, runStart, 0), nextLen = 0; i0 < n; i0 += len, len = nextLen)
            {
                const std::int32_t w0 = runStart;
                delays (len);
                reads (w0, len);
                cl.linePos = w0;
                cr.linePos = w0;
                Stage st = shapeByMachine (len);
                feedbackPass (st, i0, len);
                closeRun (st, len);
                // The next run's steps up to the read.
                if (i0 + len < n)
                {
                    modsAhead (modsLen);
                    nextLen = stepsUpToRead (i0 + len, w0 + len >= size ? w0 + len - size : w0 + len, modsLen);
                }
                runStart = limitAndWrite (i0, w0, len);
                width (i0, len);
            }
            finish();
        }

        // ---- Steps up to the read -------------------------------------------

        // The modulation of sample j, after e.lfoPhase moved on: for a sine run its
        // offset (modsReady: how many of the run's offsets are in t.mod already),
        // else the channel delays.
        [[gnu::always_inline]] void modulationStep (int j, float delay, int modsReady) noexcept
        {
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
                    mod = m.template modulation<W> (e, mv);
                else
                    mod = sineModulation (e);
                const Vec4 d = delay + s.depthS * mod;
                t.dL[j] = d[0];
                t.dR[j] = d[1];
            }
        }

        // Up to the read, sample by sample, in the order of one sample after another
        // (the run from sample i0, its first slot w0); compiled apart for glides at
        // rest (the usual case), which skip their steps.
        template <bool kAtRest>
        [[gnu::always_inline]] void upToRead (int i0, std::int32_t w0, int len, int modsReady) noexcept
        {
            std::int32_t pos = w0;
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
                modulationStep (j, delay, modsReady);

                const float g = gate * mult;
                const float gR = xR * g;
                t.inL[j] = xL * g + b.pp * gR;
                t.inR[j] = (1.0f - b.pp) * gR;
                if constexpr (hooks.shapeTile || hooks.stage || hooks.secondLine || sineRun<M>)
                {
                    t.delay[j] = delay;
                    t.phase[j] = phase;
                }
                pos = pos + 1 == size ? 0 : pos + 1;
            }
        }

        // At rest, for a plain input: the same steps in two passes, the input terms a
        // group at a time, then the serial chains. Hooks see e.lfoPhase per sample,
        // the rest of e after the run's steps. In the baseline build each group's
        // serial steps follow its input terms, the phase's chain beside the next
        // group's (REVERSE: 0.5 to 0.7 ns per frame less at block 512, of 18.2).
        [[gnu::always_inline]] void plainUpToRead (int i0, int len, int modsReady) noexcept
        {
            const float delay = (float) glide;
            const float gate = (float) gateD;
            const W g = L::all (gate);
            const W pp = L::all (b.pp);
            const W ppRest = L::all (1.0f - b.pp);
            const W halfSum = L::all (0.5f);
            const W delays = L::all (delay);
            const auto serialStep = [&] (int k) [[gnu::always_inline]] {
                if constexpr (! lateEnvelope)
                {
                    const float level = t.level[k];
                    env += (level - env) * (level > env ? s.cAtt : s.cRel);
                }
                phase += s.lfoInc;
                phase = phase >= 1.0f ? phase - 1.0f : phase;
                e.lfoPhase = phase;
                t.phase[k] = phase;
                modulationStep (k, delay, modsReady);
            };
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
                if constexpr (kW == 4)
                    for (int k = j; k < j + kW; ++k)
                        serialStep (k);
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
            for (j = kW == 4 ? len / kW * kW : 0; j < len; ++j)
                serialStep (j);
            e.delaySm = delay;
            if constexpr (! lateEnvelope)
                e.inEnv = env;
        }

        // The steps up to the read of the run from sample i0 (its first slot w0);
        // returns the run's length. They touch none of what the run before uses
        // after its feedback pass, so they go right after that pass, beside its last
        // serial steps.
        [[gnu::always_inline]] int stepsUpToRead (int i0, std::int32_t w0, int modsReady) noexcept
        {
            const int len = std::min (std::min (maxRun, n - i0), m.runLimit (e, mv));
            if (glideMoves || gateMoves)
                upToRead<false> (i0, w0, len, modsReady);
            else if constexpr (plainInput<M>)
                plainUpToRead (i0, len, modsReady);
            else
                upToRead<true> (i0, w0, len, modsReady);
            if constexpr (hooks.modulationOffset)
                e.wander = wander;
            return len;
        }

        // ---- Delays, reads and the machine's shaping -------------------------

        // Channel delays of a sine run: delay + depthS x (1 + scale x sin(2 pi
        // phase)) + offset, the right channel's phase a quarter turn x SPREAD width
        // ahead and its offset the other way.
        [[gnu::always_inline]] void delays (int len) noexcept
        {
            if constexpr (sineRun<M>)
            {
                CV_LANES_CONSTANT (W, one, 1.0f);
                const W lead = L::all (0.25f * b.w);
                const W depthS = L::all (s.depthS);
                const W scale = L::all (m.sineScale (mv));
                // Eight samples a step (two vectors W in the baseline build), so
                // that the sines' long chains are in flight four at a time.
                constexpr int kParts = 8 / kW;
                for (int j = 0; j < len; j += 8)
                {
                    W sl[kParts], sr[kParts];
                    for (int k = 0; k < kParts; ++k)
                    {
                        const W ph = loadLanes<W> (t.phase + j + k * kW);
                        sl[k] = sinTurnsLanes (ph);
                        sr[k] = sinTurnsLanes (ph + lead);
                    }
                    for (int k = 0; k < kParts; ++k)
                    {
                        const int at = j + k * kW;
                        const W delay = loadLanes<W> (t.delay + at);
                        W ml = one + scale * sl[k];
                        W mr = one + scale * sr[k];
                        if constexpr (hooks.modulationOffset)
                        {
                            const W offset = loadLanes<W> (t.mod + at);
                            ml = ml + offset;
                            mr = mr + -offset;
                        }
                        storeLanes (t.dL + at, delay + depthS * ml);
                        storeLanes (t.dR + at, delay + depthS * mr);
                    }
                }
            }
        }

        // The plain read has no side effects: the whole run at once (the vectors may
        // run past len; those lanes are never used).
        [[gnu::always_inline]] void reads (std::int32_t w0, int len) noexcept
        {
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

        // The machine's own work on the run's taps; a staged machine's serial chain
        // runs in the feedback pass, from the stage returned. The outputs are final
        // after it (a staged machine's a quad at a time in the pass), and go to the
        // width here when the wet limiter runs in the pass.
        [[gnu::always_inline]] Stage shapeByMachine (int len) noexcept
        {
            if constexpr (second)
                m.template readSecond<W> (e, mv, t, len);
            else if constexpr (hooks.shapeTile)
                m.template shapeTile<W> (e, mv, t, len);
            Stage st = [&] {
                if constexpr (hooks.stage)
                    return m.template openStage<W> (e, mv, t, len);
                else
                    return NoStage {};
            }();
            if (wetInPass && ! hooks.stage)
                widthInTile (len);
            return st;
        }

        // ---- Width ------------------------------------------------------------

        // The outputs of the run to the width, in place: the vector of samples at j
        // (half: 0.5 in every lane of the vector type).
        template <class V>
        [[gnu::always_inline]] void widthLanes (V half, int j) noexcept
        {
            const V ol = loadLanes<V> (t.outL + j);
            const V orr = loadLanes<V> (t.outR + j);
            const V mid = half * (ol + orr);
            const V side = half * (ol - orr) * b.w;
            storeLanes (t.outL + j, mid + side);
            storeLanes (t.outR + j, mid - side);
        }

        [[gnu::always_inline]] void widthInTile (int count) noexcept
        {
            for (int j = 0; j < count; j += kW)
                widthLanes (L::all (0.5f), j);
        }

        // One quad's stage after its steps (the outputs to the width as they become final).
        [[gnu::always_inline]] void storeStage (Stage& st, int at, int len) noexcept
        {
            st.store (t, at, std::min (4, len - at));
            if (wetInPass)
                widthLanes (splat (0.5f), at);
        }

        // Width (and the wet limiter, when the loop runs it, did it in the pass):
        // the run's outputs into wetL / wetR.
        [[gnu::always_inline]] void width (int i0, int len) noexcept
        {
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

        // ---- The feedback pass: its steps -------------------------------------

        // The tone filter of sample k of a quad (first-order low-pass, then
        // high-pass). With a second line, bl/br are its four samples: lanes 2 and 3
        // step its tone filter, the second stage on what the first leaves.
        [[gnu::always_inline]] void toneStep (Vec4 l, Vec4 r, int k, Vec4 (&o)[4], Vec4 bl, Vec4 br) noexcept
        {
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
        }

        // The write limiter's follower; a non-finite value is dropped and clears it.
        // With kWet, lane 2 follows the wet peak in the same step; without, it keeps
        // its level. Lane 3 follows the input level (late envelope) or does as lane
        // 2. upper: (peak, level) of samples 0 and 1, then of 2 and 3 (the peaks
        // twice without the late envelope).
        template <bool kWet>
        [[gnu::always_inline]] void limitStep (Vec4 l, Vec4 r, int k, bool finite, Vec4 upper01, Vec4 upper23, Vec4 (&o)[4], Vec4 (&lv)[4]) noexcept
        {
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
        }

        // The second line's quad at `at`, for its follower.
        [[gnu::always_inline]] SecondQuad loadSecond (int at) noexcept
        {
            SecondQuad q;
            const Vec4 vl = load4 (m.second.run.vL + at), vr = load4 (m.second.run.vR + at);
            q.okL = finiteLanes (vl);
            q.okR = finiteLanes (vr);
            q.xl = select (q.okL, vl, zero);
            q.xr = select (q.okR, vr, zero);
            q.finite = laneBits (q.okL & q.okR) == 15u;
            return q;
        }

        // The second line's follower; a non-finite value clears it.
        [[gnu::always_inline]] void followSecond (const SecondQuad& q, int k, Vec4 (&lv)[4]) noexcept
        {
            const Vec4 a = abs4 (samplePair (q.xl, q.xr, k));
            levB += (a - levB) * select (a > levB, attB, relB);
            if (! q.finite)
                levB = select ((Mask4) samplePair ((Vec4) q.okL, (Vec4) q.okR, k), levB, zero);
            lv[k] = levB;
        }

        // The toned lanes 2 and 3 of four steps as four left and four right values.
        [[gnu::always_inline]] void storeSecondTone (const Vec4 (&o)[4], int at) noexcept
        {
            const Vec4 a = __builtin_shufflevector (o[0], o[1], 2, 3, 6, 7);
            const Vec4 c = __builtin_shufflevector (o[2], o[3], 2, 3, 6, 7);
            store4 (m.second.run.bL + at, __builtin_shufflevector (a, c, 0, 2, 4, 6));
            store4 (m.second.run.bR + at, __builtin_shufflevector (a, c, 1, 3, 5, 7));
        }

        // What enters the second line, a group at j: its feedback (no saturation)
        // and input.
        [[gnu::always_inline]] void shapeSecond (int j) noexcept
        {
            if constexpr (second)
            {
                SecondLine::Run& rb = m.second.run;
                const W fbB = L::all (b.fb);
                const W q = L::all (m.secondInputShare (mv));
                const W rest = L::all (1.0f - m.secondInputShare (mv));
                for (int k = j; k < j + kG; k += kW)
                {
                    storeLanes (rb.vL + k, softClipLanes (fbB * loadLanes<W> (rb.bL + k)) + q * loadLanes<W> (t.inL + k) + rest * loadLanes<W> (t.yL + k));
                    storeLanes (rb.vR + k, softClipLanes (fbB * loadLanes<W> (rb.bR + k)) + q * loadLanes<W> (t.inR + k) + rest * loadLanes<W> (t.yR + k));
                }
            }
        }

        // Saturation, feedback gain and input of a toned group (quads l0/r0, l1/r1)
        // at j. Returns whether every lane is finite (the usual case: the follower
        // then needs no guard).
        [[gnu::always_inline]] bool shapeGroup (Vec4& l0, Vec4& r0, Vec4& l1, Vec4& r1, int j) noexcept
        {
            if constexpr (kW == 4 && kG == 4)
                return shapeVector (l0, r0, j);
            else if constexpr (kW == 4)
                return shapeVector (l0, r0, j) & shapeVector (l1, r1, j + 4);
            else
            {
                W l = joinQuads<W> (l0, l1);
                W r = joinQuads<W> (r0, r1);
                const bool finite = shapeVector (l, r, j);
                splitQuads (l, l0, l1);
                splitQuads (r, r0, r1);
                return finite;
            }
        }

        [[gnu::always_inline]] bool shapeVector (W& l, W& r, int j) noexcept
        {
            // v + (tanh(drive v) / drive - v) grit, regrouped to shorten the chain.
            if (saturate)
            {
                l = l * dryShare + gritShare * fastTanhLanes (drive * l);
                r = r * dryShare + gritShare * fastTanhLanes (drive * r);
            }
            l = softClipLanes (fb * l) + loadLanes<W> (t.inL + j);
            r = softClipLanes (fb * r) + loadLanes<W> (t.inR + j);
            return L::every (((l - l) == L::all (0.0f)) & ((r - r) == L::all (0.0f)));
        }

        // ---- The feedback pass: one quad --------------------------------------

        // What one quad of the pipeline works on: the followers on l/r (samples at
        // .. at + 3) beside the tone filter on nl/nr (toneLeft samples of the group
        // two on) and the machine's stage on the tone filter's quad.
        struct Quad
        {
            Vec4 l, r;
            int at;
            bool finite;
            int toneLeft, limitLeft;
            int stageAt;
            bool staged;
            Vec4 nbl {}, nbr {};   // the second line's samples on the tone filter's quad
            SecondQuad qB;         // and this quad's follower input
            Vec4 upper01, upper23; // lanes 2 and 3 of the followers' inputs, two samples to a vector
        };

        // The quad's steps, sample by sample: count of them, or (kFull) four with
        // every chain's samples all there.
        template <bool kFull, bool kTone, bool kWet>
        [[gnu::always_inline]] void quadSteps (Quad& q, Stage& st, Vec4& nl, Vec4& nr, int count, Vec4 (&to)[4], Vec4 (&o)[4], Vec4 (&lv)[4], Vec4 (&lvB)[4]) noexcept
        {
            for (int k = 0; k < count; ++k)
            {
                if constexpr (kFull && kTone)
                    toneStep (nl, nr, k, to, q.nbl, q.nbr);
                else if (kTone && k < q.toneLeft)
                    toneStep (nl, nr, k, to, q.nbl, q.nbr);
                if (q.staged)
                    st.step (k);
                if (kFull || k < q.limitLeft)
                {
                    if constexpr (second)
                        followSecond (q.qB, k, lvB);
                    limitStep<kWet> (q.l, q.r, k, q.finite, q.upper01, q.upper23, o, lv);
                }
            }
        }

        // The wet limiter of the quad's outputs wl/wr, from the levels of its steps:
        // with every value finite (wetFast), above 0.708 a sample is scaled back to
        // it; else pair by pair, with the guard.
        [[gnu::always_inline]] void limitWetQuad (const Quad& q, bool wetFast, const Vec4 (&lv)[4], float* wl, float* wr) noexcept
        {
            if (wetFast)
            {
                // The wet level after each sample (lane 2 of each step).
                const Vec4 w01 = __builtin_shufflevector (lv[0], lv[1], 2, 6, 2, 6);
                const Vec4 w23 = __builtin_shufflevector (lv[2], lv[3], 2, 6, 2, 6);
                const Vec4 levels = __builtin_shufflevector (w01, w23, 0, 1, 4, 5);
                if (anyLane (levels > splat (0.708f)))
                    for (int k = 0; k < std::min (4, q.limitLeft); ++k)
                        if (levels[k] > 0.708f)
                        {
                            const float g = 0.708f / levels[k];
                            wl[k] *= g;
                            wr[k] *= g;
                        }
            }
            else if (wetInPass && q.limitLeft > 0)
            {
                wet.level = lev[2];
                wetFault |= guardWetPairs (wet, wl, wr, std::min (4, q.limitLeft));
                lev[2] = wet.level;
                if constexpr (! lateEnvelope)
                    lev[3] = wet.level;
            }
        }

        // One quad of the pipeline (see Quad).
        [[gnu::always_inline]] void pipeQuad (Stage& st, Vec4 l, Vec4 r, int at, bool finite, Vec4& nl, Vec4& nr, int toneLeft, int len) noexcept
        {
            Quad q { l, r, at, finite, toneLeft, len - at, at + 2 * kG, false, {}, {}, {}, {}, {} };
            q.staged = hooks.stage && q.stageAt < len;
            if (q.staged)
                st.load (t, q.stageAt, std::min (4, len - q.stageAt));
            Vec4 to[4] {}, o[4] {}, lv[4] {};
            [[maybe_unused]] Vec4 lvB[4] {};
            if constexpr (second)
            {
                if (toneLeft > 0)
                {
                    q.nbl = load4 (m.second.run.bL + at + 2 * kG);
                    q.nbr = load4 (m.second.run.bR + at + 2 * kG);
                }
                if (q.limitLeft > 0)
                    q.qB = loadSecond (at);
            }
            float* const wl = t.outL + at;
            float* const wr = t.outR + at;
            Vec4 peak {};
            bool wetFast = false;
            if (wetInPass && q.limitLeft > 0)
            {
                const Vec4 ol = load4 (wl), orr = load4 (wr);
                const Vec4 al = abs4 (ol), ar = abs4 (orr);
                peak = select (al < ar, ar, al);
                wetFast = laneBits (finiteLanes (ol) & finiteLanes (orr)) == 15u;
            }
            const Vec4 level = lateEnvelope && q.limitLeft > 0 ? load4 (t.level + at) : peak;
            q.upper01 = __builtin_shufflevector (peak, level, 0, 4, 1, 5);
            q.upper23 = __builtin_shufflevector (peak, level, 2, 6, 3, 7);

            const bool tone = toneLeft > 0;
            if (q.limitLeft >= 4 && (toneLeft >= 4 || ! tone))
            {
                if (tone)
                    wetFast ? quadSteps<true, true, true> (q, st, nl, nr, 4, to, o, lv, lvB) : quadSteps<true, true, false> (q, st, nl, nr, 4, to, o, lv, lvB);
                else
                    wetFast ? quadSteps<true, false, true> (q, st, nl, nr, 4, to, o, lv, lvB) : quadSteps<true, false, false> (q, st, nl, nr, 4, to, o, lv, lvB);
            }
            else if (wetFast)
                quadSteps<false, true, true> (q, st, nl, nr, 4, to, o, lv, lvB);
            else
                quadSteps<false, true, false> (q, st, nl, nr, 4, to, o, lv, lvB);
            if (tone)
            {
                pairsToLeftRight (to, nl, nr);
                if constexpr (second)
                    storeSecondTone (to, at + 2 * kG);
            }
            if constexpr (second)
                if (q.limitLeft > 0)
                    storePairs (m.second.run.levL + at, m.second.run.levR + at, lvB);
            if (q.staged)
                storeStage (st, q.stageAt, len);
            storePairs (t.vL + at, t.vR + at, o);
            storePairs (t.levL + at, t.levR + at, lv);
            limitWetQuad (q, wetFast, lv, wl, wr);
        }

        // ---- The feedback pass: the run ---------------------------------------

        [[gnu::always_inline]] Group loadGroup (int j, int len) noexcept
        {
            Group g;
            if (j < len)
            {
                g.l0 = load4 (t.vL + j);
                g.r0 = load4 (t.vR + j);
                if constexpr (kG == 8)
                {
                    g.l1 = load4 (t.vL + j + 4);
                    g.r1 = load4 (t.vR + j + 4);
                }
            }
            return g;
        }

        // The tone filter (when the loop shapes) and the stage of one quad, alone:
        // the pipeline's first two groups.
        [[gnu::always_inline]] void quadAlone (Stage& st, Vec4& l, Vec4& r, int at, int len) noexcept
        {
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
                bl = load4 (m.second.run.bL + at);
                br = load4 (m.second.run.bR + at);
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
                storeStage (st, at, len);
        }

        [[gnu::always_inline]] void groupAlone (Stage& st, Group& g, int j, int len) noexcept
        {
            quadAlone (st, g.l0, g.r0, j, len);
            if constexpr (kG == 8)
                quadAlone (st, g.l1, g.r1, j + 4, len);
        }

        // The random wander of the next run beside this run's serial steps, a group
        // at a time (it depends on nothing the run does, and t.mod is free once the
        // run's delays are worked out): into t.mod, up to modsLen samples.
        [[gnu::always_inline]] void modsAhead (int upTo) noexcept
        {
            if constexpr (hooks.modulationOffset)
                for (; modsDone < upTo; ++modsDone)
                    t.mod[modsDone] = m.modulationOffset (e, mv, wander);
        }

        // A group's saturation, feedback and input, and the second line's.
        [[gnu::always_inline]] void shapeAt (Group& g, int j, int len) noexcept
        {
            if (j < len)
            {
                g.finite = shapeGroup (g.l0, g.r0, g.l1, g.r1, j);
                if constexpr (second)
                    shapeSecond (j);
            }
        }

        // Feedback: own repeat and the other channel's by the ping-pong amount; then,
        // group by group, the tone filter, saturation, feedback gain and soft clip,
        // the input, and the followers. The serial chains are interleaved sample by
        // sample: the tone filter of the group two on beside this group's followers,
        // and the next group's saturation (its long chain, the tanh's division) in
        // the middle of this group's steps. Each chain still takes its samples in
        // order, with the same arithmetic.
        [[gnu::always_inline]] void feedbackPass (Stage& st, int i0, int len) noexcept
        {
            for (int j = 0; j < len; j += kW)
            {
                const W yl = loadLanes<W> (t.yL + j);
                const W yr = loadLanes<W> (t.yR + j);
                storeLanes (t.vL + j, own * yl + cross * yr);
                storeLanes (t.vR + j, own * yr + cross * yl);
            }
            modsLen = 0;
            modsDone = 0;
            if constexpr (hooks.modulationOffset)
                if (i0 + len < n)
                    modsLen = std::min (std::min (maxRun, n - i0 - len), m.runLimit (e, mv));

            Group cur = loadGroup (0, len);
            Group after = loadGroup (kG, len);
            if (shapeLoop || hooks.stage)
            {
                groupAlone (st, cur, 0, len);
                groupAlone (st, after, kG, len);
            }
            shapeAt (cur, 0, len);
            for (int j = 0; j < len; j += kG)
            {
                const int jt = j + 2 * kG; // the group toned in these steps
                Group toned = loadGroup (jt, len);
                const int toneLeft = jt < len && shapeLoop ? len - jt : 0;
                pipeQuad (st, cur.l0, cur.r0, j, cur.finite, toned.l0, toned.r0, toneLeft, len);
                shapeAt (after, j + kG, len);
                modsAhead (std::min (j + kG, modsLen));
                if constexpr (kG == 8)
                    pipeQuad (st, cur.l1, cur.r1, j + 4, cur.finite, toned.l1, toned.r1, toneLeft - 4, len);
                cur = after;
                after = toned;
            }
        }

        // The pass's state out of its lanes, and the machine's stage closed.
        [[gnu::always_inline]] void closeRun (Stage& st, int len) noexcept
        {
            if (wetInPass)
                wet.level = lev[2];
            if constexpr (hooks.stage)
                m.closeStage (st, e, mv, t, len);
            if constexpr (lateEnvelope)
                e.inEnv = lev[3];
        }

        // ---- Limit and write ----------------------------------------------------

        // Above 0.6 the value is scaled back to 0.6 of the followed level; then the
        // last soft clip, in place. kDrop: a non-finite value is dropped first (the
        // second line's values still hold theirs).
        template <bool kDrop>
        [[gnu::always_inline]] void limitRun (float* vL, float* vR, const float* levL, const float* levR, int len) noexcept
        {
            const W none = L::all (0.0f);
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
        }

        // The run's limit and write; returns the slot after the run.
        [[gnu::always_inline]] std::int32_t limitAndWrite (int i0, std::int32_t w0, int len) noexcept
        {
            limitRun<false> (t.vL, t.vR, t.levL, t.levR, len);
            if constexpr (second)
            {
                SecondLine::Run& rb = m.second.run;
                limitRun<true> (rb.vL, rb.vR, rb.levL, rb.levR, len);
                m.writeSecond (len);
            }
            // A machine being left during a switch keeps the values it meant for
            // the lines (see EngineCore::lineValues).
            if (e.lineValues[0] == nullptr) [[likely]]
            {
                writeRun (lineL, size, w0, t.vL, len);
                writeRun (lineR, size, w0, t.vR, len);
            }
            else
            {
                std::memcpy (e.lineValues[0] + i0, t.vL, sizeof (float) * (size_t) len);
                std::memcpy (e.lineValues[1] + i0, t.vR, sizeof (float) * (size_t) len);
            }
            const std::int32_t end = w0 + len >= size ? w0 + len - size : w0 + len;
            cl.linePos = end;
            cr.linePos = end;
            return end;
        }

        // ---- After the sub-block ------------------------------------------------

        [[gnu::always_inline]] void finish() noexcept
        {
            if (wetLimiter != nullptr)
            {
                wetLimiter->level = wet.level;
                e.wetFault = e.wetFault || wetFault;
            }
            storeLoopState (e, glide, gateD, tLp, tHp, lev);
            if constexpr (second)
                for (int c = 0; c < 2; ++c)
                {
                    m.second.hp[c] = tLp[2 + c];
                    m.second.lp[c] = tHp[2 + c];
                    m.second.lim[c].level = levB[c];
                }
        }
    };

    template <class M, class W>
    [[gnu::always_inline]] inline void run (EngineCore& e, M& m, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept
    {
        Tile t {}; // zeros: the vector passes may look past the run into its padding
        Loop<M, W> loop (e, m, t, inL, inR, wetL, wetR, n);
        loop.process();
    }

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
