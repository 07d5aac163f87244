/*
 * Checks the menu model on real trees made in temporary folders: `build` gets the requested
 * identifier and two folders, and most tests flatten the resulting entries into text lines and
 * compare whole lists, so order, numbering, nesting and ticks are checked together. A choosable
 * entry's id is one more than its index in `identifiers`: the eight built-ins hold 1 to 8, files
 * found in the folders follow from 9, and the two commands sit apart at 100000 and 100001. The
 * later tests turn such ids back into choices and check the user folder's creation.
 */
#include "EditorRig.h"

#include "editor/IrMenuModel.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace editorrig;
namespace im = cv::irmenu;
using Kind = im::Entry::Kind;

namespace
{
// One line per entry, indented by level: "item 3 QV Telefono *" (ticked), "sub Stanze", "---".
void describe (const std::vector<im::Entry>& entries, juce::StringArray& out)
{
    forEachEntry (entries, [&] (const im::Entry& e, int level)
    {
        // The level counts from the list passed in, not from the menu's root: the children of a
        // sub-menu described on their own start without indent.
        const juce::String indent = juce::String::repeatedString ("  ", level);
        switch (e.kind)
        {
            case Kind::header: out.add (indent + "header " + e.text); break;
            case Kind::separator: out.add (indent + "---"); break;
            case Kind::item: out.add (indent + "item " + juce::String (e.id) + " " + e.text + (e.ticked ? " *" : "")); break;
            case Kind::subMenu: out.add (indent + "sub " + e.text); break;
        }
    });
}

juce::StringArray describe (const im::Model& m)
{
    juce::StringArray out;
    describe (m.entries, out);
    return out;
}

// Looks at the top level only. The result points into `entries`, so the model must outlive it;
// null when no sub-menu has that text, which callers assert on before using it.
const im::Entry* findSub (const std::vector<im::Entry>& entries, const juce::String& text)
{
    for (const auto& e : entries)
        if (e.kind == Kind::subMenu && e.text == text)
            return &e;
    return nullptr;
}

// The ten lines each menu starts with. `tickedIndex` counts from 0 while ids count from 1, so 2
// marks "item 3 QV Telefono *"; -1 marks none.
juce::StringArray builtinLines (int tickedIndex)
{
    const char* names[] = { "Testina a nastro", "Molla", "Telefono", "Radio AM",
                            "Altoparlante 8 pollici", "Megafono", "Stanza", "Cattedrale" };
    juce::StringArray out;
    out.add ("header IR sulle ripetizioni");
    for (int j = 0; j < 8; ++j)
        out.add ("item " + juce::String (j + 1) + " QV " + names[j] + (j == tickedIndex ? " *" : ""));
    out.add ("---");
    return out;
}
} // namespace

TEST (IrMenuModel, NoFoldersGivesBuiltinsAndCommands)
{
    TempFolder t;
    auto expected = builtinLines (2);
    expected.add ("item 100000 Carica un file...");
    expected.add ("item 100001 Apri la cartella QV IR");

    // Neither folder is created, so `build` must also cope with paths that do not exist.
    const auto m = im::build ("qv:2", t.root.getChildFile ("nofactory"), t.root.getChildFile ("nouser"));
    EXPECT_EQ (describe (m), expected);
    EXPECT_EQ (m.identifiers, juce::StringArray ({ "qv:0", "qv:1", "qv:2", "qv:3", "qv:4", "qv:5", "qv:6", "qv:7" }));

    // Folders that exist but hold nothing to choose give no sub-menu either.
    t.file ("user/notes.txt");
    t.folder ("factory/vuota");
    EXPECT_EQ (describe (im::build ("qv:2", t.root.getChildFile ("factory"), t.root.getChildFile ("user"))), expected);
}

TEST (IrMenuModel, TicksCompareTheWholeIdentifier)
{
    TempFolder t;
    struct Case { const char* requested; int ticked; };
    // Near misses that a looser comparison would tick: "qv:07" read as a number is 7, "QV:1"
    // matches if case is ignored, and "qv:" could pass for 0.
    const Case cases[] = { { "qv:0", 0 }, { "qv:7", 7 }, { "qv:07", -1 }, { "QV:1", -1 }, { "qv:", -1 }, { "", -1 } };
    for (const auto& c : cases)
    {
        const auto lines = describe (im::build (c.requested, t.root.getChildFile ("f"), t.root.getChildFile ("u")));
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ (lines[j + 1].endsWith (" *"), j == c.ticked) << c.requested << " " << j;
    }
}

