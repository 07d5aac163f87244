/*
 * Saves, lists, loads and trashes sound files through qvpresets on a real folder, and compares
 * processors before and after. The fixture empties the data folder and the trash before each test,
 * so tests can count files and expect exact lists. A typical round trip encodes a processor's
 * state block into a small XML file, finds it again by its file name and restores it into a fresh
 * processor. Refused files are checked against a Snapshot taken before the load, and those that
 * could block or never end are loaded in a forked child with limits.
 */
#include "plugin/ProcessorRig.h"
#include "presets/PresetStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <optional>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plugintest;

namespace
{
// Goes into the folder name ("QV-Calvetra Suoni") and into the plugin attribute of the saved
// files, so changing it moves both.
const juce::String product ("QV-Calvetra");

class PresetStore : public ::testing::Test
{
protected:
    // The check comes before the two deletions on purpose: a failed ASSERT leaves SetUp at once,
    // and GoogleTest then skips the test body, so nothing is deleted outside a test home.
    void SetUp() override
    {
        // Each test process has its own home (see the test main).
        ASSERT_TRUE (juce::File ("~").getFullPathName().contains ("test-home")) << "refusing to touch a real home";
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Application Support").deleteRecursively();
        trash().deleteRecursively();
    }

    static juce::File folder() { return qvpresets::folderFor (product); }
    // XDG_DATA_HOME is used when the environment sets it; otherwise the path falls back to
    // ~/.local/share.
    static juce::File trash() { return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", "~/.local/share")).getChildFile ("Trash"); }

    // Puts a file into the sounds folder without going through save(), creating the folder if
    // needed. It returns void because ASSERT_TRUE needs that, and a failure leaves only this
    // helper, not the calling test.
    static void writeRaw (const juce::String& fileName, const juce::String& content)
    {
        folder().createDirectory();
        ASSERT_TRUE (folder().getChildFile (fileName).replaceWithText (content));
    }

    // Builds the envelope by joining strings, with no escaping, so a body may contain comments or
    // broken markup. The name attribute is fixed at "x", which shows that files are listed and
    // loaded by file name and not by this attribute.
    static juce::String soundFile (const juce::String& root, const juce::String& plugin, const juce::String& body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + root + " plugin=\"" + plugin + "\" name=\"x\">" + body + "</" + root + ">\r\n";
    }

    // JUCE's text form of a block: its size in bytes, a dot, then the data in JUCE's own alphabet,
    // which is not standard Base64.
    static juce::String encodedStateOf (CalvetraProcessor& p) { return stateOf (p).toBase64Encoding(); }
};
} // namespace

TEST_F (PresetStore, FolderIsUnderApplicationSupportQv)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Application Support/QV/QV-Calvetra Suoni");
    EXPECT_EQ (folder(), expected);
    EXPECT_FALSE (folder().exists()); // asking for it creates nothing
    EXPECT_TRUE (qvpresets::listNames (product).isEmpty());
}

TEST_F (PresetStore, SaveWritesTheLegalFileNameAndTheFormat)
{
    CalvetraProcessor p;
    apply (p, nonDefaults());
    // ':' and '/' are dropped from the file name, giving "Eco lungo2", while the name attribute
    // keeps the text as typed.
    ASSERT_TRUE (qvpresets::save (p, product, "Eco: lungo/2"));

    const auto file = folder().getChildFile ("Eco lungo2.qvsuono");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (qvpresets::listNames (product), juce::StringArray ("Eco lungo2"));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("<QVSUONO plugin=\"QV-Calvetra\" name=\"Eco: lungo/2\">")) << text;

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    const auto encoded = xml->getAllSubText().trim();
    const auto block = stateOf (p);
    // The number before the dot is the decoded size in bytes. Checking it and then the whole block
    // ties the file to the processor's state without any trimming or padding.
    EXPECT_TRUE (encoded.startsWith (juce::String (static_cast<int> (block.getSize())) + "."));
    juce::MemoryBlock decoded;
    ASSERT_TRUE (decoded.fromBase64Encoding (encoded));
    EXPECT_EQ (decoded, block);
}

