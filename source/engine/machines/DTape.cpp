/*
 * Instantiates the engine loop for DTape, so other sources can link to it.
 */
#include "engine/machines/DTape.h"

#include "engine/EngineLoop.h"

template void cv::runMachine<cv::DTape> (cv::EngineCore&, cv::DTape&, const float*, const float*, float*, float*, int) noexcept;
