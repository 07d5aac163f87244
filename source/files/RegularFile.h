#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// Reading files that a user or a host names, whatever they turn out to be. Only
// regular files (or links to one) are opened: a named pipe blocks its reader
// until a writer comes, and a device such as /dev/zero never ends. Any thread.
namespace cv
{
// Whether file is a regular file, following links. Does not open it.
bool isRegularFile (const juce::File& file);

// What a path leads to, links followed: the same for every path to one file or
// folder. Nothing when the path leads nowhere.
struct FileIdentity
{
    juce::uint64 device = 0, node = 0;
    bool operator< (const FileIdentity& o) const { return device != o.device ? device < o.device : node < o.node; }
};
std::optional<FileIdentity> identityOf (const juce::File& file);

// A stream on file when it is a regular file, else nullptr. Opening never
// blocks; the file type is checked again on the open descriptor, so a file
// swapped for a pipe after the first look is refused too.
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);

// The whole content of a regular file of at most maxBytes bytes, else nothing.
// The bytes are counted as they are read: the size the file system reports is
// not trusted.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes);
} // namespace cv
