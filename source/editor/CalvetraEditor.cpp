/*
 * Builds the window's controls, places them and turns clicks into parameter changes. Each knob is
 * tied to its parameter by an attachment, while the machine, ON, INFINITE, INSERT and SEND buttons
 * go through gestureWrite() with a value from 0 to 1. None of those handlers lights a button:
 * timerCallback() reads the parameters back and does that, so a change from the host shows in the
 * same way as a click. The rectangles set in resized() are shared with paint().
 */
#include "editor/CalvetraEditor.h"

#include "processor/CalvetraProcessor.h"

namespace
{
// Pixels of drag for a knob's whole range: TIME finer than the rest.
constexpr int timeDragPx = 320;
constexpr int knobDragPx = 220;

// Knob tooltips in knob order; P1, P2, LOW CUT and HIGH CUT have none.
const std::array<const char*, 13> knobTooltips {
    "TIME: in NOTE sceglie il valore musicale (1/4, 1/8 puntato, terzine...) al BPM della sessione; in MS da 20 ms a 3 s. Doppio clic: 1/4",
    "REPEATS: quante ripetizioni; oltre il 100% il delay va in autooscillazione",
    "MIX: dry/effetto (in SEND non conta: esce solo l'effetto)",
    "FILTER: a sinistra ripetizioni piu' scure, a destra piu' sottili; a ore 12 neutro",
    nullptr,
    nullptr,
    "GRIT: saturazione dentro il giro delle ripetizioni",
    "SPEED: velocita' della modulazione (in TREM e FILTER: del tremolo e del filtro)",
    "DEPTH: quantita' della modulazione",
    "SPREAD: 0 mono, a meta' stereo, oltre la meta' ping-pong",
    nullptr,
    nullptr,
    "IR MIX: quanto delle ripetizioni passa dalla IR scelta",
};
} // namespace

// The processor's own code never includes the editor: it is made here.
juce::AudioProcessorEditor* CalvetraProcessor::createEditor() { return new CalvetraEditor (*this); }

CalvetraEditor::CalvetraEditor (CalvetraProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p), presetButton (p, "QV-Calvetra")
{
    setLookAndFeel (&lnf);

    // A 288-degree sweep with its gap at the bottom, in radians from twelve o'clock.
    const float startAngle = 1.2f * juce::MathConstants<float>::pi;
    // The sweep runs from 216 to 504 degrees, so its middle, 2 pi, points straight up. The end
    // stays above the start instead of wrapping to 144 degrees, because the drawing interpolates
    // between the two.
    const float endAngle = 2.8f * juce::MathConstants<float>::pi;

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRotaryParameters (startAngle, endAngle, true);
        knob.setMouseDragSensitivity (i == 0 ? timeDragPx : knobDragPx);
        // With velocity mode off, the same drag distance gives the same travel at any speed: 32 px
        // on TIME is a tenth of the sweep, 22 px on the others.
        knob.setVelocityBasedMode (false);
        knob.onTouch = [this, i] { touchKnob (static_cast<int> (i)); };
        addAndMakeVisible (knob);
        knobAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.parameters(), kKnobIds[i], knob);
        // The slider works in the parameter's own units, so the default, held as 0 to 1, is
        // converted before it becomes the double-click value.
        if (auto* param = processorRef.parameters().getParameter (kKnobIds[i]))
            knob.setDoubleClickReturnValue (true, static_cast<double> (param->convertFrom0to1 (param->getDefaultValue())));
    }

    // In NOTE mode each wheel notch is one of the twenty note divisions.
    knobs[0].wheelSteps = [this]
    {
        // Read at each call, not once here, because sync can change while the window is open. A
        // missing parameter counts as MS and gives 0.
        const auto* sync = processorRef.parameters().getRawParameterValue ("sync");
        return sync != nullptr && sync->load() > 0.5f ? 20 : 0;
    };

    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobTooltips[i] != nullptr)
            knobs[i].setTooltip (knobTooltips[i]);

    for (size_t i = 0; i < modeButtons.size(); ++i)
    {
        const int machine = static_cast<int> (i);
        auto& button = modeButtons[i];
        button.setButtonText (cv::modeName (machine));
        button.setTooltip (juce::String ("P1 ") + cv::param1Name (machine) + "  /  P2 " + cv::param2Name (machine));
        button.onClick = [this, machine] { selectMachine (machine); };
        addAndMakeVisible (button);
    }

    noteButton.setTooltip ("NOTE: TIME a valori musicali a tempo con la sessione");
    msButton.setTooltip ("MS: TIME libero in millisecondi");
    tapButton.setTooltip ("TAP: batti il tempo (passa in MS); lampeggia al tempo del delay");
    onButton.setTooltip ("ON: delay acceso/spento (spegnendo le ripetizioni continuano)");
    infiniteButton.setTooltip ("INFINITE: congela le ripetizioni e chiude l'ingresso");
    irButton.setTooltip ("IR sulle ripetizioni: IR interne QV, IR di fabbrica di QV-Orvanel, le tue IR (Musica > QV IR)");
    insertButton.setTooltip ("INSERT: il plugin sta sulla traccia, MIX dosa dry ed effetto");
    sendButton.setTooltip ("SEND: il plugin sta su un Aux in mandata, esce solo l'effetto. Su un Aux nuovo parte gia' in SEND");

    noteButton.onClick = [this] { setSync (true); };
    msButton.onClick = [this] { setSync (false); };
    tapButton.onClick = [this] { tap(); };
    onButton.onClick = [this] { toggleSwitch ("on"); };
    infiniteButton.onClick = [this] { toggleSwitch ("infinite"); };
    irButton.onClick = [this] { showIrMenu (&irButton); };
    insertButton.onClick = [this] { setSendMode (false); };
    sendButton.onClick = [this] { setSendMode (true); };

    for (auto* c : std::initializer_list<juce::Component*> { &noteButton, &msButton, &tapButton, &onButton, &infiniteButton,
                                                            &irButton, &insertButton, &sendButton, &presetButton, &logo })
        addAndMakeVisible (c);

    // The size goes from zero to 960 x 640, so resized() runs inside this call. The logo must be a
    // child by then, or bringing it to the front there would do nothing.
    setSize (960, 640);

    // Lit states right before the first paint, then every 50 ms.
    timerCallback();
    startTimer (50);
}