// Quotes, markup characters and accents in a name reach the file escaped by the
// framework's writer and load back.
TEST_F (PresetStore, AwkwardNamesSaveAndLoad)
{
    struct Case
    {
        juce::String typed, fileName;
    };
    // The file names lose '"', '<', '>' and the like, but keep '&', the apostrophe, the dash and
    // the accent. The second row holds the sequences that end a CDATA section and a comment in
    // XML.
    const std::vector<Case> cases {
        { juce::String::fromUTF8 ("Sala \"grande\" <2> & 'eco' \xe2\x80\x94 citt\xc3\xa0"),
          juce::String::fromUTF8 ("Sala grande 2 & 'eco' \xe2\x80\x94 citt\xc3\xa0") },
        { "]]> --> x", "]] -- x" },
    };
    for (const auto& c : cases)
    {
        CalvetraProcessor saved;
        setPlain (saved, "mix", 0.8f);
        // The typed name also goes into the response path, so the awkward characters travel inside
        // the encoded state as well as in the name attribute.
        saved.irLoader.request ("/tmp/" + c.typed + ".wav");
        ASSERT_TRUE (qvpresets::save (saved, product, c.typed)) << c.typed;
        ASSERT_TRUE (folder().getChildFile (c.fileName + ".qvsuono").existsAsFile()) << c.fileName;

        CalvetraProcessor loaded;
        // Loading takes the name of the file, not the one typed.
        ASSERT_TRUE (qvpresets::load (loaded, product, c.fileName)) << c.fileName;
        EXPECT_NEAR (plain (loaded, "mix"), 0.8f, 1e-6f) << c.fileName;
        EXPECT_EQ (loaded.irLoader.requested(), "/tmp/" + c.typed + ".wav") << c.fileName;
    }
}

TEST_F (PresetStore, LoadRestoresEveryValueTheIrAndTheLock)
{
    CalvetraProcessor saved;
    apply (saved, nonDefaults());
    saved.irLoader.request ("qv:6");
    ASSERT_TRUE (qvpresets::save (saved, product, "Nastro"));

    CalvetraProcessor loaded;
    // Counts only the notifications that set all three flags together, so a narrower change sent
    // during the load does not satisfy the check below.
    struct DisplayUpdates : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
        {
            if (d.programChanged && d.parameterInfoChanged && d.latencyChanged)
                ++count;
        }
        int count = 0;
    } host;
    loaded.addListener (&host);
    ASSERT_TRUE (qvpresets::load (loaded, product, "Nastro"));
    // host is declared after loaded and so is destroyed first; it must be removed before the scope
    // ends.
    loaded.removeListener (&host);

    // The tolerance grows with the value: 300 is allowed 0.003 of error, and anything below 1 a
    // fixed 1e-5.
    for (const auto& s : nonDefaults())
        EXPECT_NEAR (plain (loaded, s.id), s.value, 1e-5f * std::max (1.0f, std::abs (s.value))) << s.id;
    EXPECT_EQ (loaded.irLoader.requested(), "qv:6");
    EXPECT_TRUE (loaded.isSendModeLocked());
    EXPECT_GE (host.count, 1);
}

TEST_F (PresetStore, SavingUnderAnExistingNameReplacesTheFile)
{
    CalvetraProcessor p;
    setPlain (p, "mix", 0.2f);
    ASSERT_TRUE (qvpresets::save (p, product, "Ambiente"));
    // The two saves differ in mix, so the value read back tells which of them the file holds.
    setPlain (p, "mix", 0.9f);
    ASSERT_TRUE (qvpresets::save (p, product, "Ambiente"));

    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no temporary left
    CalvetraProcessor fresh;
    ASSERT_TRUE (qvpresets::load (fresh, product, "Ambiente"));
    EXPECT_NEAR (plain (fresh, "mix"), 0.9f, 1e-6f);
}

