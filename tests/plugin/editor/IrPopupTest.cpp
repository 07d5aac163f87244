// The SCEGLI IR and SUONI menus under a real X server: chosen from the keyboard,
// through the file chooser, closed under the editor, and drawn in its colours.
#include "EditorRig.h"

#include "editor/IrMenuModel.h"

#include <cstdint>
#include <vector>

using namespace editorrig;

namespace
{
struct Popup : ::testing::Test
{
    CalvetraProcessor p;
    std::unique_ptr<CalvetraEditor> editor;

    void SetUp() override
    {
        if (! haveXServer())
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        // Made once the X server is there, before the editor's first window.
        editor = openEditor (p);
        ASSERT_TRUE (showOnDesktop (*editor));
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
    juce::Component* openMenu() { return openMenuFrom (inside (*editor).irButton, *editor); }
    juce::Component* otherWindow() const { return newWindow ({ editor.get() }); }
    juce::String requested() const { return p.irLoader.requested(); }
};
} // namespace

TEST_F (Popup, ChoosingAnEntryRequestsItsResponse)
{
    automate (p, "irmix", 0.0f);
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr) << "no menu window";

    // The header cannot be highlighted: three steps down land on the third built-in.
    pressKey (*menu, juce::KeyPress::downKey, 3);
    pressKey (*menu, juce::KeyPress::returnKey);
    EXPECT_TRUE (testsupport::waitFor ([&] { return requested() == "qv:2"; })) << requested();
    EXPECT_NEAR (raw (p, "irmix"), 0.5f, 1e-6f);

    // Escape closes it without a choice (the first menu's window goes away
    // asynchronously; the next one opens after it).
    menu = openMenu();
    ASSERT_NE (menu, nullptr);
    pressKey (*menu, juce::KeyPress::downKey);
    pressKey (*menu, juce::KeyPress::escapeKey);
    EXPECT_TRUE (testsupport::waitFor ([&] { return otherWindow() == nullptr; })) << "the menu stays open";
    testsupport::pumpFor (100);
    EXPECT_EQ (requested(), "qv:2");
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
    pressKey (*menu, juce::KeyPress::upKey, 2);
    pressKey (*menu, juce::KeyPress::returnKey);
    ASSERT_TRUE (testsupport::waitFor ([&] { return inside (*editor).irChooser != nullptr && otherWindow() != nullptr
                                                    && ! componentsIn<juce::FileBrowserComponent> (*otherWindow()).empty(); }));

    auto* dialog = otherWindow();
    const auto browsers = componentsIn<juce::FileBrowserComponent> (*dialog);
    ASSERT_FALSE (browsers.empty());
    auto* browser = browsers.front();
    EXPECT_EQ (browser->getRoot(), user);   // starts in the user's folder

    // Type the name and confirm, as the user would.
    browser->setFileName (file.getFileName());
    juce::TextButton* open = nullptr;
    for (auto* b : componentsIn<juce::TextButton> (*dialog))
        if (b->getButtonText() == "Open")
            open = b;
    ASSERT_NE (open, nullptr);
    open->triggerClick();
    EXPECT_TRUE (testsupport::waitFor ([&] { return requested() == file.getFullPathName(); })) << requested();

    user.deleteRecursively();
}

TEST_F (Popup, ClosingTheEditorBeforeTheResultChangesNothing)
{
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    // An entry is picked, and the host closes the editor before the menu's
    // result arrives: the result finds no editor and changes nothing.
    pressKey (*menu, juce::KeyPress::downKey, 2);
    pressKey (*menu, juce::KeyPress::returnKey);
    editor.reset();
    testsupport::pumpFor (150);
    EXPECT_EQ (requested(), "qv:0");
    EXPECT_NEAR (raw (p, "irmix"), 0.0f, 1e-6f);
}

namespace
{
// A window's pixels as the X server holds them.
juce::Image onScreen (const juce::Component& window)
{
    const auto area = window.getScreenBounds();
    std::vector<std::uint32_t> pixels;
    juce::Image image (juce::Image::ARGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
    if (! hosteditor::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels))
        return {};
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour (pixels[static_cast<size_t> (y * area.getWidth() + x)]));
    return image;
}

// Whether the server shows what the window paints: its own rendering, pixel for
// pixel (all but a few), so a wait on it ends once the latest paint has landed.
bool showsItsPaint (juce::Component& window)
{
    const auto shown = onScreen (window);
    const auto own = painted (window);
    if (! shown.isValid() || shown.getBounds() != own.getBounds())
        return false;
    int same = 0;
    for (int y = 0; y < own.getHeight(); ++y)
        for (int x = 0; x < own.getWidth(); ++x)
            same += (own.getPixelAt (x, y).getARGB() | 0xff000000u) == shown.getPixelAt (x, y).getARGB() ? 1 : 0;
    return same * 100 >= own.getWidth() * own.getHeight() * 99;
}

double shareOf (const juce::Image& image, juce::uint32 argb, juce::Rectangle<int> area = {})
{
    return shareOfPixels (image, [argb] (juce::Colour c) { return c.getARGB() == argb; }, area);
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
        juce::Component::SafePointer<juce::Component> menu (openMenuFrom (*c.button, *editor));
        // The menu's window, or null once it has closed.
        auto landed = [&]
        {
            auto* shown = menu.getComponent();
            return shown == nullptr || showsItsPaint (*shown);
        };
        ASSERT_TRUE (menu != nullptr && testsupport::waitFor (landed)) << c.name << ": no menu on the screen";
        // No message is handled from here to the key press: the window stays.
        auto* window = menu.getComponent();
        ASSERT_NE (window, nullptr) << c.name << ": the menu closed";
        const auto shown = onScreen (*window);
        ASSERT_TRUE (shown.isValid()) << c.name;
        writePng (shown, juce::String ("menu-") + juce::String (c.name).toLowerCase().replace (" ", "-"));

        EXPECT_GT (shareOf (shown, 0xff10181cu), 0.5) << c.name;
        EXPECT_EQ (shareOf (shown, 0xff323e44u), 0.0) << c.name;
        // The header's glyphs: a few dozen pixels of pure amber, in the top row of the menu.
        ASSERT_GT (shown.getHeight(), 30);
        EXPECT_GT (countPixels (shown, [] (juce::Colour px) { return px.getARGB() == 0xffffb020u; }, shown.getBounds().withHeight (30)), 20) << c.name;
        EXPECT_EQ (shareOf (shown, 0xff1893b9u), 0.0) << c.name;

        // The first item highlighted from the keyboard, as the window paints it.
        pressKey (*window, juce::KeyPress::downKey);
        EXPECT_GT (countPixels (painted (*window), [] (juce::Colour px) { return px.getARGB() == 0xff1893b9u; }), 100) << c.name;

        juce::PopupMenu::dismissAllActiveMenus();
    }
}
