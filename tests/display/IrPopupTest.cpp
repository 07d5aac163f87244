#include "EditorTestSupport.h"
#include "editor/IrMenuModel.h"
#include "host_editor/ScreenGrab.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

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
        testsupport::pumpFor (50);
    }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (editor != nullptr)
            editor->irChooser.reset();
        testsupport::pumpFor (20);
        editor.reset();
    }

    // Opens the menu from the SCEGLI IR button, as its click does, and returns its window.
    juce::Component* openMenu()
    {
        editor->irButton.triggerClick();
        // Generous: under the sanitizers and a loaded machine the window takes seconds.
        testsupport::pumpUntil ([&] { return otherWindow (*editor) != nullptr; }, 10000);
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
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return requested (p) == "qv:2"; }, 2000)) << requested (p);
    EXPECT_NEAR (raw (p, "irmix"), 0.5f, 1e-6f);

    // Escape closes it without a choice. The first menu's window goes away
    // asynchronously: on a loaded machine it may still be there.
    testsupport::pumpUntil ([&] { return otherWindow (*editor) == nullptr; }, 10000);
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
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return editor->irChooser != nullptr && otherWindow (*editor) != nullptr
                                                      && findIn<juce::FileBrowserComponent> (*otherWindow (*editor)) != nullptr; }, 3000));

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
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return requested (p) == file.getFullPathName(); }, 3000)) << requested (p);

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