TEST_F (PresetStore, FilesWrittenOtherwiseStillLoad)
{
    CalvetraProcessor source;
    apply (source, nonDefaults());
    const auto encoded = encodedStateOf (source);

    juce::String wrapped; // the text broken into lines of 60, as an editor might leave it
    // substring stops at the end of the text, so the last line may be shorter than 60 characters.
    for (int i = 0; i < encoded.length(); i += 60)
        wrapped << encoded.substring (i, i + 60) << "\r\n";

    struct Case
    {
        const char* fileName;
        juce::String content;
    };
    // Each row departs from what save() writes in one respect: line breaks, letter case of the
    // root, plugin attribute, surrounding space, name attribute, file name or comments. All of
    // them carry the same encoded state, so one set of checks fits every row.
    const std::vector<Case> cases {
        { "A capo.qvsuono", soundFile ("QVSUONO", "QV-Calvetra", wrapped) },
        { "Minuscolo.qvsuono", soundFile ("qvsuono", "QV-Calvetra", encoded) },
        { "Altro plugin.qvsuono", soundFile ("QVSUONO", "QV-Altro", encoded) },
        { "Spazi.qvsuono", soundFile ("QVSUONO", "QV-Calvetra", "\r\n   " + encoded + "\r\n\t") },
        // Copied in under a new file name: listed and loaded under that name.
        { "Copia di Eco.qvsuono", soundFile ("QVSUONO", "QV-Calvetra", encoded).replace ("name=\"x\"", "name=\"Eco\"") },
        // A backslash is an ordinary character of a file name here.
        { "Copia 1\\2.qvsuono", soundFile ("QVSUONO", "QV-Calvetra", encoded) },
        { "Commentato.qvsuono", soundFile ("QVSUONO", "QV-Calvetra", "<!-- il blocco -->" + encoded).replace ("?>", "?><!-- a mano -->") },
    };

    // All files are written before the first is loaded, so each name has to be found in a full
    // list.
    for (const auto& c : cases)
        writeRaw (c.fileName, c.content);

    for (const auto& c : cases)
    {
        const auto name = juce::File (c.fileName).getFileNameWithoutExtension();
        EXPECT_TRUE (qvpresets::listNames (product).contains (name)) << c.fileName;
        CalvetraProcessor p;
        ASSERT_TRUE (qvpresets::load (p, product, name)) << c.fileName;
        EXPECT_NEAR (plain (p, "lowcut"), 300.0f, 0.01f) << c.fileName;
        EXPECT_TRUE (p.isSendModeLocked()) << c.fileName;
    }
}

TEST_F (PresetStore, ListingIsInNaturalOrderAndOnlySoundFiles)
{
    CalvetraProcessor p;
    // Saved out of order on purpose. The expected list ignores case and compares numbers by value:
    // "eco 3" falls between "Eco 2" and "Eco 10", where plain text order would put "Eco 10" first.
    for (auto* name : { "Eco 10", "Eco 2", "eco 3", "Zeta 1", "Ambiente" })
        ASSERT_TRUE (qvpresets::save (p, product, name));
    writeRaw ("nota.txt", "non un suono");
    // A folder with the extension of a sound must not be listed, nor may the file inside it.
    folder().getChildFile ("Vecchi.qvsuono").createDirectory();
    folder().getChildFile ("Vecchi.qvsuono").getChildFile ("Dentro.qvsuono").replaceWithText ("x");

    EXPECT_EQ (qvpresets::listNames (product), juce::StringArray ({ "Ambiente", "Eco 2", "eco 3", "Eco 10", "Zeta 1" }));
}

