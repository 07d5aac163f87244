#include "engine/machines/Dual.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Dual> (cv::EngineCore&, cv::Dual&, const float*, const float*, float*, float*, int) noexcept;
