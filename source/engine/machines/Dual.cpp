/*
 * Instantiates the engine loop for Dual and checks its input path.
 */
#include "engine/machines/Dual.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Dual> (cv::EngineCore&, cv::Dual&, const float*, const float*, float*, float*, int) noexcept;
// A change to Dual that makes plainInput false stops the build here.
static_assert (cv::loop::plainInput<cv::Dual>, "DUAL takes its steps up to the read in two passes");
