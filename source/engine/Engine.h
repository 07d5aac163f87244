#pragma once

// Placeholder until the delay engine lands: the processor owns one of these.
namespace cv
{
// Peak follower: level plus its one-pole attack and release coefficients.
struct Env
{
    float level = 0.0f;
    float att = 0.0f;
    float rel = 0.0f;
};

struct Engine
{
    void reset() noexcept {}
};
} // namespace cv
