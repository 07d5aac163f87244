#include "engine/machines/Filter.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::Filter> (const float*, const float*, float*, float*, int) noexcept;
