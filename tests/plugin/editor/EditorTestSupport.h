#pragma once
#include "DisplayTestHelpers.h"
#include "editor/CalvetraEditor.h"
#include "support/EditorProbe.h"

#include <memory>

namespace displaytest
{
// The editor as a host gets it: through the processor.
inline std::unique_ptr<CalvetraEditor> openEditor (CalvetraProcessor& p)
{
    auto* editor = dynamic_cast<CalvetraEditor*> (p.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    return std::unique_ptr<CalvetraEditor> (editor);
}

// Counts the editor's repaint requests: the whole window, or a part of it (a
// child such as a knob repainting itself). Installed as the editor's cached
// image, which every repaint request passes through; it draws nothing itself.
struct RepaintProbe : juce::CachedComponentImage
{
    int* whole;
    int* parts;
    RepaintProbe (int* w, int* p) : whole (w), parts (p) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++*whole; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++*parts; return true; }
    void releaseResources() override {}
};

inline int litMachineButtons (CalvetraEditor& e, int* which = nullptr)
{
    int lit = 0;
    for (size_t i = 0; i < inside (e).modeButtons.size(); ++i)
    {
        if (inside (e).modeButtons[i].getToggleState())
        {
            ++lit;
            if (which != nullptr)
                *which = static_cast<int> (i);
        }
    }
    return lit;
}

// Counts begin/end gestures per parameter index, as a host sees them.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    juce::AudioProcessorParameter& param;
    int begins = 0, ends = 0, changes = 0;
    explicit GestureCounter (juce::AudioProcessorParameter& pr) : param (pr) { param.addListener (this); }
    ~GestureCounter() override { param.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
};
} // namespace displaytest
