#include "engine/machines/DBucket.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::DBucket> (const float*, const float*, float*, float*, int) noexcept;
