#include "engine/machines/Dual.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::Dual> (const float*, const float*, float*, float*, int) noexcept;
