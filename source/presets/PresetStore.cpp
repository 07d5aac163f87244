#include "presets/PresetStore.h"

#include "files/RegularFile.h"

#include "processor/CalvetraProcessor.h"
#include "processor/HostStateFraming.h"
#include "processor/XmlTextGuard.h"

#if JUCE_LINUX || JUCE_BSD
 #include <sys/stat.h>
#endif

namespace qvpresets
{
namespace
{
// folder's child of that plain file name. juce::File::getChildFile reads a
// leading "~" as the home folder and "../" as the parent; a sound's file name
// is neither, only a name inside the folder.
juce::File childOf (const juce::File& folder, const juce::String& leaf)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + leaf);
}

// Longest file name given to a sound, in UTF-8 bytes: with the extension and
// the writer's temporary suffix it stays well inside the 255 bytes a file
// system allows a name.
constexpr int maxNameBytes = 200;

// A sound file holds a state block of a few kilobytes; anything far larger is not one.
constexpr juce::int64 maxFileBytes = 8 * 1024 * 1024;

#if JUCE_LINUX || JUCE_BSD
// The freedesktop.org home trash: $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash.
juce::File homeTrash()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base = juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome)
                                                            : juce::File ("~/.local/share");
    return base.getChildFile ("Trash");
}

juce::String percentEncodedPath (const juce::String& path)
{
    juce::String out;
    const auto utf8 = path.toUTF8();
    for (auto* p = utf8.getAddress(); *p != 0; ++p)
    {
        const auto byte = static_cast<unsigned char> (*p);
        if (juce::CharacterFunctions::isLetterOrDigit (static_cast<char> (byte)) && byte < 0x80)
            out << static_cast<char> (byte);
        else if (juce::String ("/-_.~").containsChar (static_cast<juce::juce_wchar> (byte)))
            out << static_cast<char> (byte);
        else
            out << "%" << juce::String::toHexString (static_cast<int> (byte)).paddedLeft ('0', 2).toUpperCase();
    }
    return out;
}

// JUCE's moveToTrash gives up when no trash folder exists yet, as on a fresh
// account. Here the standard home trash is created when missing, and each file
// gets its .trashinfo so the desktop can put it back.
bool moveToHomeTrash (const juce::File& file)
{
    const auto trash = homeTrash();
    const bool trashWasMissing = ! trash.isDirectory();
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");
    if (! files.createDirectory() || ! info.createDirectory())
        return false;
    if (trashWasMissing)
        ::chmod (trash.getFullPathName().toRawUTF8(), 0700);

    // A name free in both folders: "Eco.qvsuono", then "Eco (2).qvsuono", ...
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    juce::File target, record;
    for (int n = 1; n < 10000; ++n)
    {
        target = childOf (files, n == 1 ? stem + extension : stem + " (" + juce::String (n) + ")" + extension);
        record = childOf (info, target.getFileName() + ".trashinfo");
        if (! target.exists() && ! record.exists())
            break;
    }
    if (target.exists() || record.exists())
        return false;

    const auto when = juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S");
    const auto text = juce::String ("[Trash Info]\nPath=") + percentEncodedPath (file.getFullPathName())
                      + "\nDeletionDate=" + when + "\n";
    if (! record.replaceWithText (text, false, false, "\n"))
        return false;

    if (file.moveFileTo (target))
        return true;

    record.deleteFile();
    return false;
}
#endif

bool moveToUserTrash (const juce::File& file)
{
#if JUCE_LINUX || JUCE_BSD
    // Where a ~/.Trash folder exists the framework's choice stands.
    if (! juce::File ("~/.Trash").isDirectory())
        return moveToHomeTrash (file);
#endif
    return file.moveToTrash();
}
} // namespace

juce::File folderFor (const juce::String& product)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("QV")
        .getChildFile (product + " Suoni");
}

juce::File fileFor (const juce::String& product, const juce::String& name)
{
    // A name is a plain file name: no path may lead outside the folder. Only the
    // platform's separators count; elsewhere a backslash is an ordinary character.
    if (name.isEmpty() || name.containsChar ('/') || name.containsChar (juce::File::getSeparatorChar()))
        return {};
    return childOf (folderFor (product), name + fileExtension);
}

