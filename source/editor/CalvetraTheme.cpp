#include "editor/CalvetraTheme.h"

namespace
{
// A named face when the system has it, otherwise the framework's stand-in, so
// that missing fonts never end up as an unrelated first-found typeface.
juce::String faceOr (const juce::String& wanted, const juce::String& fallback)
{
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    return installed.contains (wanted, true) ? wanted : fallback;
}
} // namespace

juce::Font panelFont (float size, bool bold)
{
    return juce::Font (size, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font lcdFont (float size)
{
    return juce::Font (faceOr ("Menlo", juce::Font::getDefaultMonospacedFontName()), size, juce::Font::bold);
}

juce::Font titleFont (float size)
{
    return juce::Font (faceOr ("Georgia", juce::Font::getDefaultSerifFontName()), size, juce::Font::bold | juce::Font::italic);
}