CalvetraEditor::~CalvetraEditor()
{
    stopTimer();
    // lnf is a member and dies before the base class, so the component must let go of it first;
    // JUCE asserts when a look-and-feel still in use is destroyed.
    setLookAndFeel (nullptr);
}

void CalvetraEditor::resized()
{
    presetButton.setBounds (590, 16, 104, 30);
    insertButton.setBounds (716, 16, 104, 30);
    sendButton.setBounds (826, 16, 104, 30);

    // The machine buttons in two rows across the display's width (912 px from x 24),
    // 8 px apart: six to a row, 145 px wide, for the twelve machines.
    const int perRow = (cv::numMachines + 1) / 2;
    // The 8 added to 912 stands for the gap the last button in a row does not need. 920 / 6 gives
    // 153 in whole pixels, so the sixth button ends at 24 + 5 * 153 + 145 = 934, 2 px short of the
    // display's right edge.
    const int pitch = (912 + 8) / perRow;
    for (int i = 0; i < cv::numMachines; ++i)
        modeButtons[static_cast<size_t> (i)].setBounds (24 + pitch * (i % perRow), i < perRow ? 58 : 94, pitch - 8, 30);

    lcdArea = { 24, 134, 912, 40 };

    tempoSection = { 24, 186, 290, 236 };
    knobs[0].setBounds (44, 212, 116, 116);
    noteButton.setBounds (196, 216, 102, 30);
    msButton.setBounds (196, 250, 102, 30);
    tapButton.setBounds (196, 292, 102, 40);
    onButton.setBounds (196, 344, 102, 30);
    infiniteButton.setBounds (196, 380, 102, 30);

    soundSection = { 326, 186, 610, 236 };
    for (int i = 1; i <= 5; ++i)
        knobs[static_cast<size_t> (i)].setBounds (343 + 122 * (i - 1), 222, 88, 88);

    advancedSection = { 24, 434, 912, 136 };
    for (int i = 6; i <= 12; ++i)
        knobs[static_cast<size_t> (i)].setBounds (48 + 108 * (i - 6), 458, 60, 60);
    irButton.setBounds (800, 464, 122, 30);

    // Without a valid image the logo keeps its empty bounds and shows nothing. When placed it goes
    // above the other children, and false leaves the keyboard focus where it is.
    if (logo.image.isValid())
    {
        logo.setBounds (logo.boundsInParent (getWidth(), getHeight()));
        logo.toFront (false);
    }
}

void CalvetraEditor::gestureWrite (const char* parameterId, float normalisedValue)
{
    if (auto* param = processorRef.parameters().getParameter (parameterId))
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost (normalisedValue);
        param->endChangeGesture();
    }
}

void CalvetraEditor::touchKnob (int knob)
{
    lastKnob = knob;
    lastKnobTouchMs = juce::Time::getMillisecondCounter();
}

void CalvetraEditor::selectMachine (int machine)
{
    if (auto* param = processorRef.parameters().getParameter ("mode"))
        gestureWrite ("mode", param->convertTo0to1 (static_cast<float> (machine)));
    // Repaints at once so that the section title and status line do not wait for the next tick;
    // the lit button still does.
    repaint();
}

void CalvetraEditor::toggleSwitch (const char* parameterId)
{
    // getValue() is the normalised value, so the threshold is half way; exactly 0.5 counts as on
    // and is switched off.
    if (auto* param = processorRef.parameters().getParameter (parameterId))
        gestureWrite (parameterId, param->getValue() >= 0.5f ? 0.0f : 1.0f);
}

void CalvetraEditor::setSendMode (bool send)
{
    // A choice by hand: the automatic detection from the track name stays out from now on.
    processorRef.lockSendMode();
    gestureWrite ("wet100", send ? 1.0f : 0.0f);
}