juce::String fileNameFor (const juce::String& name)
{
    // The framework's legal form, without control characters (a line feed
    // pasted into the dialog), blanks at either end or dots in front (a file
    // the folder's browser would hide).
    auto legal = juce::File::createLegalFileName (name);
    juce::String plain;
    for (auto c : legal)
        if (c >= 0x20 && c != 0x7f)
            plain += juce::String::charToString (c);
    plain = plain.trim();
    while (plain.startsWithChar ('.') || plain.startsWithChar (' '))
        plain = plain.substring (1);

    // Cut at a character boundary where the UTF-8 form grows too long.
    while (plain.getNumBytesAsUTF8() > static_cast<size_t> (maxNameBytes))
        plain = plain.dropLastCharacters (1);
    return plain.trimEnd();
}

bool save (juce::AudioProcessor& processor, const juce::String& product, const juce::String& name)
{
    const auto fileName = fileNameFor (name);
    if (fileName.isEmpty())
        return false;

    const auto folder = folderFor (product);
    if (! folder.createDirectory())
        return false;

    return writeSound (processor, product, name, fileFor (product, fileName));
}

bool writeSound (juce::AudioProcessor& processor, const juce::String& product, const juce::String& name, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    juce::XmlElement root ("QVSUONO");
    root.setAttribute ("plugin", product);
    root.setAttribute ("name", name);
    root.addTextElement (block.toBase64Encoding());

    // Written to a temporary file first and moved over the target: an older sound
    // of that name is replaced whole or not at all. The temporary name is made
    // here: the framework's own would start with the sound's name, and one
    // starting with "~" would land in the home folder.
    const auto folder = file.getParentDirectory();
    const auto temp = childOf (folder, ".qvsuono-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".tmp");
    bool written = false;
    {
        juce::FileOutputStream out (temp);
        if (out.openedOk())
        {
            root.writeTo (out);
            out.flush();
            written = out.getStatus().wasOk();
        }
    }
    if (written && temp.replaceFileIn (file))
        return true;
    temp.deleteFile();
    return false;
}

bool load (juce::AudioProcessor& processor, const juce::String& product, const juce::String& name)
{
    // Only a regular file is read, and no further than the limit: a link to a
    // device reports no size and never ends, and a pipe blocks its reader.
    const auto content = cv::readRegularFile (fileFor (product, name), maxFileBytes);
    if (! content)
        return false;

    return applySound (processor, juce::MemoryInputStream (*content, false).readEntireStreamAsString());
}

bool decodeSound (const juce::String& text, juce::MemoryBlock& state, juce::String& name)
{
    // Sound files never declare a document type, hold inner processing
    // instructions or nest deeply: on such texts the framework's parser can
    // exhaust the stack or never return.
    if (! cv::isSafeToParse (text))
        return false;

    const auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("QVSUONO"))
        return false;

    juce::MemoryBlock block;
    if (! cv::decodeStateText (xml->getAllSubText().trim(), block) || block.isEmpty())
        return false;

    state = std::move (block);
    name = xml->getStringAttribute ("name");
    return true;
}

bool applySound (juce::AudioProcessor& processor, const juce::String& text)
{
    juce::MemoryBlock block;
    juce::String name;
    if (! decodeSound (text, block, name))
        return false;

    // A block the processor would ignore is not a sound: report it and leave the processor as it is.
    const auto size = static_cast<int> (block.getSize());
    if (! CalvetraProcessor::decodeState (block.getData(), size).isValid())
        return false;

    processor.setStateInformation (block.getData(), size);
    processor.updateHostDisplay();
    return true;
}

juce::StringArray listNames (const juce::String& product)
{
    juce::StringArray names;
    const auto folder = folderFor (product);
    if (! folder.isDirectory())
        return names;

    // Only what could load is offered: not a pipe or a device named like a sound.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
        if (const auto name = file.getFileNameWithoutExtension(); name.isNotEmpty() && cv::isRegularFile (file))
            names.add (name);

    names.sortNatural();
    return names;
}

bool moveToTrash (const juce::String& product, const juce::String& name)
{
    const auto file = fileFor (product, name);
    if (! file.existsAsFile())
        return false;
    return moveToUserTrash (file) && ! file.exists();
}

bool openFolder (const juce::String& product)
{
    const auto folder = folderFor (product);
    if (! folder.createDirectory())
        return false;
    return folder.startAsProcess();
}
} // namespace qvpresets
