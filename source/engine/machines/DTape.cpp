#include "engine/machines/DTape.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::DTape> (const float*, const float*, float*, float*, int) noexcept;
