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
    enum class Kind { header, item, separator };
    Kind kind = Kind::item;
    int id = 0;  // the value the menu returns; 0 for headers and separators
    juce::String text;
    bool enabled = true;
    bool ticked = false;

    bool operator== (const MenuEntry&) const = default;
};

// Menu ids.
constexpr int saveNewId = 1;
constexpr int overwriteId = 2;
constexpr int deleteId = 3;
constexpr int openFolderId = 4;
constexpr int noSoundsId = -1;
constexpr int firstSoundId = 100;  // + position in the listed names

// The menu for a current sound name ("" for none) and the listed sound names.
std::vector<MenuEntry> menuEntries (const juce::String& currentName, const juce::StringArray& soundNames);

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

    // What a menu result does, with the names and current name the menu was built from.
    void menuResult (int result, const juce::StringArray& soundNames, const juce::String& currentName);
    // What a dialog result does (1 SALVA, 0 Annulla), with the text of the name field.
    void dialogResult (int result);

    CalvetraProcessor& processor;
    const juce::String product;
    std::unique_ptr<juce::AlertWindow> dialog;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Button)
};
} // namespace qvpresets
