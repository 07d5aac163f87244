#include "processor/CalvetraProcessor.h"

// Placeholder until impulse responses land: the repeats pass unchanged.
void CalvetraProcessor::prepareConvolutionStage() {}

void CalvetraProcessor::runConvolutionStage (int) {}
