/*
 * Works out where the frames of a chunked sound file lie and presents them as a clean, seekable
 * file. walk goes through the chunks once and records the format chunk and the extent of the data
 * in a Found; wavLayout or aiffLayout turns that into a frame size, a frame count and a freshly
 * written header. TwinStream then joins this header with the frames read from the source. The byte
 * order follows from the kind of file and is held by Walker, which also checks reads made during
 * the search against the stream's length.
 */
#include "ir/PlainFileLayout.h"

#include <cstring>

namespace cv
{
namespace
{
// A format chunk is a few dozen bytes; more is read of none.
constexpr juce::int64 kMaxFormatBytes = 4096;

// Compares exactly four bytes, so id needs no terminating zero.
bool isTag (const char* id, const char* tag) { return std::memcmp (id, tag, 4) == 0; }

// Chunk names are four printable ASCII characters.
bool plausibleName (const char* id)
{
    for (int i = 0; i < 4; ++i)
        if (static_cast<unsigned char> (id[i]) < 0x20 || static_cast<unsigned char> (id[i]) > 0x7e)
            return false;
    return true;
}

// Reads the file at absolute positions, with numbers in the byte order of its kind.
struct Walker
{
    juce::InputStream& in;
    const bool bigEndian;
    // Initialised from in, which must therefore stay declared before it.
    const juce::int64 total = in.getTotalLength();

    bool readAt (juce::int64 pos, void* dest, int bytes)
    {
        // All or nothing: a range that leaves the file or a short read gives false.
        return pos >= 0 && pos + bytes <= total && in.setPosition (pos) && in.read (dest, bytes) == bytes;
    }

    juce::uint32 u32 (const char* p) const
    {
        return bigEndian ? juce::ByteOrder::bigEndianInt (p) : juce::ByteOrder::littleEndianInt (p);
    }

    // Whether a chunk header could start at pos.
    bool chunkAt (juce::int64 pos)
    {
        char id[4];
        // Name and size must both fit, so fewer than 8 bytes before the end are no chunk.
        return pos + 8 <= total && readAt (pos, id, 4) && plausibleName (id);
    }

