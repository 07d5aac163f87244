/*
 * Opens and reads files by path, refusing what is not a regular file. Reading goes down a chain:
 * the whole-file reader asks for a stream, and the opener checks the file type first. POSIX
 * systems use stat and a raw descriptor that the returned stream then owns; the other branch does
 * the same work with JUCE's file classes.
 */
#include "files/RegularFile.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace cv
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
namespace
{
// A plain descriptor, read without buffering, like juce::FileInputStream.
class DescriptorStream final : public juce::InputStream
{
public:
    DescriptorStream (int descriptor, juce::int64 bytes) : fd (descriptor), size (bytes) {}
    // The descriptor belongs to the stream from construction on; openRegularFile closes it itself
    // only when it gives up before building one.
    ~DescriptorStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return size; }
    // Measured against the size at opening, so a file that grows later still counts as exhausted
    // at its old end.
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        newPosition = juce::jmax<juce::int64> (0, newPosition);
        // A seek past the end succeeds, as lseek allows it; reads there then return 0.
        if (::lseek (fd, static_cast<off_t> (newPosition), SEEK_SET) < 0)
            return false;
        // Moved only after the seek succeeded, so that it stays equal to the descriptor's own
        // offset.
        position = newPosition;
        return true;
    }

    int read (void* dest, int numBytes) override
    {
        if (numBytes <= 0)
            return 0;
        auto* out = static_cast<char*> (dest);
        int got = 0;
        // One system read may deliver less than asked, so this goes on until the request is full
        // or the data ends.
        while (got < numBytes)
        {
            const auto n = ::read (fd, out + got, static_cast<size_t> (numBytes - got));
            if (n < 0 && errno == EINTR)
                continue;
            // Zero is the end of the file, a negative value an error; either way the bytes
            // gathered so far are returned.
            if (n <= 0)
                break;
            got += static_cast<int> (n);
        }
        position += got;
        return got;
    }

private:
    const int fd;
    const juce::int64 size;
    juce::int64 position = 0;
};
} // namespace

bool isRegularFile (const juce::File& file)
{
    // The word struct is needed: stat is also the name of the function called below.
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG (info.st_mode);
}

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    struct stat info {};
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    // A node number is unique only within its file system, hence the pair.
    return FileIdentity { static_cast<juce::uint64> (info.st_dev), static_cast<juce::uint64> (info.st_ino) };
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    // Looked at before opening: opening some devices has effects of its own.
    if (! isRegularFile (file))
        return nullptr;

    // Non-blocking, so that a pipe put in its place meanwhile cannot hold the open.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;

    struct stat info {};
    // Asks the descriptor, not the path, so the answer holds for the very file that will be read.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return nullptr;
    }
    // Regular files never block; the flag goes so reads behave as usual.
    if (const int flags = ::fcntl (fd, F_GETFL); flags != -1)
        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<DescriptorStream> (fd, static_cast<juce::int64> (info.st_size));
}
#else
bool isRegularFile (const juce::File& file)
{
    return file.existsAsFile();
}

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    // Without device and node numbers the resolved path stands for the identity.
    if (! file.exists())
        return std::nullopt;
    const auto path = file.getLinkedTarget().getFullPathName();
    // The device stays 0 here, so comparisons rest on the node alone.
    return FileIdentity { 0, static_cast<juce::uint64> (path.hashCode64()) };
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    if (! isRegularFile (file))
        return nullptr;
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return nullptr;
    return stream;
}
#endif

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    auto stream = openRegularFile (file);
    if (stream == nullptr)
        return std::nullopt;

    juce::MemoryBlock content;
    constexpr int chunkBytes = 64 * 1024;
    // With maxBytes 100 the first request is for 101 bytes. A file of 100 returns fewer than asked
    // and is accepted; one of 101 fills the request, leaves no room on the next turn and is
    // refused. An empty file gives an empty block, not nullopt.
    for (;;)
    {
        const auto had = content.getSize();
        // One byte past the limit tells a file that is too long from one that just fits.
        const auto room = static_cast<juce::int64> (maxBytes) + 1 - static_cast<juce::int64> (had);
        if (room <= 0)
            return std::nullopt;
        const int want = static_cast<int> (juce::jmin<juce::int64> (chunkBytes, room));
        content.setSize (had + static_cast<size_t> (want));
        const int got = stream->read (static_cast<char*> (content.getData()) + had, want);
        // Cuts the block back to what arrived; a negative result counts as no bytes.
        content.setSize (had + static_cast<size_t> (juce::jmax (0, got)));
        if (got < want)
            break;
    }
    if (static_cast<juce::int64> (content.getSize()) > maxBytes)
        return std::nullopt;
    return content;
}
} // namespace cv