TEST_F (PresetStore, DamagedFilesAreRefusedAndTouchNothing)
{
    CalvetraProcessor source;
    apply (source, nonDefaults());
    const auto encoded = encodedStateOf (source);
    // Wraps a body in a correct envelope, so a refusal can only come from the body.
    const auto bodyWith = [&] (const juce::String& body) { return soundFile ("QVSUONO", "QV-Calvetra", body); };

    // A valid encoding of bytes that are no state block.
    juce::MemoryBlock garbage;
    for (int i = 0; i < 64; ++i)
        garbage.append ("QV", 2);
    // A copy of a good block with only its first byte changed: the size and everything after it
    // still fit, which leaves the magic as the one thing to refuse.
    juce::MemoryBlock otherMagic (stateOf (source));
    static_cast<char*> (otherMagic.getData())[0] = 'W';

    struct Case
    {
        const char* what;
        juce::String content;
    };
    // The rows go from the outside in: the XML, the root, the encoding, then the decoded block.
    // "2000000000.AAAA" announces two billion bytes with four characters behind them. In the
    // nested rows no <a> is ever closed; "/>" inside a value or in plain text looks like a closing
    // mark, and a depth count that believed it would stay low.
    const std::vector<Case> cases {
        { "not XML", "QVSUONO, ma non XML" },
        { "another root", soundFile ("SUONO", "QV-Calvetra", encoded) },
        { "no size", bodyWith (encoded.fromFirstOccurrenceOf (".", false, false)) },
        { "a character outside the alphabet", bodyWith (encoded.replaceSection (encoded.length() / 2, 1, "$")) },
        { "characters missing", bodyWith (encoded.dropLastCharacters (3)) },
        { "negative size", bodyWith ("-5.AAAAAAA") },
        { "huge size", bodyWith ("2000000000.AAAA") },
        { "empty text", bodyWith ({}) },
        { "blank text", bodyWith ("  \r\n  ") },
        { "zero size", bodyWith ("0.") },
        { "valid encoding of garbage", bodyWith (garbage.toBase64Encoding()) },
        { "state with another magic", bodyWith (otherMagic.toBase64Encoding()) },
        { "document type", "<!DOCTYPE QVSUONO [<!ENTITY e \"&e;\">]>" + bodyWith (encoded + "&e;") },
        // The framework's parser recurses once per level: a file nesting far
        // deeper than a sound would exhaust the stack, however its closing marks hide.
        { "nested 200000 deep", bodyWith (encoded + juce::String::repeatedString ("<a>", 200000)) },
        { "nested deep, \"/>\" in a value", bodyWith (encoded + juce::String::repeatedString ("<a v=\"/>\">", 200000)) },
        { "nested deep, \"/>\" in the text", bodyWith (encoded + juce::String::repeatedString ("<a>/>", 200000)) },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        const auto name = "Rotto " + juce::String (++n);
        writeRaw (name + ".qvsuono", c.content);
        CalvetraProcessor p;
        // A response other than the initial one is requested first, so a failed load that cleared
        // or replaced it would show up in the snapshot.
        p.irLoader.request ("qv:2");
        const auto before = Snapshot::of (p);
        EXPECT_FALSE (qvpresets::load (p, product, name)) << c.what;
        EXPECT_TRUE (Snapshot::of (p) == before) << c.what;
    }

    CalvetraProcessor p;
    EXPECT_FALSE (qvpresets::load (p, product, "Mai salvato"));
    EXPECT_FALSE (qvpresets::load (p, product, "../QV-Calvetra Suoni/Rotto 1"));
    // A successful load turns this lock on, as other tests here check, so it must still be off
    // after failed ones.
    EXPECT_FALSE (p.isSendModeLocked());
}

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. The latter is
// tested in an #if of its own because a preprocessor without it could not parse the call in the
// same condition.
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
 #else
constexpr bool underAddressSanitizer = false;
 #endif
#else
constexpr bool underAddressSanitizer = false;
#endif

// Runs f in a child process given `seconds` to end and, outside the sanitizer
// build (whose shadow memory needs the address space), 4 GiB of address space:
// a load that blocks or reads without end fails the test instead of holding up
// or exhausting the machine. f's answer, or nothing when the child did not end
// by itself.
std::optional<bool> inBoundedChild (const std::function<bool()>& f, unsigned seconds)
{
    const pid_t pid = ::fork();
    // fork returns 0 in the child alone. The alarm's default action kills the child, which the
    // parent sees as no normal exit. The child leaves through _exit, so it does not run the exit
    // handlers and static destructors that belong to the test process.
    if (pid == 0)
    {
        ::alarm (seconds);
        if (! underAddressSanitizer)
        {
            // 4ull << 30 is 4294967296 bytes, given as both the soft and the hard limit. An
            // allocation beyond it fails in the child and leaves the parent untouched.
            const rlimit limit { 4ull << 30, 4ull << 30 };
            ::setrlimit (RLIMIT_AS, &limit);
        }
        ::_exit (f() ? 1 : 0);
    }
    int status = 0;
    // A failed fork, a failed wait and a child ended by a signal all give an empty answer, which
    // keeps "did not end" apart from "answered false".
    if (pid < 0 || ::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
        return std::nullopt;
    // Matches the child's exit code, where 1 stands for true.
    return WEXITSTATUS (status) == 1;
}
} // namespace

