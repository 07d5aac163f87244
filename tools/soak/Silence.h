#pragma once

namespace soak
{
// For every machine: a loud passage, then silenceSeconds of silence, timed in
// windows of ten seconds of audio. Prints one line per machine; the cost per
// block must stay flat while the repeats decay towards nothing (denormals).
// Returns 0 (figures only, nothing is asserted).
int runSilenceBench (double silenceSeconds);
} // namespace soak
