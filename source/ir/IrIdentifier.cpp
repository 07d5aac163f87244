/*
 * Tells built-in identifiers from others by prefix, and converts between them and their numbers.
 */
#include "ir/IrIdentifier.h"

#include <climits>
#include <cstdlib>

namespace cv
{
namespace
{
constexpr const char* kBuiltinPrefix = "qv:";
constexpr int kBuiltinPrefixLength = 3;
} // namespace

bool isBuiltinIrId (const juce::String& id)
{
    return id.startsWith (kBuiltinPrefix);
}

int builtinIrNumber (const juce::String& id)
{
    // Drops three characters whatever they are; the prefix is not checked here.
    const auto rest = id.substring (kBuiltinPrefixLength);
    // strtol parses what atoi parses but reports overflow as LONG_MIN/LONG_MAX.
    const long value = std::strtol (rest.toRawUTF8(), nullptr, 10);
    // With a 64-bit long, "qv:3000000000" parses in full and becomes 2147483647 here.
    return static_cast<int> (juce::jlimit (static_cast<long> (INT_MIN), static_cast<long> (INT_MAX), value));
}

juce::String builtinIrId (int n)
{
    return kBuiltinPrefix + juce::String (n);
}
} // namespace cv
