#include "engine/machines/Digital.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::Digital> (const float*, const float*, float*, float*, int) noexcept;
