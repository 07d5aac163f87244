// The editor as the host opens it: every control where it belongs, with its
// text and tooltip, each knob bound to its parameter with its default on double-click.
#include "EditorRig.h"

#include <cmath>

using namespace editorrig;

namespace
{
// One expected control. The table exists before any editor does, so a row holds a way to find its
// control instead of a pointer to it.
struct ControlRow
{
    const char* what;
    // A plain function pointer: lambdas without captures and the templates below both convert to
    // it.
    juce::Component* (*find) (CalvetraEditor&);
    // Relative to the parent, which the test requires to be the editor itself.
    juce::Rectangle<int> bounds;
    // The logo has nullptr here as well; the text is read for buttons only.
    const char* text;     // button text, nullptr for knobs
    const char* tooltip;  // "" for none
};

// The index is a template argument because a lambda capturing it would not convert to the function
// pointer in the row.
template <size_t N>
juce::Component* knob (CalvetraEditor& e) { return &inside (e).knobs[N]; }
template <size_t N>
juce::Component* mode (CalvetraEditor& e) { return &inside (e).modeButtons[N]; }

// The machine buttons form a grid of six per row, 153 px apart across and 36 px down: DUAL, index
// 1, sits at 24 + 153 = 177, and TREM, index 7, is right below it at y = 58 + 36 = 94. Large sound
// knobs are 122 px apart, the small ones 108 px. Moving or resizing a control in the editor means
// changing its row here.
const ControlRow controlRows[] = {
    { "SUONI", [] (CalvetraEditor& e) -> juce::Component* { return &inside (e).presetButton; }, { 590, 16, 104, 30 }, "SUONI", "Salva il suono o richiama un suono salvato (vale in tutte le sessioni)" },
    { "INSERT", [] (CalvetraEditor& e) -> juce::Component* { return &inside (e).insertButton; }, { 716, 16, 104, 30 }, "INSERT", "INSERT: il plugin sta sulla traccia, MIX dosa dry ed effetto" },
    { "SEND", [] (CalvetraEditor& e) -> juce::Component* { return &inside (e).sendButton; }, { 826, 16, 104, 30 }, "SEND", "SEND: il plugin sta su un Aux in mandata, esce solo l'effetto. Su un Aux nuovo parte gia' in SEND" },
    { "DIGITAL", mode<0>, { 24, 58, 145, 30 }, "DIGITAL", "P1 SMEAR  /  P2 MOD WAVE" },
    { "DUAL", mode<1>, { 177, 58, 145, 30 }, "DUAL", "P1 TIME 2  /  P2 SER/PAR" },
    { "PATTERN", mode<2>, { 330, 58, 145, 30 }, "PATTERN", "P1 PATTERN  /  P2 BOUNCE" },
    { "REVERSE", mode<3>, { 483, 58, 145, 30 }, "REVERSE", "P1 SMOOTH  /  P2 FWD MIX" },
    { "ICE", mode<4>, { 636, 58, 145, 30 }, "ICE", "P1 INTERVAL  /  P2 BLEND" },
    { "DUCK", mode<5>, { 789, 58, 145, 30 }, "DUCK", "P1 SENS  /  P2 RELEASE" },
    { "SWELL", mode<6>, { 24, 94, 145, 30 }, "SWELL", "P1 RISE  /  P2 SENS" },
    { "TREM", mode<7>, { 177, 94, 145, 30 }, "TREM", "P1 SHAPE  /  P2 STEREO" },
    { "FILTER", mode<8>, { 330, 94, 145, 30 }, "FILTER", "P1 RESO  /  P2 TYPE" },
    { "LO-FI", mode<9>, { 483, 94, 145, 30 }, "LO-FI", "P1 BITS  /  P2 RATE" },
    { "DTAPE", mode<10>, { 636, 94, 145, 30 }, "DTAPE", "P1 WOW/FLUT  /  P2 AGE" },
    { "DBUCKET", mode<11>, { 789, 94, 145, 30 }, "DBUCKET", "P1 BBD AGE  /  P2 BRIGHT" },
    { "TIME", knob<0>, { 44, 212, 116, 116 }, nullptr, "TIME: in NOTE sceglie il valore musicale (1/4, 1/8 puntato, terzine...) al BPM della sessione; in MS da 20 ms a 3 s. Doppio clic: 1/4" },
    { "NOTE", [] (CalvetraEditor& e) -> juce::Component* { return &inside (e).noteButton; }, { 196, 216, 102, 30 }, "NOTE", "NOTE: TIME a valori musicali a tempo con la sessione" },
    { "MS", [] (CalvetraEditor& e) -> juce::Component* { return &inside (e).msButton; }, { 196, 250, 102, 30 }, "MS", "MS: TIME libero in millisecondi" },
    { "TAP", [] (CalvetraEditor& e) -> juce::Component* { return &inside (e).tapButton; }, { 196, 292, 102, 40 }, "TAP", "TAP: batti il tempo (passa in MS); lampeggia al tempo del delay" },
    { "ON", [] (CalvetraEditor& e) -> juce::Component* { return &inside (e).onButton; }, { 196, 344, 102, 30 }, "ON", "ON: delay acceso/spento (spegnendo le ripetizioni continuano)" },
    { "INFINITE", [] (CalvetraEditor& e) -> juce::Component* { return &inside (e).infiniteButton; }, { 196, 380, 102, 30 }, "INFINITE", "INFINITE: congela le ripetizioni e chiude l'ingresso" },
    { "REPEATS", knob<1>, { 343, 222, 88, 88 }, nullptr, "REPEATS: quante ripetizioni; oltre il 100% il delay va in autooscillazione" },
    { "MIX", knob<2>, { 465, 222, 88, 88 }, nullptr, "MIX: dry/effetto (in SEND non conta: esce solo l'effetto)" },
    { "FILTER knob", knob<3>, { 587, 222, 88, 88 }, nullptr, "FILTER: a sinistra ripetizioni piu' scure, a destra piu' sottili; a ore 12 neutro" },
    { "P1", knob<4>, { 709, 222, 88, 88 }, nullptr, "" },
    { "P2", knob<5>, { 831, 222, 88, 88 }, nullptr, "" },
    { "GRIT", knob<6>, { 48, 458, 60, 60 }, nullptr, "GRIT: saturazione dentro il giro delle ripetizioni" },
    { "SPEED", knob<7>, { 156, 458, 60, 60 }, nullptr, "SPEED: velocita' della modulazione (in TREM e FILTER: del tremolo e del filtro)" },
    { "DEPTH", knob<8>, { 264, 458, 60, 60 }, nullptr, "DEPTH: quantita' della modulazione" },
    { "SPREAD", knob<9>, { 372, 458, 60, 60 }, nullptr, "SPREAD: 0 mono, a meta' stereo, oltre la meta' ping-pong" },
    { "LOW CUT", knob<10>, { 480, 458, 60, 60 }, nullptr, "" },
    { "HIGH CUT", knob<11>, { 588, 458, 60, 60 }, nullptr, "" },
    { "IR MIX", knob<12>, { 696, 458, 60, 60 }, nullptr, "IR MIX: quanto delle ripetizioni passa dalla IR scelta" },
    { "SCEGLI IR", [] (CalvetraEditor& e) -> juce::Component* { return &inside (e).irButton; }, { 800, 464, 122, 30 }, "SCEGLI IR", "IR sulle ripetizioni: IR interne QV, IR di fabbrica di QV-Orvanel, le tue IR (Musica > QV IR)" },
    // The shipped logo is 963 x 232 px: 0.036 x 960 = 34.56 px high plus a 12 % plate margin.
    { "logo", [] (CalvetraEditor& e) -> juce::Component* { return &inside (e).logo; }, { 797, 580, 152, 43 }, nullptr, "" },
};
} // namespace