    // Where the chunk after one of `size` bytes at body begins: after its pad
    // byte, unless the writer left the pad out and the next chunk starts at once.
    juce::int64 next (juce::int64 body, juce::int64 size)
    {
        const auto end = body + size;
        if ((size & 1) == 0)
            return end;
        // For 5 bytes at 20 the end is 25: the answer is 26 if a name stands there or at neither
        // place, and 25 only if a name stands there alone.
        return chunkAt (end + 1) || ! chunkAt (end) ? end + 1 : end;
    }
};

bool isOggTag (juce::uint16 tag)
{
    return tag == 0x674f || tag == 0x6750 || tag == 0x6751 || tag == 0x676f || tag == 0x6770 || tag == 0x6771;
}

void put32 (juce::MemoryOutputStream& out, juce::uint32 v, bool bigEndian)
{
    if (bigEndian)
        out.writeIntBigEndian (static_cast<int> (v));
    else
        out.writeInt (static_cast<int> (v));
}

// What the walk gathers; for both chunks the first one met counts.
struct Found
{
    juce::MemoryBlock format;     // the format chunk's body
    bool haveFormat = false;
    juce::int64 dataBody = -1;    // where the data chunk's body begins
    juce::int64 dataSize = 0;     // its bytes present (to the end for a placeholder)
    juce::int64 dataDeclared = 0; // the size it states; 0 when unknown
};

// Stops quietly at an unreadable name or a size that leads out of the file; what was found before
// that still counts if it includes both chunks.
std::optional<Found> walk (Walker& w, PlainKind kind)
{
    char head[12];
    if (! w.readAt (0, head, 12))
        return std::nullopt;
    const bool wav = kind == PlainKind::wav;
    const bool rf64 = wav && isTag (head, "RF64");
    if (wav ? ! (isTag (head, "RIFF") || rf64) || ! isTag (head + 8, "WAVE")
            : ! isTag (head, "FORM") || ! (isTag (head + 8, "AIFF") || isTag (head + 8, "AIFC")))
        return std::nullopt;

    const char* const formatName = wav ? "fmt " : "COMM";
    const char* const dataName = wav ? "data" : "SSND";
    Found f;
    juce::int64 rf64DataSize = 0; // from the ds64 chunk: 0 when left unfilled
    juce::int64 pos = 12;         // the outer size is not looked at
    while (pos + 8 <= w.total)
    {
        char chunk[8];
        if (! w.readAt (pos, chunk, 8) || ! plausibleName (chunk))
            break;
        const auto body = pos + 8;
        const auto present = w.total - body;
        const auto stated = w.u32 (chunk + 4);
        // In RF64 the sizes that do not fit 32 bits live in ds64.
        const bool inTable = rf64 && stated == 0xffffffffu;

        // The data size is the second 64-bit number of the table. Clearing its top bit keeps it
        // from turning negative. The table must come before the data chunk to have an effect.
        if (rf64 && isTag (chunk, "ds64"))
        {
            char sizes[16];
            if (stated >= 16 && w.readAt (body, sizes, 16))
                rf64DataSize = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (sizes + 8) & 0x7fffffffffffffffull);
        }

        if (isTag (chunk, dataName) && f.dataBody < 0)
        {
            // With a data body at 44 in a file of 1000 bytes, a stated 0 becomes 956 bytes, unless
            // a chunk name follows at 44: then the chunk really is empty. A stated 2000 also
            // becomes 956.
            const juce::int64 declared = inTable ? rf64DataSize : static_cast<juce::int64> (stated);
            // What a writer streaming to a pipe leaves: a size of 0 with samples
            // after it, all ones, or more than the file holds.
            const bool placeholder = declared > present || (wav && stated == 0xffffffffu && ! inTable)
                                     || (declared == 0 && present > 0 && ! w.chunkAt (body));
            f.dataBody = body;
            f.dataSize = placeholder ? present : declared;
            f.dataDeclared = declared;
            // A format chunk must have come before this point, since nothing after the samples can
            // be told from them.
            if (placeholder)
                break; // the samples run to the end
            // Walking on finds a format chunk that follows the data. The continue also passes over
            // the inTable check below, which would stop here although the table has given the
            // size.
            pos = w.next (body, declared);
            continue;
        }

        if (isTag (chunk, formatName) && ! f.haveFormat)
        {
            // Only the copy is capped; the step to the next chunk uses the stated size.
            const auto bytes = juce::jmin<juce::int64> (stated, present, kMaxFormatBytes);
            f.format.setSize (static_cast<size_t> (bytes));
            if (bytes > 0 && ! w.readAt (body, f.format.getData(), static_cast<int> (bytes)))
                return std::nullopt;
            f.haveFormat = true;
        }
        // Without a size that fits in the file there is no next chunk to go to.
        if (inTable || static_cast<juce::int64> (stated) > present)
            break;
        pos = w.next (body, stated);
    }
    if (! f.haveFormat || f.dataBody < 0)
        return std::nullopt;
    return f;
}

std::optional<PlainLayout> wavLayout (const Found& f)
{
    const auto* fmt = static_cast<const char*> (f.format.getData());
    // The fields read below reach up to byte 16; this also catches an empty chunk, whose pointer
    // may be null.
    if (f.format.getSize() < 16)
        return std::nullopt;
    PlainLayout out;
    const auto tag = juce::ByteOrder::littleEndianShort (fmt);
    if (isOggTag (tag))
    {
        out.oggInside = true;
        out.dataStart = f.dataBody;
        out.dataBytes = f.dataSize;
        return out;
    }

    // The frame size as the framework's reader works it out.
    const auto channels = static_cast<juce::int64> (juce::ByteOrder::littleEndianShort (fmt + 2));
    const auto rate = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (fmt + 4));
    const auto bytesPerSecond = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (fmt + 8));
    const auto bits = static_cast<juce::int64> (juce::ByteOrder::littleEndianShort (fmt + 14));
    // Stereo at 24 bits gives 2 * 24 / 8 = 6 bytes. Above 64 bits the two rates decide instead:
    // 176400 / 44100 = 4.
    out.bytesPerFrame = bits > 64 && rate != 0 ? bytesPerSecond / rate : channels * bits / 8;
    // Also guards the divisions below against zero.
    if (out.bytesPerFrame <= 0)
        return std::nullopt;

    out.dataStart = f.dataBody;
    // A 32-bit data size holds every frame that could be used (six seconds).
    out.frames = juce::jmin<juce::int64> (f.dataSize, 0xfffffff0ll) / out.bytesPerFrame;
    // Rounded up, while frames is rounded down: 1001 declared bytes at 4 per frame promise 251
    // frames and hold 250, so a frame cut short shows as a difference.
    out.promised = (f.dataDeclared + out.bytesPerFrame - 1) / out.bytesPerFrame;
    const auto dataBytes = out.frames * out.bytesPerFrame;
    const auto formatBytes = static_cast<juce::int64> (f.format.getSize());
    const auto pad = formatBytes & 1;

    juce::MemoryOutputStream h;
    h.write ("RIFF", 4);
    // The outer size leaves out its own 8-byte header: a 16-byte format chunk and 1000 bytes of
    // data give 4 + 8 + 16 + 8 + 1000 = 1036. An RF64 file gets a RIFF header as well.
    put32 (h, static_cast<juce::uint32> (4 + 8 + formatBytes + pad + 8 + dataBytes + (dataBytes & 1)), false);
    h.write ("WAVEfmt ", 8);
    put32 (h, static_cast<juce::uint32> (formatBytes), false);
    h << f.format;
    if (pad != 0)
        h.writeByte (0);
    h.write ("data", 4);
    put32 (h, static_cast<juce::uint32> (dataBytes), false);
    out.header = h.getMemoryBlock();
    return out;
}

