#include "engine/machines/Swell.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Swell> (cv::EngineCore&, cv::Swell&, const float*, const float*, float*, float*, int) noexcept;