TEST (EditorLayout, EveryControlHasItsBoundsTextAndTooltip)
{
    EditorOnProcessor f;
    auto& e = *f.editor;
    EXPECT_EQ (e.getWidth(), 960);
    EXPECT_EQ (e.getHeight(), 640);
    // A fixed size is what lets the rows hold absolute pixels.
    EXPECT_FALSE (e.isResizable());

    for (const auto& row : controlRows)
    {
        SCOPED_TRACE (row.what);
        auto* c = row.find (e);
        EXPECT_EQ (c->getParentComponent(), &e);
        // This is the control's own visible flag, which does not depend on the editor being on
        // screen.
        EXPECT_TRUE (c->isVisible());
        EXPECT_EQ (c->getBounds(), row.bounds);
        // The logo is neither a button nor a slider, so its row ends with the checks above.
        if (auto* button = dynamic_cast<juce::Button*> (c))
        {
            EXPECT_EQ (button->getButtonText(), juce::String (row.text));
            EXPECT_EQ (button->getTooltip(), juce::String::fromUTF8 (row.tooltip));
            // A click must not flip the lit state by itself, and with no radio group JUCE does not
            // switch off neighbours either. The state has to be set by code, so it can follow the
            // parameters and not the mouse.
            EXPECT_FALSE (button->getClickingTogglesState());
            EXPECT_EQ (button->getRadioGroupId(), 0);
        }
        else if (auto* slider = dynamic_cast<juce::Slider*> (c))
        {
            // P1 and P2 expect an empty tooltip on the knob; their meaning changes with the
            // machine and is given in the tooltips of the machine buttons.
            EXPECT_EQ (slider->getTooltip(), juce::String::fromUTF8 (row.tooltip));
        }
    }
}

