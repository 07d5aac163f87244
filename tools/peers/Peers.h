#pragma once

// calvetra-bench --peers, shared between its two halves: the command line, and
// the one measuring process (OneProcess.cpp) that the coordinating one (Main.cpp)
// starts afresh several times, so that each plug-in's memory lands at new
// addresses each time (a plug-in's cost can move with where its buffers fall).

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace peers
{
struct Options
{
    double seconds = 120.0;
    int rounds = 5;
    int processes = 5;
    int block = 0; // 0: 512 and 64
    int cpu = -1;  // -1: the last one this process may run on
    juce::String vst3;
    std::vector<std::string> names;
    int oneProcess = -1; // >= 0: this is measuring process number oneProcess

    bool wants (const std::string& name) const;
    std::vector<int> blocks() const;
};

// The figures one measuring process prints, one line each, read back by the
// coordinating process:
//     PEER:<name> block=<N> ns_per_frame=<x>
//     PEER:<name> block=<N> missing: <reason>
//     VST3:<MACHINE> block=<N> ns_per_frame=<x>
// Measures every subject the options want, pinned to o.cpu; returns the exit status.
int measureInThisProcess (const Options& o);

// The peer every ratio is taken to (Calf Vintage Delay).
const char* referencePeer();

// Keeps this thread on one core, as the figures assume; returns the core or -1.
int pinToCore (int wanted);
} // namespace peers
