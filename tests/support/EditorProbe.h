#pragma once

// What editor tests reach inside a CalvetraEditor: its controls, the areas its
// layout sets, the touch and tap records, and the actions behind the menus and
// TAP at a given instant. Everything else they do through the editor's own calls.
//     inside (editor).modeButtons[3].getToggleState()

#include "editor/CalvetraEditor.h"

struct CalvetraEditorProbe
{
    explicit CalvetraEditorProbe (CalvetraEditor& e)
        : editor (e), lnf (e.lnf), knobs (e.knobs), modeButtons (e.modeButtons), noteButton (e.noteButton),
          msButton (e.msButton), tapButton (e.tapButton), onButton (e.onButton), infiniteButton (e.infiniteButton),
          irButton (e.irButton), insertButton (e.insertButton), sendButton (e.sendButton), presetButton (e.presetButton),
          logo (e.logo), irChooser (e.irChooser), tempoSection (e.tempoSection), soundSection (e.soundSection),
          advancedSection (e.advancedSection), lcdArea (e.lcdArea), lastDisplayKey (e.lastDisplayKey),
          lastKnob (e.lastKnob), lastKnobTouchMs (e.lastKnobTouchMs), tapTimesMs (e.tapTimesMs)
    {
    }

    void tapAt (double nowMs) { editor.tapAt (nowMs); }
    void setIrChoice (const juce::String& identifier) { editor.setIrChoice (identifier); }
    void touchKnob (int knob) { editor.touchKnob (knob); }

    CalvetraEditor& editor;
    CalvetraLookAndFeel& lnf;
    decltype (CalvetraEditor::knobs)& knobs;
    decltype (CalvetraEditor::modeButtons)& modeButtons;
    juce::TextButton &noteButton, &msButton, &tapButton, &onButton, &infiniteButton, &irButton, &insertButton, &sendButton;
    qvpresets::Button& presetButton;
    QVStudioLogo& logo;
    std::unique_ptr<juce::FileChooser>& irChooser;
    juce::Rectangle<int> &tempoSection, &soundSection, &advancedSection, &lcdArea;
    juce::String& lastDisplayKey;
    int& lastKnob;
    juce::uint32& lastKnobTouchMs;
    juce::Array<double>& tapTimesMs;
};

inline CalvetraEditorProbe inside (CalvetraEditor& e) { return CalvetraEditorProbe (e); }