TEST (EditorLayout, SectionsAndDisplayAreas)
{
    EditorOnProcessor f;
    // The areas leave gaps of 12 px: the display ends at 134 + 40 = 174 and the sections start at
    // 186, the tempo section ends at 24 + 290 = 314 and the sound section starts at 326. Both rows
    // end at x = 936, leaving 24 px on the right of the 960.
    EXPECT_EQ (inside (*f.editor).lcdArea, juce::Rectangle<int> (24, 134, 912, 40));
    EXPECT_EQ (inside (*f.editor).tempoSection, juce::Rectangle<int> (24, 186, 290, 236));
    EXPECT_EQ (inside (*f.editor).soundSection, juce::Rectangle<int> (326, 186, 610, 236));
    EXPECT_EQ (inside (*f.editor).advancedSection, juce::Rectangle<int> (24, 434, 912, 136));
}

TEST (EditorLayout, LogoLiesOnTopAndLetsClicksThrough)
{
    EditorOnProcessor f;
    auto& e = *f.editor;
    // Above every other child; only the tooltip window, always on top, may lie higher.
    for (int i = e.getIndexOfChildComponent (&inside (e).logo) + 1; i < e.getNumChildComponents(); ++i)
        EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (e.getChildComponent (i)), nullptr) << i;
    // Start as true, so that the false expected below must have been written by the call.
    bool selfClicks = true, childClicks = true;
    inside (e).logo.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_FALSE (childClicks);
    // A click on the logo reaches the editor behind it.
    e.setVisible (true);
    // Hit testing skips invisible components, hence the setVisible before it. A logo that took
    // clicks would be returned here in place of the editor.
    EXPECT_EQ (e.getComponentAt (inside (e).logo.getBounds().getCentre()), &e);

    // Without the plate the image fills the component and no margin is added.
    QVStudioLogo bare;
    bare.drawPlate = false;
    // The height is 0.036 x 960 = 34.56, rounded to 35, and the width 34.56 x 963 / 232 = 143.45,
    // rounded to 143. With the plate, 12 % of the height (4.15 px) is added on each side, which
    // gives the 152 x 43 of the table.
    EXPECT_EQ (bare.boundsInParent (960, 640), juce::Rectangle<int> (802, 584, 143, 35));
}

