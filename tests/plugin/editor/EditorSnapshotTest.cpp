// The editor painted into images (no display needed) and written to
// <build>/snapshots/*.png for people to look at: its default state, and the
// display line in the states it shows.
#include "EditorRig.h"

#include "editor/CalvetraTheme.h"

using namespace editorrig;

namespace
{
// Fraction of pixels inside an area that have the display's amber text colour
// (near #ffb020): a cheap way to see that a text was drawn there.
double amberShare (const juce::Image& image, juce::Rectangle<int> area)
{
    return shareOfPixels (image, [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 120 && c.getGreen() < 200 && c.getBlue() < 90; }, area);
}

// Paints the editor as the window shows it after its refresh tick, and writes it as a PNG.
juce::Image snapshot (CalvetraEditor& editor, const juce::String& name)
{
    editor.timerCallback();
    auto image = painted (editor);
    writePng (image, name);
    return image;
}
} // namespace

TEST (EditorSnapshot, DefaultState)
{
    EditorOnProcessor f;
    auto& e = *f.editor;
    const auto image = painted (e);
    ASSERT_EQ (image.getWidth(), 960);
    ASSERT_EQ (image.getHeight(), 640);

    const auto file = writePng (image, "editor-default");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_GT (file.getSize(), 1000);

    // Button fills, sampled clear of their texts: the default machine (DTAPE)
    // lit amber before the first paint, another machine dark.
    struct Probe { const char* what; juce::Point<int> at; juce::Colour expected; int tolerance; };
    const Probe probes[] = {
        { "DTAPE lit", { 645, 100 }, cvcol::lcd, 0 },
        { "DIGITAL unlit", { 34, 64 }, cvcol::btnOff, 0 },
    };
    for (const auto& p : probes)
    {
        SCOPED_TRACE (p.what);
        const auto c = image.getPixelAt (p.at.x, p.at.y);
        EXPECT_NEAR (c.getRed(), p.expected.getRed(), p.tolerance);
        EXPECT_NEAR (c.getGreen(), p.expected.getGreen(), p.tolerance);
        EXPECT_NEAR (c.getBlue(), p.expected.getBlue(), p.tolerance);
    }

    // The logo is drawn: some of its pixels are light on the dark plate.
    EXPECT_GT (countPixels (image, [] (juce::Colour c) { return c.getBrightness() > 0.7f; }, inside (e).logo.getBounds()), 100);
}

TEST (Snapshot, DefaultSendAndAnotherMachine)
{
    EditorOnProcessor f;
    auto& p = f.processor;
    auto& editor = f.editor;
    ASSERT_EQ (editor->getWidth(), 960);
    ASSERT_EQ (editor->getHeight(), 640);

    const auto plain = snapshot (*editor, "display-default");
    // The body gradient runs from bodyTop near the top to bodyBot near the bottom.
    // (y = 20 and 625 lie clear of the bevel line and of any text; 3 levels of
    // tolerance for the gradient's step over those few pixels.)
    EXPECT_NEAR (plain.getPixelAt (480, 20).getRed(), 0x2d, 3);
    EXPECT_NEAR (plain.getPixelAt (480, 20).getBlue(), 0xda, 3);
    EXPECT_NEAR (plain.getPixelAt (480, 625).getRed(), 0x18, 3);
    EXPECT_NEAR (plain.getPixelAt (480, 625).getBlue(), 0xb9, 3);
    // Outside the rounded body: the window's dark background.
    EXPECT_EQ (plain.getPixelAt (1, 1), juce::Colour (0xff0c1418u));
    // Amber text on the display line, in the name, the status and the read-out.
    EXPECT_GT (amberShare (plain, { 40, 138, 230, 32 }), 0.02);
    EXPECT_GT (amberShare (plain, { 270, 138, 390, 32 }), 0.02);
    EXPECT_GT (amberShare (plain, { 800, 138, 120, 32 }), 0.02);

    // A long sound name is cut at 230 px: the status beside it keeps its place,
    // pixel for pixel.
    p.currentSoundName() = "Eco lunghissimo con la coda che non finisce mai piu'";
    const auto longName = snapshot (*editor, "display-long-name");
    p.currentSoundName().clear();
    EXPECT_GT (amberShare (longName, { 40, 138, 230, 32 }), amberShare (plain, { 40, 138, 230, 32 }));
    bool statusKept = true;
    for (int y = 138; y < 170; ++y)
        for (int x = 270; x < 660; ++x)
            statusKept = statusKept && longName.getPixelAt (x, y) == plain.getPixelAt (x, y);
    EXPECT_TRUE (statusKept);

    automate (p, "wet100", 1.0f);
    const auto send = snapshot (*editor, "display-send");
    // MIX drawn dimmed: its pill area differs from the default picture.
    EXPECT_NE (send.getPixelAt (inside (*editor).knobs[2].getBounds().getCentreX(), inside (*editor).knobs[2].getBounds().getCentreY()),
               plain.getPixelAt (inside (*editor).knobs[2].getBounds().getCentreX(), inside (*editor).knobs[2].getBounds().getCentreY()));
    automate (p, "wet100", 0.0f);

    // ICE, a sound in use, the cathedral on the repeats, P1 just touched.
    automate (p, "mode", 4.0f);
    automate (p, "sync", 0.0f);
    automate (p, "time", 0.62f);
    automate (p, "infinite", 1.0f);
    p.currentSoundName() = "Ghiaccio lungo";
    inside (*editor).setIrChoice ("qv:7");
    ASSERT_TRUE (testsupport::waitFor ([&] { return p.irLoader.name() == "Cattedrale"; }));
    inside (*editor).touchKnob (4);
    const auto ice = snapshot (*editor, "display-ice-sound-ir");
    EXPECT_EQ (editor->readout(), "INTERVAL +QUARTA");
    EXPECT_GT (amberShare (ice, { 40, 138, 230, 32 }), 0.02);
    p.currentSoundName().clear();
}
