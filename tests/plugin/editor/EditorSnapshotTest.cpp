// The editor in its default state, painted into an image (no display needed) and
// written to <build>/snapshots/editor-default.png for people to look at.
#include "EditorFixture.h"

#include "editor/CalvetraTheme.h"
#include "support/EditorProbe.h"

using editortest::EditorOnProcessor;

namespace
{
juce::File snapshotsFolder()
{
    // The test executables live at the top of the build tree.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("snapshots");
}
} // namespace

TEST (EditorSnapshot, DefaultState)
{
    EditorOnProcessor f;
    auto& e = *f.editor;
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 960);
    ASSERT_EQ (image.getHeight(), 640);

    const auto folder = snapshotsFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("editor-default.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (image, out));
    }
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
    int light = 0;
    const auto logoArea = inside (e).logo.getBounds();
    for (int y = logoArea.getY(); y < logoArea.getBottom(); ++y)
        for (int x = logoArea.getX(); x < logoArea.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.7f)
                ++light;
    EXPECT_GT (light, 100);
}