TEST (EditorLayout, EmbeddedLogoResource)
{
    // A value no lookup returns, so a call that leaves size untouched is noticed. It is set again
    // before each failing lookup, which must write 0.
    int size = -1;
    const char* bytes = QVStudioLogo::embeddedResource ("studio_logo_png", size);
    ASSERT_NE (bytes, nullptr);
    // Read from the source tree at run time, so the test needs that folder to be present where it
    // runs.
    const auto file = juce::File (CALVETRA_SOURCE_DIR).getChildFile ("resources/studio_logo.png");
    EXPECT_EQ (size, static_cast<int> (file.getSize()));
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (file.loadFileAsData (onDisk));
    // Compares contents byte by byte: after the PNG is replaced, the embedded copy has to be
    // rebuilt before this passes.
    EXPECT_EQ (juce::MemoryBlock (bytes, static_cast<size_t> (size)), onDisk);

    const auto image = juce::ImageFileFormat::loadFrom (bytes, static_cast<size_t> (size));
    // The proportions matter beyond this test, since the logo's width in the layout is derived
    // from them.
    EXPECT_EQ (image.getWidth(), 963);
    EXPECT_EQ (image.getHeight(), 232);
    EXPECT_TRUE (image.hasAlphaChannel());

    size = -1;
    // Lookup goes by identifier, with an underscore in place of the dot; the file name itself
    // finds nothing.
    EXPECT_EQ (QVStudioLogo::embeddedResource ("studio_logo.png", size), nullptr);
    EXPECT_EQ (size, 0);
    size = -1;
    EXPECT_EQ (QVStudioLogo::embeddedResource ("", size), nullptr);
    EXPECT_EQ (size, 0);
    // The reverse direction also takes the identifier, and gives back the real file name.
    EXPECT_STREQ (QVStudioLogo::embeddedFilename ("studio_logo_png"), "studio_logo.png");
    EXPECT_EQ (QVStudioLogo::embeddedFilename ("studio_logo.png"), nullptr);
}

