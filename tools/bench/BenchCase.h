#pragma once

// Extra benchmark cases, registered from their own .cpp files with one line:
//     CALVETRA_BENCH_CASE ("IR:Molla", [] (CalvetraProcessor& p) { ...; return true; });
// The setup runs after prepareToPlay (48 kHz, the case's block size) and before the
// timed blocks; it returns false when the case cannot run (then a "skipped" line is printed).

#include "processor/CalvetraProcessor.h"

#include <functional>
#include <string>
#include <vector>

namespace bench
{
using Setup = std::function<bool (CalvetraProcessor&)>;
// A case that times and prints its own line for one size (extra fields, its
// own processor); runs instead of the setup and the shared timing.
using Runner = std::function<void (int size, int seconds)>;

struct Case
{
    std::string name;
    Setup setup;
    Runner run;             // optional
    std::vector<int> sizes; // block sizes (or what the runner times); empty: the shared ones
};

// Cases registered by other files, in registration order.
std::vector<Case>& registeredCases();

struct Registration
{
    Registration (std::string name, Setup setup) { registeredCases().push_back ({ std::move (name), std::move (setup), {}, {} }); }
    Registration (std::string name, std::vector<int> sizes, Runner run)
    {
        registeredCases().push_back ({ std::move (name), {}, std::move (run), std::move (sizes) });
    }
};

// Sets a parameter to a plain value, as a host automation would.
void setPlain (CalvetraProcessor& p, const char* id, float plainValue);

// The loop build the engines prepared now take ("avx2" or "baseline", see --isa),
// for runners that print their own lines.
const char* isaName();
} // namespace bench

#define CALVETRA_BENCH_JOIN2(a, b) a##b
#define CALVETRA_BENCH_JOIN(a, b) CALVETRA_BENCH_JOIN2 (a, b)
#define CALVETRA_BENCH_CASE(name, ...) \
    static const bench::Registration CALVETRA_BENCH_JOIN (benchRegistration, __LINE__) { name, __VA_ARGS__ }
