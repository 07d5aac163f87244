/*
 * Emits the run loop specialised for LoFi, linkable from other units.
 */
#include "engine/machines/LoFi.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::LoFi> (cv::EngineCore&, cv::LoFi&, const float*, const float*, float*, float*, int) noexcept;