TEST (EditorLayout, KnobsAreBoundToTheirParametersWithTheirDefaults)
{
    EditorOnProcessor f;
    auto& e = *f.editor;
    const auto pi = juce::MathConstants<double>::pi;

    // The position in kKnobIds must be the knob's position in the editor, as one index serves
    // both.
    for (size_t i = 0; i < kKnobIds.size(); ++i)
    {
        SCOPED_TRACE (kKnobIds[i]);
        auto& k = inside (e).knobs[i];
        auto* param = f.processor.parameters().getParameter (kKnobIds[i]);
        // Ends the test here if an id has no parameter, since param is dereferenced from here on.
        ASSERT_NE (param, nullptr);

        EXPECT_EQ (k.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (k.getTextBoxPosition(), juce::Slider::NoTextBox);
        const auto rotary = k.getRotaryParameters();
        // JUCE measures these clockwise from 12 o'clock. 1.2 pi to 2.8 pi is a sweep of 288
        // degrees whose middle, 2 pi, points straight up, so a centred knob such as FILTER at
        // neutral stands at 12.
        EXPECT_NEAR (rotary.startAngleRadians, 1.2 * pi, 1e-5);
        EXPECT_NEAR (rotary.endAngleRadians, 2.8 * pi, 1e-5);
        EXPECT_TRUE (rotary.stopAtEnd);
        EXPECT_FALSE (k.getVelocityBasedMode());
        // Pixels of drag for the full range. TIME gets a longer travel, which leaves about 17 px
        // for each of its 19 steps.
        EXPECT_EQ (k.getMouseDragSensitivity(), i == 0 ? 320 : 220);

        // Bound: the parameter's real range, and a host change moves the knob.
        const auto& range = param->getNormalisableRange();
        EXPECT_DOUBLE_EQ (k.getMinimum(), static_cast<double> (range.start));
        EXPECT_DOUBLE_EQ (k.getMaximum(), static_cast<double> (range.end));
        param->setValueNotifyingHost (0.8f);
        // Read straight after the host's change, with no message loop run in between, so the knob
        // must follow at once. For TIME 0.8 lies between two divisions (15.2 of 19) and must
        // arrive unsnapped. The tolerance scales with the range, as the knobs use different units.
        EXPECT_NEAR (k.getValue(), static_cast<double> (param->convertFrom0to1 (0.8f)), 1e-4 * static_cast<double> (range.end - range.start));
        // And the knob moves the parameter.
        k.setValue (static_cast<double> (param->convertFrom0to1 (0.3f)), juce::sendNotificationSync);
        EXPECT_NEAR (param->getValue(), 0.3f, 1e-4f);

        // Double-click returns it to the parameter's default.
        bool enabled = false;
        const double back = k.getDoubleClickReturnValue();
        enabled = k.isDoubleClickReturnEnabled();
        EXPECT_TRUE (enabled);
        // The return value is in the knob's units, so the normalised default is converted first.
        EXPECT_NEAR (back, static_cast<double> (param->convertFrom0to1 (param->getDefaultValue())), 1e-6);
        const auto centre = k.getLocalBounds().getCentre().toFloat();
        // The parameter stands at 0.3 from the step before, so coming back to the default is a
        // real move.
        k.mouseDoubleClick (mouseAt (k, centre, centre, false, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_NEAR (param->getValue(), param->getDefaultValue(), 1e-5f);

        // Alt-click does the same.
        param->setValueNotifyingHost (0.9f);
        const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
        // Starts from 0.9, so the reset has to come from this click and not from the double-click
        // above.
        k.mouseDown (mouseAt (k, centre, centre, false, alt));
        k.mouseUp (mouseAt (k, centre, centre, false, alt));
        EXPECT_NEAR (param->getValue(), param->getDefaultValue(), 1e-5f);
    }

    // TIME's default is the "1/4" division: index 11 of 20.
    EXPECT_NEAR (f.processor.parameters().getParameter ("time")->getDefaultValue(), 11.0f / 19.0f, 1e-6f);
}

TEST (EditorLayout, TouchingAKnobRecordsIt)
{
    EditorOnProcessor f;
    auto& e = *f.editor;
    EXPECT_EQ (inside (e).lastKnob, -1);
    auto& k = inside (e).knobs[7];
    const auto centre = k.getLocalBounds().getCentre().toFloat();
    // Taken before the press, as a lower bound; the touch may fall in the same millisecond, hence
    // GE below.
    const auto before = juce::Time::getMillisecondCounter();
    // The press alone has to record the knob: both checks come before the mouse is released.
    k.mouseDown (mouseAt (k, centre, centre, false));
    EXPECT_EQ (inside (e).lastKnob, 7);
    EXPECT_GE (inside (e).lastKnobTouchMs, before);
    // Ends the gesture, so the editor is not destroyed with a drag still open.
    k.mouseUp (mouseAt (k, centre, centre, false));
}

TEST (EditorLayout, DestroyingTheEditorLeavesTheProcessorWorking)
{
    EditorOnProcessor f;
    f.editor.reset();
    // A new editor on the same processor starts afresh.
    f.editor = openEditor (f.processor);
    // The last knob and the taps belong to the editor and not to the processor, so nothing of the
    // closed window carries over.
    EXPECT_EQ (inside (*f.editor).lastKnob, -1);
    EXPECT_TRUE (inside (*f.editor).tapTimesMs.isEmpty());
    // The look and feel is a member of the editor. The new editor and its knobs must use the new
    // one, since that of the first editor was destroyed with it.
    EXPECT_EQ (&f.editor->getLookAndFeel(), &inside (*f.editor).lnf);
    EXPECT_EQ (&inside (*f.editor).knobs[3].getLookAndFeel(), &inside (*f.editor).lnf);
    EXPECT_TRUE (f.editor->isTimerRunning());
    // In milliseconds: 20 ticks a second.
    EXPECT_EQ (f.editor->getTimerInterval(), 50);
}
