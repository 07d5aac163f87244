#include "engine/machines/Trem.h"

#include "engine/EngineLoop.h"

template void cv::Engine::runSub<cv::Trem> (const float*, const float*, float*, float*, int) noexcept;
