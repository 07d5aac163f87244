#include "processor/HostStateFraming.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace cv
{
namespace
{
// A state block is a few kilobytes; a text a thousand times larger is not one.
constexpr std::size_t maxStateTextBytes = 8 * 1024 * 1024;

constexpr char vst3Marker[] = "JUCEPrivateData";
constexpr std::size_t vst3MarkerBytes = sizeof (vst3Marker) - 1;
constexpr std::size_t vst3SizeBytes = 8; // the tree size, and the zero pad before the tree

// Deeper than any tree a wrapper writes (the bypass tree has no children), shallow
// enough for the framework's recursive reader.
constexpr int maxTreeDepth = 16;

// Reads the framework's binary value-tree form (ValueTree::writeToStream) with
// every count checked against the bytes left.
class TreeReader
{
public:
    TreeReader (const void* data, std::size_t size) : p (static_cast<const unsigned char*> (data)), left (size) {}

    bool tree (int depth)
    {
        if (depth > maxTreeDepth || ! nonEmptyString())
            return false;

        // Each property needs at least a one-character name, its zero and a value size.
        int properties = 0;
        if (! compressedInt (properties) || properties < 0 || static_cast<std::size_t> (properties) > left / 3)
            return false;
        for (int i = 0; i < properties; ++i)
            if (! nonEmptyString() || ! value())
                return false;

        // Each child needs at least a type name, its zero and two counts.
        int children = 0;
        if (! compressedInt (children) || children < 0 || static_cast<std::size_t> (children) > left / 4)
            return false;
        for (int i = 0; i < children; ++i)
            if (! tree (depth + 1))
                return false;
        return true;
    }

private:
    const unsigned char* p;
    std::size_t left;

    bool skip (std::size_t n)
    {
        if (n > left)
            return false;
        p += n;
        left -= n;
        return true;
    }

    bool nonEmptyString()
    {
        const auto* zero = static_cast<const unsigned char*> (std::memchr (p, 0, left));
        return zero != nullptr && zero != p && skip (static_cast<std::size_t> (zero - p) + 1);
    }

    // OutputStream::writeCompressedInt: a byte with the sign in its top bit and the
    // count of little-endian bytes that follow (at most 4) in the rest.
    bool compressedInt (int& out)
    {
        if (left == 0)
            return false;
        const unsigned head = *p;
        const auto bytes = static_cast<std::size_t> (head & 0x7f);
        if (bytes > 4 || ! skip (1) || bytes > left)
            return false;
        juce::uint32 magnitude = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            magnitude |= static_cast<juce::uint32> (p[i]) << (8 * i);
        skip (bytes);
        if (magnitude > 0x7fffffffu)
            return false;
        out = (head & 0x80) != 0 ? -static_cast<int> (magnitude) : static_cast<int> (magnitude);
        return true;
    }

    // var::writeToStream: the size of what follows, then a type byte and the payload.
    bool value()
    {
        int size = 0;
        if (! compressedInt (size) || size < 0)
            return false;
        if (size == 0)
            return true; // void
        if (static_cast<std::size_t> (size) > left)
            return false;
        enum Marker { intValue = 1, boolTrue, boolFalse, doubleValue, stringValue, int64Value, arrayValue, binaryValue, undefinedValue };
        switch (*p)
        {
            case intValue:       if (size != 5) return false; break;
            case int64Value:
            case doubleValue:    if (size != 9) return false; break;
            case boolTrue:
            case boolFalse:
            case undefinedValue: if (size != 1) return false; break;
            case stringValue:
            case binaryValue:    break;
            default:             return false; // arrays, and types this reader does not know
        }
        return skip (static_cast<std::size_t> (size));
    }
};
} // namespace

juce::String stateBlockText (const void* data, std::size_t size)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    constexpr std::size_t headerBytes = 8;     // magic + text length
    if (data == nullptr || size <= headerBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto storedLength = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    auto length = std::min (storedLength, size - headerBytes);
    if (length == 0)
        return {};

    // The copy carries zeros after the text, so a truncated UTF-8 sequence at the
    // very end cannot read past the host's block.
    const auto* text = bytes + headerBytes;
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, length)))
        length = static_cast<std::size_t> (zero - text);

    juce::HeapBlock<char> copy (length + 4, true);
    std::memcpy (copy.get(), text, length);

    if (length > static_cast<std::size_t> (std::numeric_limits<int>::max())
        || ! juce::CharPointer_UTF8::isValidString (copy.get(), static_cast<int> (length)))
        return {};

    return juce::String (juce::CharPointer_UTF8 (copy.get()), juce::CharPointer_UTF8 (copy.get() + length));
}

bool decodeStateText (const juce::String& text, juce::MemoryBlock& block)
{
    const auto dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 10)
        return false;

    const auto sizeText = text.substring (0, dot);
    if (! sizeText.containsOnly ("0123456789"))
        return false;

    // The framework's decoder trusts the size and skips stray characters: a
    // damaged text could ask for a huge or negative size or decode to shifted bits.
    const auto size = sizeText.getLargeIntValue();
    const auto chars = text.substring (dot + 1).removeCharacters (" \t\r\n");
    static const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
    if (size <= 0 || ! chars.containsOnly (alphabet) || chars.length() < (size * 8 + 5) / 6)
        return false;

    juce::MemoryBlock decoded;
    if (! decoded.fromBase64Encoding (sizeText + "." + chars) || decoded.getSize() != static_cast<std::size_t> (size))
        return false;
    block = std::move (decoded);
    return true;
}

bool decodeStateText (const char* text, std::size_t maxBytes, juce::MemoryBlock& block)
{
    if (text == nullptr)
        return false;
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, maxBytes));
    const auto length = zero != nullptr ? static_cast<std::size_t> (zero - text) : maxBytes;
    if (length > maxStateTextBytes)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char> (text[i]) >= 0x80)
            return false;
    return decodeStateText (juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + length)), block);
}

Vst3StateParts splitVst3State (const void* data, std::size_t size) noexcept
{
    Vst3StateParts parts;
    parts.pluginSize = size;
    const auto* bytes = static_cast<const char*> (data);
    if (bytes == nullptr || size < vst3MarkerBytes + vst3SizeBytes
        || std::memcmp (bytes + size - vst3MarkerBytes, vst3Marker, vst3MarkerBytes) != 0)
        return parts;

    const auto stated = static_cast<juce::uint64> (juce::ByteOrder::littleEndianInt64 (bytes + size - vst3MarkerBytes - vst3SizeBytes));
    const auto room = size - vst3MarkerBytes - vst3SizeBytes; // bytes before the tree size
    if (room < vst3SizeBytes || stated > room - vst3SizeBytes)
        return parts; // not a trailer this block can hold

    const auto treeStart = room - static_cast<std::size_t> (stated);
    parts.pluginSize = treeStart - vst3SizeBytes;
    if (stated > 0 && isReadableValueTree (bytes + treeStart, static_cast<std::size_t> (stated)))
    {
        parts.privateData = bytes + treeStart;
        parts.privateSize = static_cast<std::size_t> (stated);
    }
    return parts;
}

bool isReadableValueTree (const void* data, std::size_t size) noexcept
{
    if (data == nullptr || size == 0)
        return false;
    TreeReader reader (data, size);
    return reader.tree (0);
}
} // namespace cv
