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
    std::vector<juce::String> vst3; // the builds to time, each --vst3 (none: the default one)
    std::vector<std::string> names;
    int oneProcess = -1; // >= 0: this is measuring process number oneProcess

    bool wants (const std::string& name) const;
    std::vector<int> blocks() const;
    // The VST3 bundles to time: the --vst3 paths, or the installed (else built) one.
    std::vector<juce::String> builds() const;
};

// How a build's lines are labelled: "VST3" for the first, "VST3-2" for the second, ...
std::string buildLabel (size_t build);

// The figures one measuring process prints, one line each, read back by the
// coordinating process:
//     PEER:<name> block=<N> ns_per_frame=<x>
//     PEER:<name> block=<N> missing: <reason>
//     VST3:<MACHINE> block=<N> ns_per_frame=<x>     (VST3-2:<MACHINE> ... for a second build)
// Measures every subject the options want, pinned to o.cpu; returns the exit status.
int measureInThisProcess (const Options& o);

// The peer every ratio is taken to (Calf Vintage Delay).
const char* referencePeer();

// Keeps this thread on one core, as the figures assume; returns the core or -1.
int pinToCore (int wanted);
} // namespace peers
