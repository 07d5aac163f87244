/*
 * Compiles the shared run loop for the reversed-window machine, once, here.
 */
#include "engine/machines/Reverse.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Reverse> (cv::EngineCore&, cv::Reverse&, const float*, const float*, float*, float*, int) noexcept;
