#include "engine/machines/Duck.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Duck> (cv::EngineCore&, cv::Duck&, const float*, const float*, float*, float*, int) noexcept;
static_assert (! cv::loop::plainInput<cv::Duck>, "DUCK has its own envelope step: its steps stay one sample at a time");
