/*
 * Runs the sound button: it lists the sounds in a menu, carries out the chosen entry and asks for
 * a name when a new sound is saved. The menu is first decided as a flat list of entries, which is
 * then turned into nested popups. The returned id is interpreted with the names and current sound
 * the menu was built from. Saving under a new name goes on through a modal dialog, whose result
 * comes back in a later callback. The processor holds the current name and its factory flag, which
 * decide the ticks and whether overwrite and delete are offered.
 */
#include "editor/PresetButton.h"

#include "presets/FactorySounds.h"
#include "presets/PresetStore.h"
#include "processor/CalvetraProcessor.h"
#include "shared/MachineNames.h"

namespace qvpresets
{
namespace
{
MenuEntry header (const juce::String& text) { return { MenuEntry::Kind::header, 0, text, false, false }; }
MenuEntry separator() { return { MenuEntry::Kind::separator, 0, {}, false, false }; }
MenuEntry item (int id, const juce::String& text, bool enabled, bool ticked) { return { MenuEntry::Kind::item, id, text, enabled, ticked }; }

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

// Writes the submenu flat, between an opening entry and an end marker, so addTo can rebuild the
// nesting.
void addFactorySubmenu (std::vector<MenuEntry>& entries, const std::vector<FactoryEntry>& factory, const juce::String& current,
                        bool currentIsFactory)
{
    // The submenu itself is ticked when a factory sound is current, so this shows without opening
    // it.
    entries.push_back ({ MenuEntry::Kind::submenu, 0, "Suoni di fabbrica", true, currentIsFactory });
    for (size_t i = 0; i < factory.size(); ++i)
    {
        // A heading is added where the group changes: groups A, A, B give headings before
        // positions 0 and 2. Sounds of one group must therefore stand together, or its heading
        // appears twice.
        if (i == 0 || factory[i].group != factory[i - 1].group)
            entries.push_back (header (factory[i].group));
        entries.push_back (item (firstFactoryId + static_cast<int> (i), factory[i].name, true,
                                 currentIsFactory && factory[i].name == current));
    }
    // Without this marker the separator and folder entry that menuEntries adds next would land
    // inside the submenu.
    entries.push_back ({ MenuEntry::Kind::submenuEnd, 0, {}, false, false });
}

// Adds entries from `next` on to the menu, up to the end of the submenu they are
// in; submenus draw with the given look-and-feel.
void addTo (juce::PopupMenu& menu, const std::vector<MenuEntry>& entries, size_t& next, juce::LookAndFeel* lookAndFeel)
{
    // All recursion levels share next by reference. For submenu, header, item, submenuEnd,
    // separator, the outer call reads position 0, the inner one reads 1 to 3 and returns with next
    // at 4, so the outer loop goes on at the separator.
    while (next < entries.size())
    {
        const auto& e = entries[next++];
        switch (e.kind)
        {
            case MenuEntry::Kind::header:     menu.addSectionHeader (e.text); break;
            case MenuEntry::Kind::separator:  menu.addSeparator(); break;
            case MenuEntry::Kind::item:       menu.addItem (e.id, e.text, e.enabled, e.ticked); break;
            case MenuEntry::Kind::submenuEnd: return;
            case MenuEntry::Kind::submenu:
            {
                juce::PopupMenu submenu;
                submenu.setLookAndFeel (lookAndFeel);
                addTo (submenu, entries, next, lookAndFeel);
                // The popup is copied into its parent, so it is attached after the inner call has
                // filled it.
                menu.addSubMenu (e.text, submenu, e.enabled, nullptr, e.ticked);
                break;
            }
        }
    }
}
} // namespace

std::vector<FactoryEntry> factoryEntries()
{
    std::vector<FactoryEntry> entries;
    // The order of factorySounds() must be kept: an entry's position becomes its menu id, and
    // menuResult uses it to index the bank again.
    for (const auto& sound : factorySounds())
        entries.push_back ({ sound.name, cv::modeName (sound.machine) });
    return entries;
}

std::vector<MenuEntry> menuEntries (const juce::String& current, const juce::StringArray& names,
                                    const std::vector<FactoryEntry>& factory, bool currentIsFactory)
{
    std::vector<MenuEntry> entries;
    entries.push_back (header (current.isEmpty() ? juce::String ("I miei suoni") : "Suono: " + current));
    entries.push_back (item (saveNewId, "Salva come nuovo suono...", true, false));

    // Overwrite and delete only for a user sound that is still in the folder under
    // its name; a factory sound has no file of its own to replace or remove.
    if (current.isNotEmpty() && ! currentIsFactory && names.contains (current, false))
    {
        entries.push_back (item (overwriteId, "Sovrascrivi " + quoted (current), true, false));
        entries.push_back (item (deleteId, "Elimina " + quoted (current), true, false));
    }

    entries.push_back (separator());
    // A disabled line with an id that menuResult has no branch for.
    if (names.isEmpty())
        entries.push_back (item (noSoundsId, "Nessun suono salvato", false, false));
    // The id carries the position, so the third name gets 102. A user sound that shares its name
    // with the current factory sound is not ticked.
    for (int i = 0; i < names.size(); ++i)
        entries.push_back (item (firstSoundId + i, names[i], true, ! currentIsFactory && names[i] == current));

    if (! factory.empty())
    {
        entries.push_back (separator());
        addFactorySubmenu (entries, factory, current, currentIsFactory);
    }

    entries.push_back (separator());
    entries.push_back (item (openFolderId, "Apri la cartella dei suoni", true, false));
    return entries;
}

Button::Button (CalvetraProcessor& p, const juce::String& productName)
    : juce::TextButton ("SUONI"), processor (p), product (productName)
{
    setTooltip ("Salva il suono o richiama un suono salvato (vale in tutte le sessioni)");
    onClick = [this] { showMenu(); };
}

Button::~Button() = default;

void Button::showMenu()
{
    // Copied, because the callback runs later and the processor's name may have changed by then.
    const juce::String current = processor.currentSoundName();
    const bool factoryCurrent = processor.currentSoundIsFactory();
    const juce::StringArray names = listNames (product);

    juce::PopupMenu menu;
    // The menu's own windows draw with the editor's colours, not the stock ones.
    menu.setLookAndFeel (&getLookAndFeel());
    size_t next = 0;
    addTo (menu, menuEntries (current, names, factoryEntries(), factoryCurrent), next, &getLookAndFeel());

    juce::Component::SafePointer<Button> safe (this);
    // The callback keeps the names the menu showed. Listing the folder again at that point could
    // give an id to a different sound if files were added or removed while the menu was open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMaximumNumColumns (3),
                        [safe, names, current, factoryCurrent] (int result)
                        {
                            if (safe != nullptr)
                                safe->menuResult (result, names, current, factoryCurrent);
                        });
}

