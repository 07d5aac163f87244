#include "engine/machines/Ice.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::Ice> (const float*, const float*, float*, float*, int) noexcept;
