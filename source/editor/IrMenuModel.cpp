#include "editor/IrMenuModel.h"

#include "files/RegularFile.h"
#include "ir/BuiltinIr.h"

#include <algorithm>
#include <set>

namespace cv::irmenu
{
namespace
{
const char* const responseWildcard = "*.wav;*.WAV;*.aif;*.aiff;*.AIF;*.AIFF";

bool isResponseName (const juce::String& name)
{
    static const auto patterns = juce::StringArray::fromTokens (responseWildcard, ";", {});
    const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();
    return std::any_of (patterns.begin(), patterns.end(), [&] (const juce::String& p) { return name.matchesWildcard (p, ignoreCase); });
}

void sortByPath (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
}

bool isSkippedFolder (const juce::File& f)
{
    const auto name = f.getFileName();
    return name.startsWithChar ('_') || name.startsWithChar ('.');
}

Entry item (int id, const juce::String& text, bool ticked)
{
    Entry e;
    e.kind = Entry::Kind::item;
    e.id = id;
    e.text = text;
    e.ticked = ticked;
    return e;
}

Entry plain (Entry::Kind kind, const juce::String& text = {})
{
    Entry e;
    e.kind = kind;
    e.text = text;
    return e;
}

// Like juce::PopupMenu, a separator never follows another one or starts a menu.
void addSeparator (std::vector<Entry>& entries)
{
    if (! entries.empty() && entries.back().kind != Entry::Kind::separator)
        entries.push_back (plain (Entry::Kind::separator));
}

bool hasNonSeparator (const std::vector<Entry>& entries)
{
    return std::any_of (entries.begin(), entries.end(), [] (const Entry& e) { return e.kind != Entry::Kind::separator; });
}

// What one menu's walk has read so far, and what it may still read.
struct Walk
{
    const juce::String& requested;
    juce::StringArray& identifiers;
    std::set<FileIdentity> foldersRead; // of the tree being walked
    int foldersLeft = maxFoldersRead;
    int responsesLeft = maxResponsesListed;
    int entriesLeft = maxEntriesSeen;
};

struct Children
{
    juce::Array<juce::File> folders, responses; // each sorted by full path, case ignored
};

// The folders and the response files directly inside folder, each directory
// entry counted against the walk's budget.
Children childrenOf (const juce::File& folder, Walk& walk)
{
    Children c;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        if (--walk.entriesLeft < 0)
            break;
        const auto& f = entry.getFile();
        if (entry.isDirectory())
            c.folders.add (f);
        else if (isResponseName (f.getFileName()))
            c.responses.add (f);
    }
    sortByPath (c.folders);
    sortByPath (c.responses);
    return c;
}

// Appends folder's sub-folders (as sub-menus) and then its response files to
// `into`, registering every file in the walk's identifiers.
void addFolder (std::vector<Entry>& into, Walk& walk, const juce::File& folder, int depth)
{
    // A folder reached again through a link (to itself, to a parent, or twice
    // from one tree) is left out: followed, such links multiply the walk.
    const auto identity = identityOf (folder);
    if (! identity || walk.foldersLeft <= 0 || ! walk.foldersRead.insert (*identity).second)
        return;
    --walk.foldersLeft;
    const auto children = childrenOf (folder, walk);

    if (depth <= maxFolderDepth)
    {
        for (const auto& sub : children.folders)
        {
            if (isSkippedFolder (sub))
                continue;
            Entry menu = plain (Entry::Kind::subMenu, sub.getFileName());
            addFolder (menu.children, walk, sub, depth + 1);
            if (hasNonSeparator (menu.children))
                into.push_back (std::move (menu));
        }
    }

    for (const auto& file : children.responses)
    {
        if (walk.responsesLeft <= 0)
            break;
        // A pipe or a device named like a response can never be one.
        if (! isRegularFile (file))
            continue;
        --walk.responsesLeft;
        const auto path = file.getFullPathName();
        walk.identifiers.add (path);
        into.push_back (item (walk.identifiers.size(), file.getFileNameWithoutExtension(), path == walk.requested));
    }
}

void addFolderMenu (Model& model, Walk& walk, const juce::File& folder, const juce::String& title)
{
    if (! folder.isDirectory())
        return;
    // Each tree is walked whole: a response in both is listed under both.
    walk.foldersRead.clear();
    Entry sub = plain (Entry::Kind::subMenu, title);
    addFolder (sub.children, walk, folder, 0);
    if (hasNonSeparator (sub.children))
        model.entries.push_back (std::move (sub));
}
} // namespace

juce::File factoryFolder()
{
    return juce::File ("/Library/Application Support/QV/QV IR");
}

juce::File userFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("QV IR");
}

Model build (const juce::String& requested, const juce::File& factory, const juce::File& user)
{
    Model model;
    model.entries.push_back (plain (Entry::Kind::header, "IR sulle ripetizioni"));
    for (int j = 0; j < cv::kNumBuiltinIrs; ++j)
    {
        const juce::String id = "qv:" + juce::String (j);
        model.identifiers.add (id);
        model.entries.push_back (item (model.identifiers.size(), "QV " + juce::String (cv::builtinIrName (j)), requested == id));
    }
    addSeparator (model.entries);

    Walk walk { requested, model.identifiers, {} };
    addFolderMenu (model, walk, factory, "IR di fabbrica (QV-Orvanel)");
    addFolderMenu (model, walk, user, "Le mie IR (Musica > QV IR)");

    addSeparator (model.entries);
    model.entries.push_back (item (chooseFileId, "Carica un file...", false));
    model.entries.push_back (item (openFolderId, "Apri la cartella QV IR", false));
    return model;
}

Choice decode (const Model& model, int menuResult)
{
    Choice c;
    if (menuResult == openFolderId)
        c.kind = Choice::Kind::openFolder;
    else if (menuResult == chooseFileId)
        c.kind = Choice::Kind::chooseFile;
    else if (menuResult >= 1 && menuResult <= model.identifiers.size())
    {
        c.kind = Choice::Kind::identifier;
        c.identifier = model.identifiers[menuResult - 1];
    }
    return c;
}

bool openUserFolder (const juce::File& folder, const std::function<void (const juce::File&)>& open)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;
    if (open)
        open (folder);
    else
        folder.startAsProcess();
    return true;
}
} // namespace cv::irmenu
