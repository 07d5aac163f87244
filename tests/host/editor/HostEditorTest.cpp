#include "host/HostRig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
using namespace hosttest;

// The window's picture, read from the X screen.
struct Screenshot
{
    juce::Image image;

    bool take (juce::Rectangle<int> area)
    {
        std::vector<std::uint32_t> pixels;
        if (! hosteditor::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels))
            return false;
        image = imageOf (pixels, area.getWidth(), area.getHeight());
        return true;
    }

    // Share of pixels near the display's amber (#ffb020) in an area of the editor.
    double amber (juce::Rectangle<int> area) const
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += (c.getRed() > 220 && c.getGreen() > 150 && c.getGreen() < 200 && c.getBlue() < 70) ? 1 : 0;
            }
        return static_cast<double> (n) / static_cast<double> (area.getWidth() * area.getHeight());
    }

    void save (const juce::String& name) const
    {
        // <build>/snapshots (ctest runs in the build folder), or CALVETRA_SNAPSHOT_DIR.
        const char* dir = std::getenv ("CALVETRA_SNAPSHOT_DIR");
        const auto folder = dir != nullptr ? juce::File (dir) : juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
        folder.createDirectory();
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (savePng (image, file)) << file.getFullPathName();
    }
};

// A machine button's area in the editor (two rows of six, 145 x 30 px).
juce::Rectangle<int> machineButton (int i)
{
    return { 24 + 153 * (i % 6) + 4, (i < 6 ? 58 : 94) + 4, 137, 22 };
}
} // namespace

TEST (HostEditor, OpensInARealWindowThroughTheVst3)
{
    if (! hosteditor::usePrivateXServer())
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";

    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);

    // As a DAW does: ask for the editor and put it in a window of its own.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 640);

    juce::DocumentWindow window ("QV-Calvetra", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);
    window.toFront (false);

    // The plug-in paints into its own embedded window; wait until the display
    // line shows amber text, then take the picture.
    Screenshot shot;
    const bool painted = testsupport::waitFor ([&] { return shot.take (editor->getScreenBounds()) && shot.amber ({ 40, 138, 880, 32 }) > 0.01; });
    ASSERT_TRUE (painted) << "the editor never showed its display line";
    shot.save ("host-editor-default.png");

    // The default machine DTAPE (10) is lit, the others are dark.
    EXPECT_GT (shot.amber (machineButton (10)), 0.5);
    EXPECT_LT (shot.amber (machineButton (4)), 0.05);

    // Host automation of the machine reaches the window.
    auto* mode = plugin->getParameters()[0];
    ASSERT_NE (mode, nullptr);
    mode->setValueNotifyingHost (4.0f / 11.0f);
    const bool switched = testsupport::waitFor ([&]
    {
        return shot.take (editor->getScreenBounds()) && shot.amber (machineButton (4)) > 0.5 && shot.amber (machineButton (10)) < 0.05;
    });
    EXPECT_TRUE (switched) << "ICE did not light after the host changed the machine";
    shot.save ("host-editor-ice.png");

    window.clearContentComponent();
    editor.reset();
}
