/*
 * Decides how an output path has to be written, then writes it. outputTarget() only inspects the
 * path, so it can be asked long before there is anything to write; writeOutput() asks it again and
 * acts on the answer. Contents bound for an open descriptor or an in-place path are gathered in
 * memory first and pushed out by writeAll(), while other paths get a temporary file that is moved
 * over the target.
 */
#include "OutputFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
namespace
{
// Inode numbers are unique only within one device, so both fields have to match.
bool sameFile (const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// This process's stdout or stderr when the path names it (as /dev/stdout does).
int standardDescriptorFor (const struct stat& named)
{
    // stdout is tried first, so if both descriptors are open on the same terminal the answer is 1,
    // not 2.
    for (const int fd : { STDOUT_FILENO, STDERR_FILENO })
    {
        struct stat open {};
        if (::fstat (fd, &open) == 0 && sameFile (open, named))
            return fd;
    }
    return -1;
}

bool writeAll (int fd, const juce::MemoryBlock& bytes, juce::String& error)
{
    const auto* p = static_cast<const char*> (bytes.getData());
    size_t done = 0;
    while (done < bytes.getSize())
    {
        // A pipe or terminal may take only part of the data. Of 10000 bytes a first call may take
        // 4096; the next then starts at p + 4096 with 5904 left.
        const auto n = ::write (fd, p + done, bytes.getSize() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = juce::String (std::strerror (errno));
            return false;
        }
        done += static_cast<size_t> (n);
    }
    return true;
}
} // namespace

// The caller passes why empty: for a path that does not exist yet, text in it counts as a refusal.
std::optional<OutputTarget> outputTarget (const juce::File& path, juce::String& why)
{
    const auto name = path.getFullPathName();
    struct stat named {};
    // stat follows links, so a link to a missing file fails here and is handled at the end of the
    // function.
    if (::stat (name.toRawUTF8(), &named) == 0)
    {
        if (S_ISDIR (named.st_mode))
        {
            why = name + " is a folder";
            return std::nullopt;
        }
        OutputTarget target { path };
        target.descriptor = standardDescriptorFor (named);
        // A descriptor that is already open needs no permission check on the path.
        if (target.descriptor >= 0)
            return target;
        if (::access (name.toRawUTF8(), W_OK) != 0)
        {
            why = "no permission to write " + name;
            return std::nullopt;
        }
        if (! S_ISREG (named.st_mode))
        {
            target.inPlace = true;
            return target;
        }
        // Through a link, the file it names is replaced and the link stays.
        if (char* real = ::realpath (name.toRawUTF8(), nullptr))
        {
            target.file = juce::File (juce::String::fromUTF8 (real));
            std::free (real);
        }
        // Replacing a file creates and renames an entry in its folder, so the folder must be
        // writable as well as the file.
        if (! target.file.getParentDirectory().hasWriteAccess())
        {
            why = "no permission to write in " + target.file.getParentDirectory().getFullPathName();
            return std::nullopt;
        }
        return target;
    }

    const auto parent = path.getParentDirectory();
    if (parent.existsAsFile())
        why = parent.getFullPathName() + " is a file, not a folder";
    else if (! parent.isDirectory())
        why = "folder " + parent.getFullPathName() + " does not exist";
    else if (! parent.hasWriteAccess())
        why = "no permission to write " + name;
    if (why.isNotEmpty())
        return std::nullopt;

    // A link to a missing file: the file is made where the link points.
    struct stat link {};
    // stat has failed by now, so if lstat still finds a link, it points at something missing. It
    // is marked inPlace because moving a temporary file onto the path would replace the link
    // itself.
    return OutputTarget { path, ::lstat (name.toRawUTF8(), &link) == 0 && S_ISLNK (link.st_mode) };
}

bool writeOutput (const juce::File& path, const StreamWriter& write, juce::String& error)
{
    const auto what = "cannot write " + path.getFullPathName() + ": ";
    juce::String why;
    const auto target = outputTarget (path, why);
    if (! target)
    {
        error = what + why;
        return false;
    }

    if (target->inPlace || target->descriptor >= 0)
    {
        // Whole before the first byte goes out: a reader sees all of it or nothing,
        // and formats that rewrite their header at the end need a stream that seeks.
        juce::MemoryBlock bytes;
        // The writer owns the stream, and destroying it trims bytes to the length really written,
        // which writeAll() relies on.
        if (! write (std::make_unique<juce::MemoryOutputStream> (bytes, false), why))
        {
            error = what + why;
            return false;
        }
        int fd = target->descriptor;
        if (fd < 0)
            fd = ::open (target->file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0)
        {
            error = what + juce::String (std::strerror (errno));
            return false;
        }
        const bool ok = writeAll (fd, bytes, why);
        // Only a descriptor opened here is closed; stdout and stderr stay open for the rest of the
        // process. A close error is reported only if the writing went well, so the first reason is
        // kept.
        if (fd != target->descriptor && ::close (fd) != 0 && ok)
            why = juce::String (std::strerror (errno));
        if (! ok || why.isNotEmpty())
        {
            error = what + why;
            return false;
        }
        return true;
    }

    juce::TemporaryFile temp (target->file);
    auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
    if (! stream->openedOk())
    {
        error = what + stream->getStatus().getErrorMessage();
        return false;
    }
    // Moving the stream in lets the writer close the file before it is renamed below. On a
    // failure, temp deletes its file when it goes out of scope.
    if (! write (std::move (stream), why))
    {
        error = what + why;
        return false;
    }
    if (! temp.overwriteTargetFileWithTemporary())
    {
        error = what + "could not replace the file";
        return false;
    }
    return true;
}
} // namespace render
