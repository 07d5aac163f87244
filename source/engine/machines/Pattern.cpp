#include "engine/machines/Pattern.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::Pattern> (const float*, const float*, float*, float*, int) noexcept;
