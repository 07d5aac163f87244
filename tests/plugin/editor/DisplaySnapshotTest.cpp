#include "EditorTestSupport.h"
#include "support/MessageLoop.h"
#include "support/EditorProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace displaytest;

namespace
{
// <build>/snapshots (ctest runs in the build folder), or CALVETRA_SNAPSHOT_DIR.
juce::File snapshotFolder()
{
    if (const char* dir = std::getenv ("CALVETRA_SNAPSHOT_DIR"))
        return juce::File (dir);
    return juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
}

// Paints the editor as the window would show it and writes it as a PNG.
juce::Image snapshot (CalvetraEditor& editor, const juce::String& name)
{
    editor.timerCallback();
    auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto folder = snapshotFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    EXPECT_TRUE (png.writeImageToStream (image, out));
    return image;
}

// Fraction of pixels inside an area that have the display's amber text colour
// (near #ffb020): a cheap way to see that a text was drawn there.
double amberShare (const juce::Image& image, juce::Rectangle<int> area)
{
    int amber = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            amber += (c.getRed() > 200 && c.getGreen() > 120 && c.getGreen() < 200 && c.getBlue() < 90) ? 1 : 0;
        }
    return static_cast<double> (amber) / static_cast<double> (area.getWidth() * area.getHeight());
}
} // namespace

TEST (Snapshot, DefaultSendAndAnotherMachine)
{
    CalvetraProcessor p;
    auto editor = openEditor (p);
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

    setPlain (p, "wet100", 1.0f);
    const auto send = snapshot (*editor, "display-send");
    // MIX drawn dimmed: its pill area differs from the default picture.
    EXPECT_NE (send.getPixelAt (inside (*editor).knobs[2].getBounds().getCentreX(), inside (*editor).knobs[2].getBounds().getCentreY()),
               plain.getPixelAt (inside (*editor).knobs[2].getBounds().getCentreX(), inside (*editor).knobs[2].getBounds().getCentreY()));
    setPlain (p, "wet100", 0.0f);

    // ICE, a sound in use, the cathedral on the repeats, P1 just touched.
    setPlain (p, "mode", 4.0f);
    setPlain (p, "sync", 0.0f);
    setPlain (p, "time", 0.62f);
    setPlain (p, "infinite", 1.0f);
    p.currentSoundName() = "Ghiaccio lungo";
    inside (*editor).setIrChoice ("qv:7");
    ASSERT_TRUE (testsupport::waitFor ([&] { return p.irLoader.name() == "Cattedrale"; }));
    inside (*editor).touchKnob (4);
    const auto ice = snapshot (*editor, "display-ice-sound-ir");
    EXPECT_EQ (editor->readout(), "INTERVAL +QUARTA");
    EXPECT_GT (amberShare (ice, { 40, 138, 230, 32 }), 0.02);
    p.currentSoundName().clear();
}
