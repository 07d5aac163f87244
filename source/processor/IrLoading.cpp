#include "processor/CalvetraProcessor.h"

// Watches irRequested every 100 ms; the loading job arrives with the impulse-response work.
void CalvetraProcessor::timerCallback()
{
}