std::optional<PlainLayout> aiffLayout (const Found& f, Walker& w)
{
    // The format fields take 18 bytes, the sample rate being an 80-bit float; the data chunk opens
    // with 8 bytes of offset and block size.
    if (f.format.getSize() < 18 || f.dataSize < 8)
        return std::nullopt;
    // A copy, because the frame count in it is overwritten below.
    auto format = f.format;
    auto* comm = static_cast<char*> (format.getData());
    PlainLayout out;
    const auto channels = static_cast<juce::int64> (juce::ByteOrder::bigEndianShort (comm));
    const auto bits = static_cast<juce::int64> (juce::ByteOrder::bigEndianShort (comm + 6));
    out.bytesPerFrame = (channels * bits) >> 3;
    if (out.bytesPerFrame <= 0)
        return std::nullopt;

    // The frames begin after the SSND chunk's offset and block size, and the offset.
    char offsets[4];
    if (! w.readAt (f.dataBody, offsets, 4))
        return std::nullopt;
    const auto offset = static_cast<juce::int64> (juce::ByteOrder::bigEndianInt (offsets));
    out.dataStart = f.dataBody + 8 + offset;
    // An offset beyond the data makes the difference negative, which the limit turns into no
    // frames. With 4008 bytes, offset 0 and 4 bytes per frame, 1000 frames are held.
    const auto held = juce::jlimit<juce::int64> (0, 0xfffffff0ll, juce::jmin (f.dataSize - 8 - offset, w.total - out.dataStart)) / out.bytesPerFrame;
    // Unlike WAV, the promise comes from the format chunk. If it says 1200 and 1000 are held,
    // frames is 1000 and promised stays 1200.
    out.promised = static_cast<juce::int64> (juce::ByteOrder::bigEndianInt (comm + 2));
    // A frame count of 0 before frames that are there: a writer streaming to a pipe.
    out.frames = out.promised > 0 ? juce::jmin (out.promised, held) : held;
    const auto dataBytes = out.frames * out.bytesPerFrame;
    // Big-endian by hand: 1000 frames become the bytes 0, 0, 3, 232.
    comm[2] = static_cast<char> ((out.frames >> 24) & 0xff);
    comm[3] = static_cast<char> ((out.frames >> 16) & 0xff);
    comm[4] = static_cast<char> ((out.frames >> 8) & 0xff);
    comm[5] = static_cast<char> (out.frames & 0xff);

    const auto formatBytes = static_cast<juce::int64> (format.getSize());
    const auto pad = formatBytes & 1;
    char kind[4];
    // The twin keeps the file's own type, AIFF or AIFC, since the copied format chunk is laid out
    // to match it.
    w.readAt (8, kind, 4);

    juce::MemoryOutputStream h;
    h.write ("FORM", 4);
    // The 16 is the data chunk's header plus its offset and block size: an 18-byte format chunk
    // and 4000 bytes of data give 4 + 8 + 18 + 16 + 4000 = 4046.
    put32 (h, static_cast<juce::uint32> (4 + 8 + formatBytes + pad + 16 + dataBytes + (dataBytes & 1)), true);
    h.write (kind, 4);
    h.write ("COMM", 4);
    put32 (h, static_cast<juce::uint32> (formatBytes), true);
    h << format;
    if (pad != 0)
        h.writeByte (0);
    h.write ("SSND", 4);
    put32 (h, static_cast<juce::uint32> (8 + dataBytes), true);
    // Zero whatever the file had, as dataStart already lies past the file's offset.
    put32 (h, 0, true); // offset
    put32 (h, 0, true); // block size
    out.header = h.getMemoryBlock();
    return out;
}

