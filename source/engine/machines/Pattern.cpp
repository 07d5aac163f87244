/*
 * Compiles the shared run loop for the tap-pattern machine, once, here.
 */
#include "engine/machines/Pattern.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Pattern> (cv::EngineCore&, cv::Pattern&, const float*, const float*, float*, float*, int) noexcept;
