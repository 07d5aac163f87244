// The SUONI button: its menu for every state of the sounds folder, each result
// path on real files, and the name dialog typed into under a real X server.
#include "EditorRig.h"

#include "editor/DisplayText.h"
#include "editor/PresetButton.h"
#include "presets/FactorySounds.h"
#include "presets/PresetStore.h"
#include "shared/MachineNames.h"

#include <ostream>
#include <string>
#include <vector>

using namespace editorrig;

using qvpresets::MenuEntry;

namespace
{
const juce::String product = "QV-Calvetra";

juce::File soundsFolder() { return qvpresets::folderFor (product); }

// Each test starts with an empty sounds folder in the test's own home.
struct SoundsFolder : ::testing::Test
{
    void SetUp() override
    {
        soundsFolder().deleteRecursively();
        processor = std::make_unique<CalvetraProcessor>();
        button = std::make_unique<qvpresets::Button> (*processor, product);
    }
    void TearDown() override
    {
        button.reset();
        processor.reset();
        soundsFolder().deleteRecursively();
    }
    juce::String& current() { return processor->currentSoundName(); }

    std::unique_ptr<CalvetraProcessor> processor;
    std::unique_ptr<qvpresets::Button> button;
};

MenuEntry header (const char* t) { return { MenuEntry::Kind::header, 0, juce::String::fromUTF8 (t), false, false }; }
MenuEntry sep() { return { MenuEntry::Kind::separator, 0, {}, false, false }; }
MenuEntry item (int id, const char* t, bool enabled = true, bool ticked = false) { return { MenuEntry::Kind::item, id, juce::String::fromUTF8 (t), enabled, ticked }; }

std::string describe (const std::vector<MenuEntry>& entries)
{
    std::string s;
    for (const auto& e : entries)
        s += std::to_string (static_cast<int> (e.kind)) + ":" + std::to_string (e.id) + ":" + e.text.toStdString()
             + (e.enabled ? "" : " (off)") + (e.ticked ? " (v)" : "") + "\n";
    return s;
}
} // namespace

namespace
{
MenuEntry submenu (const char* t, bool ticked = false) { return { MenuEntry::Kind::submenu, 0, juce::String::fromUTF8 (t), true, ticked }; }
MenuEntry submenuEnd() { return { MenuEntry::Kind::submenuEnd, 0, {}, false, false }; }

// The SUONI menu for a current sound, the names in the sounds folder and the
// factory bank it lists (none, or three sounds of two machines).
struct MenuState
{
    const char* name;
    const char* current;
    bool currentIsFactory;
    juce::StringArray names;
    bool withBank;
    std::vector<MenuEntry> expected;
};

std::vector<MenuState> menuStates()
{
    return {
        // Every state of the folder.
        { "no_sounds", "", false, {}, false,
          { header ("I miei suoni"), item (1, "Salva come nuovo suono..."), sep(), item (-1, "Nessun suono salvato", false), sep(),
            item (4, "Apri la cartella dei suoni") } },
        { "current_sound_in_the_folder", "Eco lungo2", false, { "Ambiente", "Eco lungo2", "eco lungo2" }, false,
          { header ("Suono: Eco lungo2"), item (1, "Salva come nuovo suono..."), item (2, "Sovrascrivi \"Eco lungo2\""),
            item (3, "Elimina \"Eco lungo2\""), sep(), item (100, "Ambiente"), item (101, "Eco lungo2", true, true),
            item (102, "eco lungo2"), sep(), item (4, "Apri la cartella dei suoni") } },
        { "current_sound_gone_from_the_folder", "Eco lungo2", false, { "Ambiente" }, false,
          { header ("Suono: Eco lungo2"), item (1, "Salva come nuovo suono..."), sep(), item (100, "Ambiente"), sep(),
            item (4, "Apri la cartella dei suoni") } },
        { "current_sound_gone_folder_empty", "Vecchio", false, {}, false,
          { header ("Suono: Vecchio"), item (1, "Salva come nuovo suono..."), sep(), item (-1, "Nessun suono salvato", false), sep(),
            item (4, "Apri la cartella dei suoni") } },
        { "no_current_sound_names_listed", "", false, { "A", "B" }, false,
          { header ("I miei suoni"), item (1, "Salva come nuovo suono..."), sep(), item (100, "A"), item (101, "B"), sep(),
            item (4, "Apri la cartella dei suoni") } },
        // Factory sounds in their own submenu, never overwritten or deleted.
        { "bank_and_no_sounds_of_ones_own", "", false, {}, true,
          { header ("I miei suoni"), item (1, "Salva come nuovo suono..."), sep(), item (-1, "Nessun suono salvato", false), sep(),
            submenu ("Suoni di fabbrica"), header ("DIGITAL"), item (qvpresets::firstFactoryId, "Pulito"),
            item (qvpresets::firstFactoryId + 1, "Ping-pong"), header ("DUAL"), item (qvpresets::firstFactoryId + 2, "Doppio"),
            submenuEnd(), sep(), item (4, "Apri la cartella dei suoni") } },
        // A sound of one's own under a factory name is a different sound: only the factory one is current.
        { "bank_sound_current_and_a_sound_of_ones_own_of_that_name", "Ping-pong", true, { "Ping-pong" }, true,
          { header ("Suono: Ping-pong"), item (1, "Salva come nuovo suono..."), sep(), item (100, "Ping-pong"), sep(),
            submenu ("Suoni di fabbrica", true), header ("DIGITAL"), item (qvpresets::firstFactoryId, "Pulito"),
            item (qvpresets::firstFactoryId + 1, "Ping-pong", true, true), header ("DUAL"), item (qvpresets::firstFactoryId + 2, "Doppio"),
            submenuEnd(), sep(), item (4, "Apri la cartella dei suoni") } },
        { "bank_and_the_sound_of_ones_own_of_that_name_current", "Ping-pong", false, { "Ping-pong" }, true,
          { header ("Suono: Ping-pong"), item (1, "Salva come nuovo suono..."), item (2, "Sovrascrivi \"Ping-pong\""),
            item (3, "Elimina \"Ping-pong\""), sep(), item (100, "Ping-pong", true, true), sep(),
            submenu ("Suoni di fabbrica"), header ("DIGITAL"), item (qvpresets::firstFactoryId, "Pulito"),
            item (qvpresets::firstFactoryId + 1, "Ping-pong"), header ("DUAL"), item (qvpresets::firstFactoryId + 2, "Doppio"),
            submenuEnd(), sep(), item (4, "Apri la cartella dei suoni") } },
    };
}

void PrintTo (const MenuState& state, std::ostream* out) { *out << state.name; }

struct Entries : ::testing::TestWithParam<MenuState> {};
} // namespace