// The twin: its header from memory, then the file's frames.
class TwinStream final : public juce::InputStream
{
public:
    TwinStream (std::unique_ptr<juce::InputStream> s, const PlainLayout& layout)
        : source (std::move (s)), header (layout.header), dataStart (layout.dataStart),
          dataBytes (layout.frames * layout.bytesPerFrame)
    {
    }

    juce::int64 getTotalLength() override { return static_cast<juce::int64> (header.getSize()) + dataBytes; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Out-of-range positions land on the nearest end and still count as success.
        position = juce::jlimit<juce::int64> (0, getTotalLength(), newPosition);
        return true;
    }

    // One call may cross from header to frames: with a 44-byte header, position 40 and 10 bytes
    // wanted, 4 come from memory and 6 from dataStart on.
    int read (void* dest, int numBytes) override
    {
        auto* out = static_cast<char*> (dest);
        int got = 0;
        const auto headerBytes = static_cast<juce::int64> (header.getSize());
        if (numBytes > 0 && position < headerBytes)
        {
            const auto n = static_cast<int> (juce::jmin<juce::int64> (numBytes, headerBytes - position));
            std::memcpy (out, static_cast<const char*> (header.getData()) + position, static_cast<size_t> (n));
            got += n;
            position += n;
        }
        const auto want = juce::jmin<juce::int64> (numBytes - got, getTotalLength() - position);
        // If bytes are still wanted here the header is used up, so position - headerBytes is not
        // negative. The source is positioned for every read, so its own position need not be kept.
        if (want > 0 && source->setPosition (dataStart + position - headerBytes))
        {
            // A failed read counts as 0 bytes, and position moves only by what arrived.
            const auto n = juce::jmax (0, source->read (out + got, static_cast<int> (want)));
            got += n;
            position += n;
        }
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    const juce::MemoryBlock header;
    const juce::int64 dataStart, dataBytes;
    juce::int64 position = 0;
};
} // namespace

std::optional<PlainLayout> findPlainLayout (juce::InputStream& in, PlainKind kind)
{
    Walker w { in, kind == PlainKind::aiff };
    const auto found = walk (w, kind);
    if (! found)
        return std::nullopt;
    // Only AIFF needs the file again, for the offset and the form type.
    return kind == PlainKind::wav ? wavLayout (*found) : aiffLayout (*found, w);
}

std::unique_ptr<juce::InputStream> makeTwinStream (std::unique_ptr<juce::InputStream> source, const PlainLayout& layout)
{
    // A layout with oggInside set has neither header nor frames and would give an empty stream.
    return std::make_unique<TwinStream> (std::move (source), layout);
}
} // namespace cv
