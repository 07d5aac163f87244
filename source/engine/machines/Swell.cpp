/*
 * Compiles the run loop for Swell and stops the build if its input counts as plain.
 */
#include "engine/machines/Swell.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::Swell> (cv::EngineCore&, cv::Swell&, const float*, const float*, float*, float*, int) noexcept;
static_assert (! cv::loop::plainInput<cv::Swell>, "SWELL scales its input: its steps stay one sample at a time");
