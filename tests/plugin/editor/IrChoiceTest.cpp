#include "EditorTestSupport.h"
#include "editor/IrMenuModel.h"
#include "support/MessageLoop.h"
#include "support/EditorProbe.h"

#include <gtest/gtest.h>

using namespace displaytest;
namespace im = cv::irmenu;

namespace
{
juce::String requested (CalvetraProcessor& p)
{
    return p.irLoader.requested();
}

// The entry of a menu (searched through its sub-menus) that carries a tick.
juce::StringArray tickedTexts (const std::vector<im::Entry>& entries)
{
    juce::StringArray out;
    for (const auto& e : entries)
    {
        if (e.ticked)
            out.add (e.text);
        out.addArray (tickedTexts (e.children));
    }
    return out;
}
} // namespace

TEST (IrChoice, RaisesIrMixOnlyWhenPracticallyOff)
{
    struct Case { float irmix; float expected; int gestures; };
    const Case cases[] = {
        { 0.0f, 0.5f, 1 },
        { 0.009f, 0.5f, 1 },
        { 0.01f, 0.01f, 0 },   // 1 % already counts as on
        { 0.3f, 0.3f, 0 },
        { 1.0f, 1.0f, 0 },
    };
    for (const auto& c : cases)
    {
        CalvetraProcessor p;
        auto editor = openEditor (p);
        setPlain (p, "irmix", c.irmix);
        GestureCounter count (*p.parameters().getParameter ("irmix"));
        inside (*editor).setIrChoice ("qv:5");
        EXPECT_EQ (requested (p), "qv:5");
        EXPECT_NEAR (raw (p, "irmix"), c.expected, 1e-6f) << c.irmix;
        EXPECT_EQ (count.begins, c.gestures) << c.irmix;
        EXPECT_EQ (count.ends, c.gestures) << c.irmix;
        EXPECT_EQ (count.changes, c.gestures) << c.irmix;
    }
}

TEST (IrChoice, TickFollowsTheRequestNotTheLoadedResponse)
{
    CalvetraProcessor p;
    auto editor = openEditor (p);
    const auto user = im::userFolder();
    const auto file = user.getChildFile ("Piatto.wav");
    user.createDirectory();
    file.replaceWithText ("not audio");   // listed by the menu, unreadable by the loader

    auto model = im::build (requested (p), im::factoryFolder(), user);
    EXPECT_EQ (tickedTexts (model.entries), juce::StringArray ({ "QV Testina a nastro" }));

    // Choose the file as the menu would, by its entry's id.
    const int id = model.identifiers.indexOf (file.getFullPathName()) + 1;
    ASSERT_GT (id, 8);
    im::apply (*editor, model, id);
    EXPECT_EQ (requested (p), file.getFullPathName());
    EXPECT_NEAR (raw (p, "irmix"), 0.5f, 1e-6f);

    // Reopened at once, and again after the loader gave up on it: the file stays ticked.
    EXPECT_EQ (tickedTexts (im::build (requested (p), im::factoryFolder(), user).entries), juce::StringArray ({ "Piatto" }));
    EXPECT_TRUE (testsupport::waitFor ([&] { return p.irLoader.name() == "IR non leggibile"; }));
    EXPECT_EQ (tickedTexts (im::build (requested (p), im::factoryFolder(), user).entries), juce::StringArray ({ "Piatto" }));

    // A built-in chosen next moves the tick; results 0 and unknown ids change nothing.
    im::apply (*editor, model, 8);
    EXPECT_EQ (requested (p), "qv:7");
    im::apply (*editor, model, 0);
    im::apply (*editor, model, 5000);
    EXPECT_EQ (requested (p), "qv:7");
    EXPECT_EQ (tickedTexts (im::build (requested (p), im::factoryFolder(), user).entries), juce::StringArray ({ "QV Cattedrale" }));
    user.deleteRecursively();
}
