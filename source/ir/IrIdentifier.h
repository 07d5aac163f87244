#pragma once

#include <juce_core/juce_core.h>

// IR identifiers: "qv:" and a number names a built-in response, anything else
// is the full path of an audio file. An empty identifier requests nothing.
namespace cv
{
// True when the identifier starts with "qv:" (case-sensitive). Any thread.
bool isBuiltinIrId (const juce::String& id);

// The number after "qv:", read as C's atoi does (blanks, sign, digits up to
// the first other character; nothing numeric gives 0), clamped to the int
// range instead of overflowing. Any thread.
int builtinIrNumber (const juce::String& id);

// "qv:" followed by n. Any thread; allocates.
juce::String builtinIrId (int n);
} // namespace cv
