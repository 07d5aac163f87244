/*
 * Instantiates the loop for DBucket, so its code is generated here.
 */
#include "engine/machines/DBucket.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::DBucket> (cv::EngineCore&, cv::DBucket&, const float*, const float*, float*, float*, int) noexcept;
