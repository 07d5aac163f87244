#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/CalvetraLookAndFeel.h"
#include "editor/CalvetraTheme.h"
#include "editor/PresetButton.h"
#include "editor/QVClickSlider.h"
#include "editor/QVStudioLogo.h"
#include "shared/MachineNames.h"

#include <array>
#include <memory>

class CalvetraProcessor;
class CalvetraEditor;

namespace cv::irmenu
{
struct Model;
// Carries out a choice of the "SCEGLI IR" menu (editor/IrMenuModel.h).
void apply (CalvetraEditor&, const Model&, int menuResult);
} // namespace cv::irmenu

// The thirteen knob parameter IDs in knob order; a knob's index is used for its
// name, value, position and touch record.
inline constexpr std::array<const char*, 13> kKnobIds {
    "time", "repeats", "mix", "filter", "p1", "p2", "grit", "speed", "depth", "spread", "lowcut", "hicut", "irmix"
};

// A section panel: translucent fill, outline, title at its top left.
void drawSection (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title);

// The plug-in window, 960 x 640, fixed. Borrows the processor; the host's wrapper
// owns and deletes it. Button lit states follow the parameters through the 50 ms
// timer only. Message thread.
class CalvetraEditor : public juce::AudioProcessorEditor,
                       public juce::Timer
{
public:
    explicit CalvetraEditor (CalvetraProcessor&);
    ~CalvetraEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // NOTE (true) and MS (false): switch `sync`, keeping the delay as near as the new reading allows.
    void setSync (bool toSync);
    // TAP, at the hi-res millisecond counter's now.
    void tap();

    // Knob texts and the display read-out.
    juce::String knobName (int knob) const;
    juce::String knobValue (int knob) const;
    juce::String readout() const;

    // The "SCEGLI IR" menu, attached to target.
    void showIrMenu (juce::Component* target);

private:
    // Tests reach the controls and the touch and tap records through it (tests/support/EditorProbe.h).
    friend struct CalvetraEditorProbe;
    friend void cv::irmenu::apply (CalvetraEditor&, const cv::irmenu::Model&, int);

    // TAP at a given juce::Time::getMillisecondCounterHiRes() instant, in milliseconds.
    void tapAt (double nowMs);
    // Applies an IR choice: the loader's request, and IR MIX raised to 50 % when practically off.
    void setIrChoice (const juce::String& identifier);
    // The file chooser of "Scegli un file...": a chosen file becomes the IR choice.
    void chooseIrFile();

    // Button actions, each a single host-visible gesture.
    void selectMachine (int machine);
    void toggleSwitch (const char* parameterId);
    void setSendMode (bool send);

    // begin gesture, setValueNotifyingHost, end gesture; a missing parameter is skipped.
    void gestureWrite (const char* parameterId, float normalisedValue);
    // Records a touch of a knob for the read-out.
    void touchKnob (int knob);

    // Members in declaration order; the attachments follow the knobs so they go first.
    CalvetraProcessor& processorRef;
    juce::String lastDisplayKey;
    CalvetraLookAndFeel lnf;
    juce::TooltipWindow tooltipWindow { this };
    std::array<QVClickSlider, 13> knobs;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 13> knobAttachments;
    std::array<juce::TextButton, cv::numMachines> modeButtons;
    juce::TextButton noteButton { "NOTE" }, msButton { "MS" }, tapButton { "TAP" }, onButton { "ON" },
        infiniteButton { "INFINITE" }, irButton { "SCEGLI IR" }, insertButton { "INSERT" }, sendButton { "SEND" };
    qvpresets::Button presetButton;
    QVStudioLogo logo;
    std::unique_ptr<juce::FileChooser> irChooser;
    juce::Rectangle<int> tempoSection, soundSection, advancedSection, lcdArea;
    int lastKnob = -1;
    juce::uint32 lastKnobTouchMs = 0;
    juce::Array<double> tapTimesMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalvetraEditor)
};