TEST (IrMenuModel, FolderTreeOrderSkipsAndNesting)
{
    TempFolder t;
    const auto user = t.folder ("Music/QV IR");
    t.file ("Music/QV IR/b.wav");
    t.file ("Music/QV IR/A.aiff");
    t.file ("Music/QV IR/Stanze/Grande.WAV");
    t.file ("Music/QV IR/Stanze/piccola.aif");
    t.file ("Music/QV IR/Stanze/nota.txt");
    // This folder and the next hold a loadable file, so only the folder's own name ("_" or "." in
    // front) can keep it out of the menu.
    t.file ("Music/QV IR/_old/vecchia.wav");
    t.file ("Music/QV IR/.cache/nascosta.wav");
    t.file ("Music/QV IR/Testi/leggimi.txt");       // only text: not listed
    t.file ("Music/QV IR/.punto.wav");              // a file starting with "." is an ordinary file
    t.file ("Music/QV IR/c.mp3");
    t.file ("Music/QV IR/d.Wav");                   // mixed case is not in the wildcard

    const auto m = im::build ("", t.root.getChildFile ("none"), user);
    juce::StringArray expected = builtinLines (-1);
    // Sub-folders come before the files beside them and ids are given in the order shown, so the
    // two files in Stanze take 9 and 10 before ".punto" gets 11.
    expected.addArray (juce::StringArray ({
        "sub Le mie IR (Musica > QV IR)",
        "  sub Stanze",
        "    item 9 Grande",
        "    item 10 piccola",
        "  item 11 .punto",
        "  item 12 A",
        "  item 13 b",
        "---",
        "item 100000 Carica un file...",
        "item 100001 Apri la cartella QV IR" }));
    EXPECT_EQ (describe (m), expected);
    // Eight built-ins and five files; skipped files leave no gap in the numbering. Id 9 is found
    // at index 8 and id 13 at index 12, each as a full path with the extension that the menu text
    // drops.
    ASSERT_EQ (m.identifiers.size(), 13);
    EXPECT_EQ (m.identifiers[8], user.getChildFile ("Stanze/Grande.WAV").getFullPathName());
    EXPECT_EQ (m.identifiers[12], user.getChildFile ("b.wav").getFullPathName());
}

TEST (IrMenuModel, SameFileInBothTreesListedTwiceTickedOnce)
{
    TempFolder t;
    const auto factory = t.folder ("factory");
    const auto user = t.folder ("user");
    const auto inFactory = t.file ("factory/Sala.wav");
    const auto inUser = t.file ("user/Sala.wav");

    // Both files show the same text, so only a comparison of full paths ticks the right one. Each
    // is requested in turn.
    for (const auto& requested : { inFactory, inUser })
    {
        const auto m = im::build (requested.getFullPathName(), factory, user);
        const auto* f = findSub (m.entries, "IR di fabbrica (QV-Orvanel)");
        const auto* u = findSub (m.entries, "Le mie IR (Musica > QV IR)");
        ASSERT_NE (f, nullptr);
        ASSERT_NE (u, nullptr);
        ASSERT_EQ (f->children.size(), 1u);
        ASSERT_EQ (u->children.size(), 1u);
        EXPECT_EQ (f->children[0].text, "Sala");
        EXPECT_EQ (u->children[0].text, "Sala");
        EXPECT_EQ (f->children[0].ticked, requested == inFactory);
        EXPECT_EQ (u->children[0].ticked, requested == inUser);
        // Factory entries come first and each carries its own path.
        EXPECT_EQ (m.identifiers[f->children[0].id - 1], inFactory.getFullPathName());
        EXPECT_EQ (m.identifiers[u->children[0].id - 1], inUser.getFullPathName());
        EXPECT_LT (f->children[0].id, u->children[0].id);
    }
}

TEST (IrMenuModel, FolderDepthLimit)
{
    // A file at every level of an eight-deep chain: level d is read while the
    // folder above it is at most five deep, so levels 0 to 6 show and 7, 8 do not.
    TempFolder t;
    juce::String path = "top";
    t.file (path + "/l0.wav");
    // The path grows with each step: d = 1 writes top/n1/l1.wav, d = 2 writes top/n1/n2/l2.wav.
    for (int d = 1; d <= 8; ++d)
    {
        path << "/n" << d;
        t.file (path + "/l" + juce::String (d) + ".wav");
    }
    const auto m = im::build ("", t.root.getChildFile ("none"), t.root.getChildFile ("top"));
    juce::StringArray shown;
    // Starts past the eight built-ins, leaving only the files found.
    for (int k = 8; k < m.identifiers.size(); ++k)
        shown.add (juce::File (m.identifiers[k]).getFileNameWithoutExtension());
    // Sub-folders are numbered before files, so the deepest file comes first; sorting keeps this
    // test about depth alone.
    shown.sort (false);
    EXPECT_EQ (shown, juce::StringArray ({ "l0", "l1", "l2", "l3", "l4", "l5", "l6" }));
}

