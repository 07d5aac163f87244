/*
 * Compiles the run loop for Ice; a program may hold only one such definition.
 */
#include "engine/machines/Ice.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Ice> (cv::EngineCore&, cv::Ice&, const float*, const float*, float*, float*, int) noexcept;