// A dismissed menu returns 0, which matches no branch, so nothing happens.
void Button::menuResult (int result, const juce::StringArray& names, const juce::String& current, bool factoryCurrent)
{
    // Overwrite and delete name a user sound; a menu built for a factory sound offers neither.
    const bool userCurrent = ! factoryCurrent;
    if (result == saveNewId)
    {
        // The current name is only a suggestion; the saving itself happens in dialogResult.
        askName (current);
    }
    else if (result == overwriteId && userCurrent)
    {
        save (processor, product, current);
    }
    else if (result == deleteId && userCurrent)
    {
        moveToTrash (product, current);
        // A sound that could not be moved away is still there: keep naming it, so
        // its overwrite and delete entries stay, rather than pretend it is gone.
        if (! fileFor (product, current).existsAsFile())
            setCurrent ({}, false);
    }
    else if (result == openFolderId)
    {
        openFolder (product);
    }
    else if (result >= firstSoundId && result < firstSoundId + names.size())
    {
        // With three listed names the ids 100 to 102 arrive here and become positions 0 to 2.
        const auto& name = names[result - firstSoundId];
        if (load (processor, product, name))
            setCurrent (name, false);
    }
    else if (result >= firstFactoryId)
    {
        const auto index = result - firstFactoryId;
        // The current sound changes only when loading succeeds, so a failed load leaves the
        // previous name in place, as with user sounds above.
        if (loadFactory (processor, index))
            setCurrent (factorySounds()[static_cast<size_t> (index)].name, true);
    }
}

// Name and flag are set together because the menu reads one by the other: the same name can belong
// to a user sound or a factory one.
void Button::setCurrent (const juce::String& name, bool isFactory)
{
    processor.currentSoundName() = name;
    processor.currentSoundIsFactory() = isFactory;
}

void Button::askName (const juce::String& initial)
{
    // Assigning here destroys a dialog left from an earlier call, so at most one is owned at a
    // time.
    dialog = std::make_unique<juce::AlertWindow> ("Salva suono",
                                                  "Il suono viene salvato sul Mac e lo richiami con SUONI in qualunque sessione.\n"
                                                  "Se il nome esiste gia', viene sostituito.",
                                                  juce::MessageBoxIconType::NoIcon, this);
    dialog->setLookAndFeel (&getLookAndFeel());
    // dialogResult looks the field up by the key "name", so the two must match.
    dialog->addTextEditor ("name", initial, "Nome:");
    // The numbers are what the modal callback receives: 1 saves, 0 cancels, and Return and Escape
    // give the same results.
    dialog->addButton ("SALVA", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Annulla", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<Button> safe (this);
    // The last argument, false, tells JUCE not to delete the window on dismissal, because the
    // unique_ptr owns it and a second delete would follow.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe] (int result)
                                                                        {
                                                                            if (safe != nullptr)
                                                                                safe->dialogResult (result);
                                                                        }),
                             false);
    // Typing goes straight into the name, not to one of the dialog's buttons.
    if (auto* field = dialog->getTextEditor ("name"))
        field->grabKeyboardFocus();
}

void Button::dialogResult (int result)
{
    // This method is public and can be called when no dialog has been opened.
    if (dialog == nullptr)
        return;

    // Read while the dialog still exists. Trimming makes a name of spaces alone count as empty, so
    // it is not saved.
    const auto typed = dialog->getTextEditorContents ("name").trim();

    // The dialog is still inside its own callback: delete it on a later turn, and
    // only if no newer dialog has taken its place meanwhile.
    juce::Component::SafePointer<Button> safe (this);
    // Becomes null if the window is destroyed first, so the later comparison never uses a stale
    // pointer.
    juce::Component::SafePointer<juce::AlertWindow> finished (dialog.get());
    juce::MessageManager::callAsync ([safe, finished]
                                     {
                                         if (safe != nullptr && finished != nullptr && safe->dialog.get() == finished.getComponent())
                                             safe->dialog.reset();
                                     });

    // The tests run left to right, so cancelling or an empty name never reaches save. The name
    // kept is the one fileNameFor makes of the text, since menuEntries looks for the current name
    // among the listed ones.
    if (result == 1 && typed.isNotEmpty() && save (processor, product, typed))
        setCurrent (fileNameFor (typed), false);
}
} // namespace qvpresets
