#pragma once
#include <juce_graphics/juce_graphics.h>

// The editor's palette, shared by the look-and-feel and the painted panel.
namespace cvcol
{
inline const juce::Colour bodyTop { 0xff2db7dau };  // top of the body gradient
inline const juce::Colour bodyBot { 0xff1893b9u };  // bottom of the body; menu highlight
inline const juce::Colour ink { 0xff0b2433u };      // panel text, outlines, knob track
inline const juce::Colour lcdBg { 0xff0b0703u };    // display background, value pills
inline const juce::Colour lcd { 0xffffb020u };      // display text, value arc, lit buttons
inline const juce::Colour btnOff { 0xff0e2632u };   // unlit button fill
} // namespace cvcol

// The framework's default sans-serif at size points, bold or plain.
juce::Font panelFont (float size, bool bold);
// "Menlo" bold; the framework's default monospaced face where Menlo is not installed.
juce::Font lcdFont (float size);
// "Georgia" bold italic for the title; the default serif face where Georgia is missing.
juce::Font titleFont (float size);
