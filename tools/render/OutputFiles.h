#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

namespace render
{
// Where a file the tool writes goes, judged by what its path names.
struct OutputTarget
{
    juce::File file;    // the regular file to replace (links resolved), or the path to write as it is
    bool inPlace = false; // a FIFO, a device, a link to a missing file: opened and written, never replaced
    int descriptor = -1;  // the path names this process's stdout (1) or stderr (2): written there
};

// The target for a path, or nothing and a reason: a folder, a missing parent
// folder, no permission.
std::optional<OutputTarget> outputTarget (const juce::File& path, juce::String& why);

// Fills the stream it is given (and owns it from then on); false and a reason when that fails.
using StreamWriter = std::function<bool (std::unique_ptr<juce::OutputStream>, juce::String& error)>;

// Writes a file. A regular file or a new path gets a temporary file beside it,
// moved over it once whole, so a failed write leaves an older file alone.
// Anything else the path names (a FIFO, a device, the terminal, this process's
// own output) is written as it is, its whole contents in one go once complete,
// and is never removed or replaced.
bool writeOutput (const juce::File& path, const StreamWriter& write, juce::String& error);
} // namespace render
