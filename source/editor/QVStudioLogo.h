#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The maker's mark near the bottom-right corner, on a dark plate. Clicks pass
// through to the editor behind it. Message thread.
class QVStudioLogo : public juce::Component
{
public:
    QVStudioLogo();

    void paint (juce::Graphics&) override;

    // Where the parent puts the logo: fractions the parent's layout reads.
    float relX = 0.835f;       // left edge, of the parent's width
    float relY = 0.912f;       // top edge, of the parent's height
    float relHeight = 0.036f;  // image height, of the parent's width
    bool drawPlate = true;     // dark rounded plate behind the image
    juce::Image image;         // the embedded logo, decoded once and shared by the image cache

    // Bounds in a parent of the given size, plate margin included; empty without an image.
    juce::Rectangle<int> boundsInParent (int parentWidth, int parentHeight) const;

    // The embedded resource table, for checks: bytes and size of a named resource
    // (null and 0 when unknown), and its original file name (null when unknown).
    static const char* embeddedResource (const char* name, int& sizeInBytes);
    static const char* embeddedFilename (const char* name);
};