TEST_P (Entries, ForTheFolderAndTheBank)
{
    const auto& state = GetParam();
    const std::vector<qvpresets::FactoryEntry> bank { { "Pulito", "DIGITAL" }, { "Ping-pong", "DIGITAL" }, { "Doppio", "DUAL" } };
    EXPECT_EQ (describe (qvpresets::menuEntries (state.current, state.names, state.withBank ? bank : std::vector<qvpresets::FactoryEntry> {},
                                                 state.currentIsFactory)),
               describe (state.expected));
}

INSTANTIATE_TEST_SUITE_P (PresetMenu, Entries, ::testing::ValuesIn (menuStates()),
                          [] (const ::testing::TestParamInfo<MenuState>& row) { return std::string (row.param.name); });

TEST_F (SoundsFolder, ResultPathsOnRealFiles)
{
    ASSERT_TRUE (qvpresets::save (*processor, product, "Eco 10"));
    processor->parameters().getParameter ("mix")->setValueNotifyingHost (0.9f);
    ASSERT_TRUE (qvpresets::save (*processor, product, "Eco 2"));
    const auto names = qvpresets::listNames (product);
    ASSERT_EQ (names, juce::StringArray ({ "Eco 2", "Eco 10" }));

    // Recall "Eco 10" (mix 0.35): the state comes back and the name is current.
    button->menuResult (101, names, "");
    EXPECT_NEAR (processor->parameters().getParameter ("mix")->getValue(), 0.35f, 1e-6f);
    EXPECT_EQ (current(), "Eco 10");
    EXPECT_EQ (describe (qvpresets::menuEntries (current(), qvpresets::listNames (product))),
               describe ({ header ("Suono: Eco 10"), item (1, "Salva come nuovo suono..."), item (2, "Sovrascrivi \"Eco 10\""),
                           item (3, "Elimina \"Eco 10\""), sep(), item (100, "Eco 2"), item (101, "Eco 10", true, true), sep(),
                           item (4, "Apri la cartella dei suoni") }));

    // Overwrite: the file now holds the changed state, the name stays.
    processor->parameters().getParameter ("mix")->setValueNotifyingHost (0.6f);
    button->menuResult (2, names, "Eco 10");
    EXPECT_EQ (current(), "Eco 10");
    processor->parameters().getParameter ("mix")->setValueNotifyingHost (0.1f);
    ASSERT_TRUE (qvpresets::load (*processor, product, "Eco 10"));
    EXPECT_NEAR (processor->parameters().getParameter ("mix")->getValue(), 0.6f, 1e-6f);

    // A file that fails to load changes neither the state nor the name.
    qvpresets::fileFor (product, "Eco 2").replaceWithText ("not a sound");
    button->menuResult (100, names, "Eco 10");
    EXPECT_EQ (current(), "Eco 10");
    EXPECT_NEAR (processor->parameters().getParameter ("mix")->getValue(), 0.6f, 1e-6f);

    // Delete: the file leaves the folder and the name is emptied.
    button->menuResult (3, names, "Eco 10");
    EXPECT_FALSE (qvpresets::fileFor (product, "Eco 10").exists());
    EXPECT_EQ (current(), "");
    EXPECT_EQ (qvpresets::menuEntries (current(), qvpresets::listNames (product)).front().text, "I miei suoni");

    // Out-of-range and dismissed results do nothing.
    current() = "x";
    for (int r : { 0, -1, 5, 99, 102, 1000 })
        button->menuResult (r, names, "x");
    EXPECT_EQ (current(), "x");
    EXPECT_TRUE (qvpresets::fileFor (product, "Eco 2").exists());
}

