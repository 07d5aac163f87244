#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class CalvetraEditor;

// The entries of the "SCEGLI IR" menu, read from the disk as plain data: the
// popup only shows them, and tests read them. Message thread.
namespace cv::irmenu
{
constexpr int chooseFileId = 100000;
constexpr int openFolderId = 100001;
// Sub-folders are entered while the folder being read is at most this deep (top = 0).
constexpr int maxFolderDepth = 5;
// Most folders read for one menu, each top folder included, most response files
// listed and most directory entries looked at: the walk runs on the message
// thread, so a tree that links into itself or a vast library cannot hold it up.
constexpr int maxFoldersRead = 500;
constexpr int maxResponsesListed = 4000;
constexpr int maxEntriesSeen = 50000;

// "/Library/Application Support/QV/QV IR": the sibling product's factory responses.
juce::File factoryFolder();
// "QV IR" in the user's music folder: the user's own responses.
juce::File userFolder();

struct Entry
{
    enum class Kind { header, item, separator, subMenu };
    Kind kind = Kind::item;
    juce::String text;
    int id = 0;                  // items only: position in the identifier list + 1, or a command id
    bool ticked = false;         // items only
    std::vector<Entry> children; // sub-menus only
};

struct Model
{
    std::vector<Entry> entries;
    // Identifier of item id k at index k - 1: "qv:0" ... "qv:7", then full file paths.
    juce::StringArray identifiers;
};

// Builds the menu for the identifier currently requested; the two folders are
// arguments so that tests can point them at temporary folders. In each folder
// tree, sub-folders come first (as sub-menus), then the response files; a link
// to a folder already read in that tree is not followed again, and only
// regular files (or links to one) are listed.
Model build (const juce::String& requested, const juce::File& factory, const juce::File& user);

// What a menu result asks for.
struct Choice
{
    enum class Kind { nothing, identifier, chooseFile, openFolder };
    Kind kind = Kind::nothing;
    juce::String identifier;  // for Kind::identifier
};
Choice decode (const Model&, int menuResult);

// Creates the user folder when it is missing, then hands it to `open` (the
// system's file browser by default). Returns whether the folder exists.
bool openUserFolder (const juce::File& folder, const std::function<void (const juce::File&)>& open = {});
// Carries out a menu result for an editor: a response becomes its IR choice,
// "Carica un file..." opens the file chooser, "Apri la cartella QV IR" the user
// folder. Defined with the menu itself (IrMenu.cpp). Message thread.
void apply (CalvetraEditor&, const Model&, int menuResult);
} // namespace cv::irmenu