// Sound files that are a pipe or a link to an endless device: refused without
// blocking or reading, and not listed. A link to a real sound file is one.
TEST_F (PresetStore, OnlyRegularFilesAreRead)
{
    CalvetraProcessor source;
    apply (source, nonDefaults());
    // This save also creates the folder in which the pipe and the links are made next.
    ASSERT_TRUE (qvpresets::save (source, product, "Vero"));
    const auto path = [] (const char* name) { return folder().getChildFile (juce::String (name) + ".qvsuono").getFullPathName(); };
    // Opening a pipe for reading blocks until somebody opens it for writing, and nobody does here,
    // so the file type has to be checked before the open.
    ASSERT_EQ (::mkfifo (path ("Tubo").toRawUTF8(), 0600), 0);
    // /dev/zero and /dev/urandom never reach an end of file, so reading one whole would not
    // finish.
    ASSERT_EQ (::symlink ("/dev/zero", path ("Zero").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("/dev/urandom", path ("Caso").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (path ("Vero").toRawUTF8(), path ("Collegamento").toRawUTF8()), 0);

    for (const char* name : { "Tubo", "Zero", "Caso" })
    {
        CalvetraProcessor p;
        p.irLoader.request ("qv:2");
        const auto before = Snapshot::of (p);
        // The child works on its own copy of memory, so the parent's p would look unchanged
        // whatever the load did. The comparison is therefore made inside the child, and both
        // answers are folded into one bool.
        const auto refused = inBoundedChild ([&] { return ! qvpresets::load (p, product, name) && Snapshot::of (p) == before; }, 20);
        // Has to be an ASSERT: the next line dereferences the optional, which is empty when the
        // child was stopped.
        ASSERT_TRUE (refused.has_value()) << name << ": the load did not end";
        EXPECT_TRUE (*refused) << name;
    }

    // A link to a regular file counts as the file itself, so both processors must end in the same
    // state.
    CalvetraProcessor throughLink, direct;
    EXPECT_TRUE (qvpresets::load (throughLink, product, "Collegamento"));
    ASSERT_TRUE (qvpresets::load (direct, product, "Vero"));
    EXPECT_TRUE (Snapshot::of (throughLink) == Snapshot::of (direct));

    // The pipe and the two device links stay out of the list, while the link to a sound is in it.
    juce::StringArray expected;
    expected.add ("Collegamento");
    expected.add ("Vero");
    EXPECT_EQ (qvpresets::listNames (product), expected);
}

TEST_F (PresetStore, SaveFailuresReturnFalse)
{
    CalvetraProcessor p;
    // A name with nothing legal in it has no file name.
    EXPECT_FALSE (qvpresets::save (p, product, "?*:/"));

    // A plain file where the folder "QV" should be: the folder cannot be created.
    const auto qv = folder().getParentDirectory();
    // SetUp removed "Application Support", so it is created again before a file can be written in
    // the place of "QV" inside it.
    qv.getParentDirectory().createDirectory();
    ASSERT_TRUE (qv.replaceWithText ("blocca"));
    EXPECT_FALSE (qvpresets::save (p, product, "Eco"));
    EXPECT_FALSE (folder().exists());
}

TEST_F (PresetStore, EachInstanceHasItsOwnCurrentName)
{
    // Both instances are alive at the same time, and currentSoundName() returns a reference, so
    // assigning to it sets the name. A name shared between instances would already show in b after
    // a is written.
    CalvetraProcessor a, b;
    EXPECT_TRUE (a.currentSoundName().isEmpty());
    a.currentSoundName() = "Eco lungo2";
    EXPECT_TRUE (b.currentSoundName().isEmpty());
    b.currentSoundName() = "Nastro";
    EXPECT_EQ (a.currentSoundName(), "Eco lungo2");
    EXPECT_EQ (b.currentSoundName(), "Nastro");

    // Loading does not change it: only the preset button does.
    ASSERT_TRUE (qvpresets::save (b, product, "Nastro"));
    ASSERT_TRUE (qvpresets::load (a, product, "Nastro"));
    EXPECT_EQ (a.currentSoundName(), "Eco lungo2");
}

TEST_F (PresetStore, ANewInstanceWhereAnOldOneLivedStartsWithoutAName)
{
    // Instances built one after another at the same address, as a host that
    // closes one project and opens the next may do: none inherits a sound name.
    alignas (CalvetraProcessor) static unsigned char storage[sizeof (CalvetraProcessor)];
    // Several rounds are needed, since the first has no earlier instance to inherit from.
    for (int round = 0; round < 4; ++round)
    {
        // Placement new reuses the same storage each round, so anything remembered by address and
        // not removed on destruction would come back here.
        auto* p = new (storage) CalvetraProcessor();
        EXPECT_TRUE (p->currentSoundName().isEmpty()) << "round " << round;
        p->currentSoundName() = "Vecchio " + juce::String (round);
        // Storage handed to placement new is not destroyed by itself, so the destructor is called
        // by hand before the next round builds over it.
        p->~CalvetraProcessor();
    }
}

TEST_F (PresetStore, DeleteReachesTheTrashEvenWhenItDidNotExist)
{
    // With no trash at the start, the files found later can only come from this test's own
    // deletions.
    ASSERT_FALSE (trash().exists());
    ASSERT_FALSE (juce::File ("~/.Trash").exists());
    CalvetraProcessor p;
    ASSERT_TRUE (qvpresets::save (p, product, "Eco 2"));
    ASSERT_TRUE (qvpresets::moveToTrash (product, "Eco 2"));
    EXPECT_FALSE (folder().getChildFile ("Eco 2.qvsuono").exists());
    EXPECT_TRUE (qvpresets::listNames (product).isEmpty());

    // The layout is that of the freedesktop.org trash: the file itself under files/, and a record
    // of its origin under info/ with the same name plus ".trashinfo".
    const auto trashed = trash().getChildFile ("files/Eco 2.qvsuono");
    ASSERT_TRUE (trashed.existsAsFile());
    EXPECT_TRUE (juce::parseXML (trashed) != nullptr);
    const auto info = trash().getChildFile ("info/Eco 2.qvsuono.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\n")) << info;
    // Path is percent-encoded. Only spaces are replaced in the expected text, so this check relies
    // on a home path with no other character that needs escaping.
    const auto encodedPath = folder().getChildFile ("Eco 2.qvsuono").getFullPathName().replace (" ", "%20");
    EXPECT_TRUE (info.contains ("\nPath=" + encodedPath + "\n")) << info;
    EXPECT_TRUE (info.contains ("\nDeletionDate=")) << info;

    // The same name deleted again keeps both in the trash.
    ASSERT_TRUE (qvpresets::save (p, product, "Eco 2"));
    ASSERT_TRUE (qvpresets::moveToTrash (product, "Eco 2"));
    // The second deletion gets " (2)" before the extension, in files/ and info/ alike, so each
    // record still matches its file and the first pair is not overwritten.
    EXPECT_TRUE (trash().getChildFile ("files/Eco 2 (2).qvsuono").existsAsFile());
    EXPECT_TRUE (trash().getChildFile ("info/Eco 2 (2).qvsuono.trashinfo").existsAsFile());
    EXPECT_TRUE (trashed.existsAsFile());

    // Nothing to delete: nothing happens.
    EXPECT_FALSE (qvpresets::moveToTrash (product, "Eco 2"));
}

// Whatever a user types, the sound lands in the sounds folder, comes back in
// the list under its file name, loads, and goes to the trash from there; the
// home folder and the host's current folder get nothing.
TEST_F (PresetStore, EveryTypedNameLandsInTheFolderAndComesBack)
{
    const juce::String accented = juce::String::fromUTF8 ("\xc3\xa8"); // two bytes in UTF-8
    struct Case
    {
        juce::String typed, fileName; // fileName empty: nothing saved
    };
    // Slashes and control characters vanish, and so do leading dots and spaces: "../x" becomes
    // "..x" and then "x", while ".." leaves nothing. Inner dots and '~' stay. Length is cut both
    // ways: 300 letters become 128, but 150 accented ones would be 300 bytes, above the 255 Linux
    // allows in a name, and are cut to 100, or 200 bytes.
    const std::vector<Case> cases {
        { "~Eco", "~Eco" },
        { "~root", "~root" },
        { "~/x", "~x" },
        { "~", "~" },
        { "a/b/../c", "ab..c" },
        { "../x", "x" },
        { "..", "" },
        { ".nascosto", "nascosto" },
        { " . Eco", "Eco" },
        { "  Eco con spazi  ", "Eco con spazi" },
        { "riga\nnuova\tcon tab", "riganuovacon tab" },
        { juce::String::repeatedString ("a", 300), juce::String::repeatedString ("a", 128) },
        { juce::String::repeatedString (accented, 150), juce::String::repeatedString (accented, 100) },
    };

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto elsewhere = home.getChildFile ("cartella dell'host");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto previousCwd = juce::File::getCurrentWorkingDirectory();
    // The working directory moves to an empty folder, so that a name mistaken for a relative path
    // would leave a file there and be noticed.
    ASSERT_TRUE (elsewhere.setAsCurrentWorkingDirectory());
    // Counted after the host's folder is created, so that folder does not appear as a change at
    // the end.
    const auto homeBefore = home.findChildFiles (juce::File::findFilesAndDirectories, false).size();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.toStdString());
        CalvetraProcessor saved;
        setPlain (saved, "mix", 0.3f);
        EXPECT_EQ (qvpresets::fileNameFor (c.typed), c.fileName);
        // save() must succeed exactly when some legal file name is left.
        EXPECT_EQ (qvpresets::save (saved, product, c.typed), c.fileName.isNotEmpty());
        const auto inFolder = folder().findChildFiles (juce::File::findFiles, false);
        if (c.fileName.isEmpty())
        {
            EXPECT_TRUE (inFolder.isEmpty());
            continue;
        }
        // Exactly one file is expected because each earlier row sent its own to the trash; ASSERT
        // also guards the index used below.
        ASSERT_EQ (inFolder.size(), 1);
        EXPECT_EQ (inFolder[0].getFileName(), c.fileName + ".qvsuono");
        EXPECT_EQ (qvpresets::listNames (product), juce::StringArray (c.fileName));
        EXPECT_EQ (qvpresets::fileFor (product, c.fileName), inFolder[0]);

        CalvetraProcessor loaded;
        ASSERT_TRUE (qvpresets::load (loaded, product, c.fileName));
        EXPECT_NEAR (plain (loaded, "mix"), 0.3f, 1e-6f);
        // Saving again under the same name replaces the one file.
        ASSERT_TRUE (qvpresets::save (loaded, product, c.typed));
        EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false).size(), 1);
        // Empties the folder for the next row, whose count starts from zero.
        EXPECT_TRUE (qvpresets::moveToTrash (product, c.fileName));
        EXPECT_TRUE (folder().findChildFiles (juce::File::findFiles, false).isEmpty());
    }

    // Nothing may have reached the working directory, nor appeared directly in the home folder
    // through a name beginning with '~'.
    EXPECT_TRUE (elsewhere.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
    EXPECT_EQ (home.findChildFiles (juce::File::findFilesAndDirectories, false).size(), homeBefore);
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    previousCwd.setAsCurrentWorkingDirectory();
}