TEST_F (SoundsFolder, TheCurrentSoundOutlivesTheEditorNotTheInstance)
{
    ASSERT_TRUE (qvpresets::save (*processor, product, "Eco"));
    const auto names = qvpresets::listNames (product);
    {
        const auto editor = openEditor (*processor);
        inside (*editor).presetButton.menuResult (100, names, "");
    }
    // Closed and opened again: the new editor's SUONI menu still names the sound.
    const auto reopened = openEditor (*processor);
    EXPECT_EQ (qvpresets::menuEntries (processor->currentSoundName(), names).front().text, "Suono: Eco");
}

TEST_F (SoundsFolder, ButtonTextTooltipAndMenuAfterTheButtonIsGone)
{
    EXPECT_EQ (button->getButtonText(), "SUONI");
    EXPECT_EQ (button->getTooltip(), "Salva il suono o richiama un suono salvato (vale in tutte le sessioni)");
    if (! haveXServer())
        GTEST_SKIP() << "no X display";

    // A menu still open when the editor closes: its callback finds no button.
    juce::Component parent;
    parent.setBounds (0, 0, 200, 100);
    parent.addToDesktop (0);
    parent.setVisible (true);
    parent.addAndMakeVisible (*button);
    button->setBounds (10, 10, 104, 30);
    button->showMenu();
    testsupport::pumpFor (100);
    button.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    testsupport::pumpFor (100);
    SUCCEED();
}

