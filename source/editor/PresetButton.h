#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class CalvetraProcessor;

namespace qvpresets
{
// One entry of the SUONI menu, decided without a screen.
struct MenuEntry
{
    // A submenu is its entry (text, ticked) followed by its own entries and an end.
    enum class Kind { header, item, separator, submenu, submenuEnd };
    Kind kind = Kind::item;
    int id = 0;  // the value the menu returns; 0 for all but items
    juce::String text;
    bool enabled = true;
    bool ticked = false;

    bool operator== (const MenuEntry&) const = default;
};

// A factory sound as the menu lists it: its name, under the heading of its group.
struct FactoryEntry
{
    juce::String name;
    juce::String group;
};

// Menu ids.
constexpr int saveNewId = 1;
constexpr int overwriteId = 2;
constexpr int deleteId = 3;
constexpr int openFolderId = 4;
constexpr int noSoundsId = -1;
constexpr int firstSoundId = 100;  // + position in the listed names
constexpr int firstFactoryId = 1 << 30;  // + position in the factory bank, far above any listed name

// The menu for a current sound name ("" for none) and the listed sound names,
// with the factory sounds in a submenu when there are any. A factory sound as
// the current one can be saved only as a new sound.
std::vector<MenuEntry> menuEntries (const juce::String& currentName, const juce::StringArray& soundNames,
                                    const std::vector<FactoryEntry>& factory = {}, bool currentIsFactory = false);

// The factory bank as the menu lists it, grouped by machine.
std::vector<FactoryEntry> factoryEntries();

// The "SUONI" button: saves the state as a new sound, overwrites or deletes the
// current sound, recalls a saved sound, opens the sounds folder. Message thread.
class Button : public juce::TextButton
{
public:
    Button (CalvetraProcessor&, const juce::String& product);
    ~Button() override;

    // Builds the menu from the sounds folder and shows it under the button.
    void showMenu();
    // The name dialog, pre-filled with initial.
    void askName (const juce::String& initial);

    // What a menu result does, with the names and current sound the menu was built from.
    void menuResult (int result, const juce::StringArray& soundNames, const juce::String& currentName,
                     bool currentIsFactory = false);
    // What a dialog result does (1 SALVA, 0 Annulla), with the text of the name field.
    void dialogResult (int result);

    CalvetraProcessor& processor;
    const juce::String product;
    std::unique_ptr<juce::AlertWindow> dialog;

private:
    // Names the instance's current sound, a factory one or one of the user's.
    void setCurrent (const juce::String& name, bool isFactory);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Button)
};
} // namespace qvpresets
