#include "engine/machines/Swell.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::Swell> (const float*, const float*, float*, float*, int) noexcept;
