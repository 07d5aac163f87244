// GCC splits the steps up to the read into two loops, the ducker's two chains and
// the LFO phase apart; kept together the phase's chain runs beside theirs: 0.8 to
// 1 ns per frame less in the baseline build (of 19.4 at block 512, 21.4 at 64),
// the AVX2 build the same. Before every include, so that all of the loop's
// inlined functions take the same options.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC optimize ("no-tree-loop-distribution")
#endif

#include "engine/machines/Duck.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Duck> (cv::EngineCore&, cv::Duck&, const float*, const float*, float*, float*, int) noexcept;
static_assert (! cv::loop::plainInput<cv::Duck>, "DUCK has its own envelope step: its steps stay one sample at a time");
