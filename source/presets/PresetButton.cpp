/*
 * Sets up the sounds button with its fixed label and tooltip, and routes its click to showMenu.
 */
#include "presets/PresetButton.h"

namespace qvpresets
{
std::vector<MenuEntry> menuEntries (const juce::String&, const juce::StringArray&)
{
    return {};
}

Button::Button (juce::AudioProcessor& p, const juce::String& productName)
    : juce::TextButton ("SUONI"), processor (p), product (productName)
{
    setTooltip ("Salva il suono o richiama un suono salvato (vale in tutte le sessioni)");
    // Capturing this is sound because onClick belongs to the button itself and goes away with it.
    onClick = [this] { showMenu(); };
}

Button::~Button() = default;

void Button::showMenu() {}
void Button::askName (const juce::String&) {}
void Button::menuResult (int, const juce::StringArray&, const juce::String&) {}
void Button::dialogResult (int) {}
} // namespace qvpresets
