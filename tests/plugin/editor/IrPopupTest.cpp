#include "EditorTestSupport.h"
#include "editor/IrMenuModel.h"
#include "support/ScreenGrab.h"
#include "support/MessageLoop.h"
#include "support/EditorProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace displaytest;

namespace
{
juce::String requested (CalvetraProcessor& p)
{
    return p.irLoader.requested();
}

template <typename T>
T* findIn (juce::Component& c)
{
    if (auto* hit = dynamic_cast<T*> (&c))
        return hit;
    for (auto* child : c.getChildren())
        if (auto* hit = findIn<T> (*child))
            return hit;
    return nullptr;
}

// A window on the desktop other than the editor's (the popup, the chooser).
juce::Component* otherWindow (const juce::Component& editor)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != &editor && c->isShowing())
            return c;
    return nullptr;
}

struct Popup : ::testing::Test
{
    CalvetraProcessor p;
    std::unique_ptr<CalvetraEditor> editor;

    void SetUp() override
    {
        if (! hosteditor::usePrivateXServer())
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        editor = openEditor (p);
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // A menu closes itself at its first tick without a focused window of the
        // process, which a bare X server gives only when asked: ask, and wait for it.
        editor->setWantsKeyboardFocus (true);
        editor->grabKeyboardFocus();
        ASSERT_TRUE (testsupport::waitFor ([&] { return juce::Process::isForegroundProcess() && editor->hasKeyboardFocus (true); }));
    }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (editor != nullptr)
            inside (*editor).irChooser.reset();
        testsupport::pumpFor (20);
        editor.reset();
    }

    // Opens the menu from the SCEGLI IR button, as its click does, and returns its window.
    juce::Component* openMenu()
    {
        return openMenuFrom (inside (*editor).irButton);
    }

    // Clicks a button that opens a menu and returns the menu's window once it is
    // on the desktop (any earlier menu's window has gone first).
    juce::Component* openMenuFrom (juce::Button& button)
    {
        testsupport::waitFor ([&] { return otherWindow (*editor) == nullptr; });
        button.triggerClick();
        testsupport::waitFor ([&] { return otherWindow (*editor) != nullptr; });
        return otherWindow (*editor);
    }

    static void press (juce::Component& window, int key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            window.keyPressed (juce::KeyPress (key));
    }
};
} // namespace

TEST_F (Popup, ChoosingAnEntryRequestsItsResponse)
{
    setPlain (p, "irmix", 0.0f);
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr) << "no menu window";

    // The header cannot be highlighted: three steps down land on the third built-in.
    press (*menu, juce::KeyPress::downKey, 3);
    press (*menu, juce::KeyPress::returnKey);
    EXPECT_TRUE (testsupport::waitFor ([&] { return requested (p) == "qv:2"; })) << requested (p);
    EXPECT_NEAR (raw (p, "irmix"), 0.5f, 1e-6f);

    // Escape closes it without a choice (the first menu's window goes away
    // asynchronously; the next one opens after it).
    menu = openMenu();
    ASSERT_NE (menu, nullptr);
    press (*menu, juce::KeyPress::downKey);
    press (*menu, juce::KeyPress::escapeKey);
    testsupport::pumpFor (100);
    EXPECT_EQ (requested (p), "qv:2");
}

TEST_F (Popup, LoadAFileThroughTheChooser)
{
    const auto user = cv::irmenu::userFolder();
    user.createDirectory();
    const auto file = user.getChildFile ("Scelta.wav");
    file.replaceWithText ("x");

    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    // From the bottom: "Apri la cartella QV IR", then "Carica un file...".
    press (*menu, juce::KeyPress::upKey, 2);
    press (*menu, juce::KeyPress::returnKey);
    ASSERT_TRUE (testsupport::waitFor ([&] { return inside (*editor).irChooser != nullptr && otherWindow (*editor) != nullptr
                                                    && findIn<juce::FileBrowserComponent> (*otherWindow (*editor)) != nullptr; }));

    auto* dialog = otherWindow (*editor);
    auto* browser = findIn<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), user);   // starts in the user's folder

    // Type the name and confirm, as the user would.
    browser->setFileName (file.getFileName());
    juce::TextButton* open = nullptr;
    std::function<void (juce::Component&)> findOpen = [&] (juce::Component& c)
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (&c); b != nullptr && b->getButtonText() == "Open")
            open = b;
        for (auto* child : c.getChildren())
            findOpen (*child);
    };
    findOpen (*dialog);
    ASSERT_NE (open, nullptr);
    open->triggerClick();
    EXPECT_TRUE (testsupport::waitFor ([&] { return requested (p) == file.getFullPathName(); })) << requested (p);

    user.deleteRecursively();
}

