/*
 * Instantiates the engine's run loop for Filter and its stage hooks.
 */
#include "engine/machines/Filter.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Filter> (cv::EngineCore&, cv::Filter&, const float*, const float*, float*, float*, int) noexcept;
