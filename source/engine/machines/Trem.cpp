/*
 * Compiles the shared run loop for the tremolo machine, once, here.
 */
#include "engine/machines/Trem.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Trem> (cv::EngineCore&, cv::Trem&, const float*, const float*, float*, float*, int) noexcept;