// A tree as links can leave it: links back to the folder itself and to a
// parent, two links to one folder outside, a pipe and a link to a file, all
// named like responses or folders. Each folder is read once, only regular
// files are listed.
TEST (IrMenuModel, LinksAndPipesInTheTree)
{
    TempFolder t;
    const auto user = t.folder ("user");
    const auto outside = t.folder ("outside");
    t.file ("user/Sala.wav");
    t.file ("user/Stanze/Piccola.wav");
    t.file ("outside/Fuori.wav");
    const auto link = [&] (const juce::File& target, const juce::String& at)
    { ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), t.root.getChildFile (at).getFullPathName().toRawUTF8()), 0); };
    // Followed without a check, these links would multiply the listing by eight at each level.
    for (int k = 1; k <= 8; ++k)
        link (user, "user/giro" + juce::String (k));
    link (user, "user/Stanze/indietro");
    link (outside, "user/altrove");
    link (outside, "user/ancora");
    link (t.root.getChildFile ("user/Sala.wav"), "user/Collegata.wav");
    // Opening a pipe to read can block until something writes to it, so it must not be offered
    // despite its extension.
    ASSERT_EQ (::mkfifo (t.root.getChildFile ("user/Tubo.wav").getFullPathName().toRawUTF8(), 0600), 0);

    const auto m = im::build ("", t.root.getChildFile ("none"), user);
    const auto* sub = findSub (m.entries, "Le mie IR (Musica > QV IR)");
    ASSERT_NE (sub, nullptr);
    juce::StringArray lines;
    describe (sub->children, lines);
    // "ancora" gives no entry because its folder was already read through "altrove". That rule is
    // for folders: Collegata, a link to a file, is listed beside its target Sala.
    const juce::StringArray expected ({ "sub altrove", "  item 9 Fuori", "sub Stanze", "  item 10 Piccola", "item 11 Collegata", "item 12 Sala" });
    EXPECT_EQ (lines, expected);
}

TEST (IrMenuModel, DecodeResults)
{
    TempFolder t;
    const auto wav = t.file ("u/x.wav");
    const auto m = im::build ("", t.root.getChildFile ("f"), t.root.getChildFile ("u"));
    struct Case { int result; im::Choice::Kind kind; juce::String id; };
    // One file makes 9 the last valid id, so 10 is just past the end, as 100002 is past the
    // commands. 0 is what a menu returns when dismissed.
    const Case cases[] = {
        { 0, im::Choice::Kind::nothing, {} },
        { 1, im::Choice::Kind::identifier, "qv:0" },
        { 8, im::Choice::Kind::identifier, "qv:7" },
        { 9, im::Choice::Kind::identifier, wav.getFullPathName() },
        { 10, im::Choice::Kind::nothing, {} },
        { -1, im::Choice::Kind::nothing, {} },
        { 100000, im::Choice::Kind::chooseFile, {} },
        { 100001, im::Choice::Kind::openFolder, {} },
        { 100002, im::Choice::Kind::nothing, {} },
    };
    for (const auto& c : cases)
    {
        const auto choice = im::decode (m, c.result);
        EXPECT_EQ (choice.kind, c.kind) << c.result;
        EXPECT_EQ (choice.identifier, c.id) << c.result;
    }
}

TEST (IrMenuModel, OpenFolderCreatesTheUserFolder)
{
    // This test removes the user folder: only inside the private home ctest provides.
    if (std::getenv ("CALVETRA_TEST_HOME") == nullptr)
        GTEST_SKIP() << "run through ctest (private HOME)";
    const auto user = im::userFolder();
    EXPECT_EQ (user, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Music/QV IR"));
    user.deleteRecursively();
    ASSERT_FALSE (user.exists());

    // Starts as an empty file, so the comparison below holds only if the callback ran. The
    // callback stands in for showing the folder on the desktop.
    juce::File opened;
    EXPECT_TRUE (im::openUserFolder (user, [&] (const juce::File& f) { opened = f; }));
    EXPECT_TRUE (user.isDirectory());
    EXPECT_EQ (opened, user);

    // Already there: nothing inside it is touched.
    user.getChildFile ("mia.wav").replaceWithText ("x");
    EXPECT_TRUE (im::openUserFolder (user, [] (const juce::File&) {}));
    EXPECT_TRUE (user.getChildFile ("mia.wav").existsAsFile());
    user.deleteRecursively();

    // A fixed absolute path, unlike the user folder, which lies under the home directory.
    EXPECT_EQ (im::factoryFolder().getFullPathName(), "/Library/Application Support/QV/QV IR");
}
