#include "EditorRig.h"

#include "editor/IrMenuModel.h"

using namespace editorrig;
namespace im = cv::irmenu;

namespace
{
// The texts of a menu's entries (searched through its sub-menus) that carry a tick.
juce::StringArray tickedTexts (const std::vector<im::Entry>& entries)
{
    juce::StringArray out;
    forEachEntry (entries, [&] (const im::Entry& e, int) { if (e.ticked) out.add (e.text); });
    return out;
}
} // namespace

TEST (IrChoice, RaisesIrMixOnlyWhenPracticallyOff)
{
    // The host sees one gesture on IR MIX when it is raised, and nothing otherwise.
    struct Case { float irmix; float expected; bool raised; };
    const Case cases[] = {
        { 0.0f, 0.5f, true },
        { 0.009f, 0.5f, true },
        { 0.01f, 0.01f, false },   // 1 % already counts as on
        { 0.3f, 0.3f, false },
        { 1.0f, 1.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.irmix);
        EditorOnProcessor f;
        automate (f.processor, "irmix", c.irmix);
        HostRecorder host (f.processor);
        inside (*f.editor).setIrChoice ("qv:5");
        EXPECT_EQ (f.processor.irLoader.requested(), "qv:5");
        EXPECT_NEAR (raw (f.processor, "irmix"), c.expected, 1e-6f);
        if (c.raised)
            expectGestures (host.gestures(), { { "irmix", 0.5f } });
        else
            EXPECT_TRUE (host.events.empty());
    }
}

TEST (IrChoice, TickFollowsTheRequestNotTheLoadedResponse)
{
    EditorOnProcessor f;
    auto& p = f.processor;
    auto& editor = f.editor;
    const auto user = im::userFolder();
    const auto file = user.getChildFile ("Piatto.wav");
    user.createDirectory();
    file.replaceWithText ("not audio");   // listed by the menu, unreadable by the loader

    auto model = im::build (p.irLoader.requested(), im::factoryFolder(), user);
    EXPECT_EQ (tickedTexts (model.entries), juce::StringArray ({ "QV Testina a nastro" }));

    // Choose the file as the menu would, by its entry's id.
    const int id = model.identifiers.indexOf (file.getFullPathName()) + 1;
    ASSERT_GT (id, 8);
    im::apply (*editor, model, id);
    EXPECT_EQ (p.irLoader.requested(), file.getFullPathName());
    EXPECT_NEAR (raw (p, "irmix"), 0.5f, 1e-6f);

    // Reopened at once, and again after the loader gave up on it: the file stays ticked.
    EXPECT_EQ (tickedTexts (im::build (p.irLoader.requested(), im::factoryFolder(), user).entries), juce::StringArray ({ "Piatto" }));
    EXPECT_TRUE (testsupport::waitFor ([&] { return p.irLoader.name() == "IR non leggibile"; }));
    EXPECT_EQ (tickedTexts (im::build (p.irLoader.requested(), im::factoryFolder(), user).entries), juce::StringArray ({ "Piatto" }));

    // A built-in chosen next moves the tick; results 0 and unknown ids change nothing.
    im::apply (*editor, model, 8);
    EXPECT_EQ (p.irLoader.requested(), "qv:7");
    im::apply (*editor, model, 0);
    im::apply (*editor, model, 5000);
    EXPECT_EQ (p.irLoader.requested(), "qv:7");
    EXPECT_EQ (tickedTexts (im::build (p.irLoader.requested(), im::factoryFolder(), user).entries), juce::StringArray ({ "QV Cattedrale" }));
    user.deleteRecursively();
}