TEST_F (Popup, ClosingTheEditorBeforeTheResultChangesNothing)
{
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    // An entry is picked, and the host closes the editor before the menu's
    // result arrives: the result finds no editor and changes nothing.
    press (*menu, juce::KeyPress::downKey, 2);
    press (*menu, juce::KeyPress::returnKey);
    editor.reset();
    testsupport::pumpFor (150);
    EXPECT_EQ (requested (p), "qv:0");
    EXPECT_NEAR (raw (p, "irmix"), 0.0f, 1e-6f);
}

namespace
{
// A window's pixels as the X server holds them.
std::vector<std::uint32_t> onScreen (const juce::Component& window)
{
    const auto area = window.getScreenBounds();
    std::vector<std::uint32_t> pixels;
    hosteditor::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels);
    return pixels;
}

// Whether the server shows what the window paints: its own rendering, pixel for
// pixel (all but a few), so a wait on it ends once the latest paint has landed.
bool showsItsPaint (juce::Component& window)
{
    const auto pixels = onScreen (window);
    const auto painted = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    if (pixels.size() != static_cast<size_t> (painted.getWidth() * painted.getHeight()) || pixels.empty())
        return false;
    size_t same = 0;
    for (int y = 0; y < painted.getHeight(); ++y)
        for (int x = 0; x < painted.getWidth(); ++x)
            same += (painted.getPixelAt (x, y).getARGB() | 0xff000000u) == pixels[static_cast<size_t> (y * painted.getWidth() + x)] ? 1u : 0u;
    return same * 100 >= pixels.size() * 99;
}

// Writes screen pixels as <build>/snapshots/<name>.png (or CALVETRA_SNAPSHOT_DIR), to look at.
void savePng (const std::vector<std::uint32_t>& pixels, int width, const juce::String& name)
{
    const int height = width > 0 ? static_cast<int> (pixels.size()) / width : 0;
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour (pixels[static_cast<size_t> (y * width + x)]));
    const char* dir = std::getenv ("CALVETRA_SNAPSHOT_DIR");
    const auto folder = dir != nullptr ? juce::File (dir) : juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
}

double shareOf (const std::vector<std::uint32_t>& pixels, std::uint32_t argb)
{
    size_t n = 0;
    for (auto px : pixels)
        n += px == argb ? 1u : 0u;
    return pixels.empty() ? 0.0 : static_cast<double> (n) / static_cast<double> (pixels.size());
}
} // namespace

// The menus are desktop windows of their own, outside the editor: they draw with
// its look-and-feel (dark #10181C ground, amber section header, the body's blue
// as highlight), never the framework's stock #323E44.
TEST_F (Popup, MenusDrawInTheEditorsColours)
{
    struct MenuCase
    {
        const char* name;
        juce::Button* button;
    };
    for (const auto& c : { MenuCase { "SCEGLI IR", &inside (*editor).irButton }, MenuCase { "SUONI", &inside (*editor).presetButton } })
    {
        juce::Component::SafePointer<juce::Component> menu (openMenuFrom (*c.button));
        // The menu's window, or null once it has closed.
        auto painted = [&]
        {
            auto* shown = menu.getComponent();
            return shown == nullptr || showsItsPaint (*shown);
        };
        ASSERT_TRUE (menu != nullptr && testsupport::waitFor (painted)) << c.name << ": no menu on the screen";
        // No message is handled from here to the key press: the window stays.
        auto* window = menu.getComponent();
        ASSERT_NE (window, nullptr) << c.name << ": the menu closed";
        const auto pixels = onScreen (*window);
        const int width = window->getWidth();
        savePng (pixels, width, juce::String ("menu-") + juce::String (c.name).toLowerCase().replace (" ", "-"));

        EXPECT_GT (shareOf (pixels, 0xff10181cu), 0.5) << c.name;
        EXPECT_EQ (shareOf (pixels, 0xff323e44u), 0.0) << c.name;
        // The header's glyphs: a few dozen pixels of pure amber, in the top row of the menu.
        ASSERT_GT (pixels.size(), static_cast<size_t> (width * 30));
        const std::vector<std::uint32_t> top (pixels.begin(), pixels.begin() + width * 30);
        EXPECT_GT (shareOf (top, 0xffffb020u) * static_cast<double> (top.size()), 20.0) << c.name;
        EXPECT_EQ (shareOf (pixels, 0xff1893b9u), 0.0) << c.name;

        // The first item highlighted from the keyboard, as the window paints it.
        window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        const auto afterKey = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        int highlight = 0;
        for (int y = 0; y < afterKey.getHeight(); ++y)
            for (int x = 0; x < afterKey.getWidth(); ++x)
                highlight += afterKey.getPixelAt (x, y).getARGB() == 0xff1893b9u ? 1 : 0;
        EXPECT_GT (highlight, 100) << c.name;

        juce::PopupMenu::dismissAllActiveMenus();
    }
}