TEST_F (SoundsFolder, NameDialogSavesTypedNamesOnly)
{
    if (! haveXServer())
        GTEST_SKIP() << "no X display";

    const std::string longAscii (300, 'a'), longAsciiSaved (128, 'a');
    std::string longAccented, longAccentedSaved;
    for (int i = 0; i < 150; ++i)
        longAccented += "\xc3\xa8"; // two bytes each
    longAccentedSaved = longAccented.substr (0, 200);
    struct Row
    {
        const char* what;
        const char* initial;
        const char* typed;     // typed into the field, nullptr for nothing typed
        juce::KeyPress key;
        const char* savedAs;   // file name without extension, "" for nothing saved
    };
    const Row rows[] = {
        { "typed name, Return", "", "Eco: lungo/2", juce::KeyPress (juce::KeyPress::returnKey), "Eco lungo2" },
        { "Escape saves nothing", "", "Scartato", juce::KeyPress (juce::KeyPress::escapeKey), "" },
        { "blank name saves nothing", "", "   ", juce::KeyPress (juce::KeyPress::returnKey), "" },
        // Nothing left once the characters a file name cannot hold are taken out.
        { "name of illegal characters saves nothing", "", "?*:", juce::KeyPress (juce::KeyPress::returnKey), "" },
        { "current name pre-filled, Return", "Ambiente", nullptr, juce::KeyPress (juce::KeyPress::returnKey), "Ambiente" },
        // Names that a path would read otherwise land in the sounds folder all the same.
        { "leading tilde", "", "~Eco", juce::KeyPress (juce::KeyPress::returnKey), "~Eco" },
        { "tilde and slash", "", "~/x", juce::KeyPress (juce::KeyPress::returnKey), "~x" },
        { "parent folder", "", "../x", juce::KeyPress (juce::KeyPress::returnKey), "x" },
        { "leading dots", "", ". .Eco", juce::KeyPress (juce::KeyPress::returnKey), "Eco" },
        { "dots only", "", "..", juce::KeyPress (juce::KeyPress::returnKey), "" },
        { "300 bytes", "", longAscii.c_str(), juce::KeyPress (juce::KeyPress::returnKey), longAsciiSaved.c_str() },
        { "300 bytes of accented letters", "", longAccented.c_str(), juce::KeyPress (juce::KeyPress::returnKey), longAccentedSaved.c_str() },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        soundsFolder().deleteRecursively();
        current() = row.initial;

        // "Salva come nuovo suono..." chosen from the menu built with this current name.
        button->menuResult (qvpresets::saveNewId, qvpresets::listNames (product), row.initial);
        ASSERT_NE (button->dialog, nullptr);
        auto& dialog = *button->dialog;
        EXPECT_EQ (dialog.getName(), "Salva suono");
        auto* field = dialog.getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), juce::String (row.initial));
        EXPECT_TRUE (dialog.isCurrentlyModal());

        // The field takes the keyboard as soon as the window is up.
        testsupport::waitFor ([&] { return field->hasKeyboardFocus (false); });
        ASSERT_TRUE (field->hasKeyboardFocus (false));
        if (row.typed != nullptr)
            typeText (dialog, juce::String::fromUTF8 (row.typed));
        pressKey (dialog, row.key);
        testsupport::waitFor ([&] { return button->dialog == nullptr; });
        EXPECT_EQ (button->dialog, nullptr) << "the dialog is deleted once dismissed";

        const auto files = soundsFolder().findChildFiles (juce::File::findFiles, false, "*.qvsuono");
        if (*row.savedAs == 0)
        {
            EXPECT_TRUE (files.isEmpty());
            EXPECT_EQ (current(), juce::String (row.initial));
        }
        else
        {
            ASSERT_EQ (files.size(), 1);
            EXPECT_EQ (files[0].getFileNameWithoutExtension(), row.savedAs);
            EXPECT_EQ (current(), row.savedAs);
            // The file keeps the name as typed.
            const auto xml = juce::parseXML (files[0]);
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getStringAttribute ("name"), row.typed != nullptr ? juce::String::fromUTF8 (row.typed) : juce::String (row.initial));
        }
    }
}

