#pragma once

// What the fuzz targets share: JUCE initialised once on the fuzzer's thread (the
// message thread from then on), a private home, and one prepared processor.

#include "processor/CalvetraProcessor.h"

#include <cstddef>
#include <cstdint>

namespace fuzzrig
{
// Created on the first call, destroyed at exit before the leak check.
CalvetraProcessor& processor();

// The response loader's 100 ms timer stopped: a target ticks it itself when it
// wants a response loaded, so nothing runs behind the fuzzer's back.
void stopTimerOf (CalvetraProcessor&);
void tickTimerOf (CalvetraProcessor&);

// Deletes another processor at exit, before JUCE shuts down.
void deleteAtExit (CalvetraProcessor*);

// Runs a few blocks of noise through the processor and stops the process (a
// finding for the fuzzer) when a sample comes out non-finite or beyond +-1.
void processAndCheck (int blocks);

// Sets a parameter to a plain value, as a host automation would.
void setPlain (const char* id, float plainValue);
} // namespace fuzzrig
