#include "engine/machines/LoFi.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::LoFi> (const float*, const float*, float*, float*, int) noexcept;