TEST_F (SoundsFolder, ClosingWithTheDialogOpenSavesNothingAndLeavesNoCallback)
{
    if (! haveXServer())
        GTEST_SKIP() << "no X display";
    button->askName ("Aperto");
    ASSERT_NE (button->dialog, nullptr);
    testsupport::pumpFor (50);
    button.reset();
    testsupport::pumpFor (100);
    EXPECT_FALSE (soundsFolder().exists() && soundsFolder().getNumberOfChildFiles (juce::File::findFiles) > 0);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

namespace
{
std::string lines (const juce::StringArray& texts) { return texts.joinIntoString ("\n").toStdString(); }

// The entries of a menu window as assistive technology reads them: titles, in
// order, with " (v)" after a ticked one.
juce::StringArray menuTitles (juce::Component& window)
{
    juce::StringArray titles;
    for (auto* c : componentsIn<juce::Component> (window))
        if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
            titles.add (handler->getTitle() + (handler->getCurrentState().isChecked() ? " (v)" : ""));
    return titles;
}
} // namespace

TEST_F (SoundsFolder, AFactorySoundLoadsKeepsItsNameAndItsFileCannotBeReplacedOrRemoved)
{
    const auto& bank = qvpresets::factorySounds();
    ASSERT_GE (bank.size(), 2u);
    const auto& chosen = bank[1];

    // A sound of one's own that happens to carry the factory sound's name.
    processor->parameters().getParameter ("mix")->setValueNotifyingHost (0.9f);
    ASSERT_TRUE (qvpresets::save (*processor, product, chosen.name));
    const auto ownFile = qvpresets::fileFor (product, juce::File::createLegalFileName (chosen.name));
    const auto ownBytes = ownFile.loadFileAsString();

    button->menuResult (qvpresets::firstFactoryId + 1, qvpresets::listNames (product), "");
    EXPECT_EQ (current(), chosen.name);
    EXPECT_TRUE (processor->currentSoundIsFactory());
    CalvetraProcessor reference;
    ASSERT_TRUE (qvpresets::loadFactory (reference, 1));
    juce::MemoryBlock got, expected;
    processor->getStateInformation (got);
    reference.getStateInformation (expected);
    EXPECT_EQ (got, expected) << "the factory sound's state, as a user sound loads";

    // Overwrite and delete, even if asked, leave the file of that name alone.
    const auto names = qvpresets::listNames (product);
    for (int r : { qvpresets::overwriteId, qvpresets::deleteId })
        button->menuResult (r, names, chosen.name, true);
    EXPECT_EQ (ownFile.loadFileAsString(), ownBytes);
    EXPECT_EQ (current(), chosen.name);
    EXPECT_TRUE (processor->currentSoundIsFactory());

    // Loading the user sound makes it the current one, no longer the factory sound.
    button->menuResult (qvpresets::firstSoundId + names.indexOf (chosen.name), names, chosen.name, true);
    EXPECT_FALSE (processor->currentSoundIsFactory());
    EXPECT_NEAR (processor->parameters().getParameter ("mix")->getValue(), 0.9f, 1e-6f);

    // A position past the bank does nothing.
    button->menuResult (qvpresets::firstFactoryId + static_cast<int> (bank.size()), names, "");
    EXPECT_EQ (current(), chosen.name);
    EXPECT_FALSE (processor->currentSoundIsFactory());
}

TEST_F (SoundsFolder, TheSuoniMenuListsTheWholeBankAndLoadsTheChosenSound)
{
    if (! haveXServer())
        GTEST_SKIP() << "no X display";
    const auto& bank = qvpresets::factorySounds();
    ASSERT_GE (bank.size(), 30u);

    EditorOnProcessor rig;
    auto& editor = *rig.editor;
    ASSERT_TRUE (showOnDesktop (editor));

    // SUONI, then "Suoni di fabbrica": the second entry that can be chosen, its submenu opened from the keyboard.
    auto* menu = openMenuFrom (inside (editor).presetButton, editor);
    ASSERT_NE (menu, nullptr) << "no menu";
    // ("Nessun suono salvato", disabled, is no entry one can reach.)
    EXPECT_EQ (lines (menuTitles (*menu)), lines ({ "I miei suoni", "Salva come nuovo suono...", "Suoni di fabbrica",
                                                    "Apri la cartella dei suoni" }));
    pressKey (*menu, juce::KeyPress::downKey, 2);
    pressKey (*menu, juce::KeyPress::rightKey);
    ASSERT_TRUE (testsupport::waitFor ([&] { return newWindow ({ &editor, menu }) != nullptr; })) << "no submenu";
    auto* factoryMenu = newWindow ({ &editor, menu });

    // Every factory sound, under the name of its machine.
    juce::StringArray expected;
    for (size_t i = 0; i < bank.size(); ++i)
    {
        if (i == 0 || bank[i].machine != bank[i - 1].machine)
            expected.add (cv::modeName (bank[i].machine));
        expected.add (bank[i].name);
    }
    EXPECT_EQ (lines (menuTitles (*factoryMenu)), lines (expected));

    // The first sound is highlighted; the keys step over the machine headings.
    const int chosen = 4;
    pressKey (*factoryMenu, juce::KeyPress::downKey, chosen);
    pressKey (*factoryMenu, juce::KeyPress::returnKey);
    const auto& sound = bank[static_cast<size_t> (chosen)];
    auto& shown = rig.processor.currentSoundName();
    ASSERT_TRUE (testsupport::waitFor ([&] { return shown == sound.name; })) << shown;
    EXPECT_TRUE (rig.processor.currentSoundIsFactory());

    CalvetraProcessor reference;
    ASSERT_TRUE (qvpresets::loadFactory (reference, chosen));
    for (auto* id : { "mode", "time", "repeats", "mix", "p1", "p2", "sync", "irmix" })
        EXPECT_FLOAT_EQ (raw (rig.processor, id), reference.parameters().getRawParameterValue (id)->load()) << id;
    EXPECT_EQ (cv::display::compose (rig.processor, shown, {}).soundName, sound.name.toUpperCase());

    // Opened again, the menu names the sound and ticks it, with nothing to overwrite or delete.
    auto* again = openMenuFrom (inside (editor).presetButton, editor);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (lines (menuTitles (*again)),
               lines ({ "Suono: " + sound.name, "Salva come nuovo suono...", "Suoni di fabbrica (v)", "Apri la cartella dei suoni" }));
    juce::PopupMenu::dismissAllActiveMenus();
    testsupport::waitFor ([&] { return newWindow ({ &editor }) == nullptr; });
}
