#include "engine/machines/Duck.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::Duck> (const float*, const float*, float*, float*, int) noexcept;
