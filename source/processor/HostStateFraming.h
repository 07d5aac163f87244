#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// What the plug-in format wrappers put around the state block on its way to and
// from the host, read without trusting any size the host's bytes state. The
// wrappers (built from edited copies of the framework's, see
// cmake/FrameworkWrappers.cmake), the sound store and calvetra-render call these;
// the processor gets only bytes that were really there. Any thread; nothing is kept.
namespace cv
{
// The XML text of the framework's XML-in-binary block: the magic "VC2!", the text's
// length (32 bits LE), the UTF-8 text and a zero. Empty when the bytes are not such
// a block. The length may claim more than the bytes hold; the text ends at the
// smaller of the two, or at its first zero, and must be valid UTF-8.
juce::String stateBlockText (const void* data, std::size_t size);

// The framework's base-64 text "<size>.<chars>" (size in bytes, one character of
// ".A-Za-z0-9+" per 6 bits; spaces and line breaks are skipped). Refused, with
// block untouched, when the size is not a plain positive number of at most ten
// digits, the text holds another character, or fewer characters than the size needs.
bool decodeStateText (const juce::String& text, juce::MemoryBlock& block);

// The same for the bytes of a C string of at most maxBytes bytes, as an LV2 host
// hands them over (its stated size may count the terminating zero). Bytes outside
// ASCII are refused.
bool decodeStateText (const char* text, std::size_t maxBytes, juce::MemoryBlock& block);

// The VST3 wrapper's layout of what it gives the host:
//   [plug-in block][8 zero bytes][wrapper's value tree][tree size: 8 bytes LE]["JUCEPrivateData"]
// Older writers left out everything after the plug-in block.
struct Vst3StateParts
{
    std::size_t pluginSize = 0;         // bytes from the start that are the plug-in's block
    const void* privateData = nullptr;  // the wrapper's value tree, or null: none to read
    std::size_t privateSize = 0;        // bytes
};

// Splits a block from the host. When the trailer states a tree size that the block
// cannot hold, the whole block is the plug-in's (the plug-in's own unwrapping bounds
// its text by its own header) and there is no tree. A tree is offered only when
// the framework's reader can take it as it is: every count in it fits the bytes
// present (see isReadableValueTree).
Vst3StateParts splitVst3State (const void* data, std::size_t size) noexcept;

// True when these bytes hold a value tree in the framework's binary form whose
// property and child counts, value sizes and nesting all fit the bytes present, so
// that the framework's reader neither reserves room nor loops by a stated count.
// Values are scalars, strings or binary data (the framework writes arrays too, but
// no wrapper does; such a tree is refused).
bool isReadableValueTree (const void* data, std::size_t size) noexcept;
} // namespace cv
