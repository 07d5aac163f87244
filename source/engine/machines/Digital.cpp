/*
 * Instantiates the engine loop for Digital, so other sources can link to it.
 */
#include "engine/machines/Digital.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Digital> (cv::EngineCore&, cv::Digital&, const float*, const float*, float*, float*, int) noexcept;
