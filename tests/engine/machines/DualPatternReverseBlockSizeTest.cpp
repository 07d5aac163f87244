// DUAL, PATTERN and REVERSE keep all their state per sample, so the host's
// block size changes nothing: the output is the same sample for sample.

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
TEST (TimeMachinesBlockSize, SameOutputAtAnyBlockSize)
{
    struct Case
    {
        int machine;
        float p1, p2;
    };
    const Case cases[] = {
        { cv::indexOf<cv::Dual>, 1.0f, 0.0f }, { cv::indexOf<cv::Dual>, 0.125f, 0.6f },
        { cv::indexOf<cv::Pattern>, 5.0f / 7.0f, 1.0f }, { cv::indexOf<cv::Pattern>, 1.0f, 0.3f },
        { cv::indexOf<cv::Reverse>, 0.0f, 0.5f }, { cv::indexOf<cv::Reverse>, 0.7f, 0.0f },
    };
    // A noise burst with modulation, feedback, saturation and ping-pong on.
    const size_t n = 48000;
    const Stereo in = lcgNoise (n, 0.4f, 0, 9600, 777u, -0.5f);
    for (const auto& c : cases)
    {
        cv::EngineParams p;
        p.machine = c.machine;
        p.delayMs = 130.0f;
        p.repeats = 0.8f;
        p.depth = 0.6f;
        p.spread = 0.8f;
        p.p1 = c.p1;
        p.p2 = c.p2;
        // The settings given once, before the first block.
        const auto reference = render (p, in, 48000.0, 512, Settings::whenChanged);
        for (int block : { 1, 7, 64 })
        {
            const auto out = render (p, in, 48000.0, block, Settings::whenChanged);
            for (size_t k = 0; k < n; ++k)
            {
                ASSERT_EQ (out.l[k], reference.l[k]) << "machine " << c.machine << " block " << block << " sample " << k;
                ASSERT_EQ (out.r[k], reference.r[k]) << "machine " << c.machine << " block " << block << " sample " << k;
            }
        }
    }
}
} // namespace
