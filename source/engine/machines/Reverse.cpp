#include "engine/machines/Reverse.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::Reverse> (const float*, const float*, float*, float*, int) noexcept;
