#pragma once

// The editor's tests in one rig: the editor opened on a processor as a host opens
// it, the parameter writes a host makes and sees, mouse and key events as the
// framework delivers them, the windows (menus, dialogs) a real X server shows,
// folders for the response menu, and pictures of what is painted, written as PNGs
// to look at. The editor's own controls: inside (editor), from support/EditorProbe.h.

#include "editor/CalvetraEditor.h"
#include "editor/IrMenuModel.h"
#include "ir/BuiltinIr.h"
#include "plugin/ProcessorRig.h"
#include "processor/CalvetraProcessor.h"
#include "support/EditorProbe.h"
#include "support/MessageLoop.h"
#include "support/ScreenGrab.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace editorrig
{
// ---- The editor on its processor

// The editor as a host gets it: through the processor, which then knows it as its editor.
inline std::unique_ptr<CalvetraEditor> openEditor (CalvetraProcessor& p)
{
    auto* editor = dynamic_cast<CalvetraEditor*> (p.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    return std::unique_ptr<CalvetraEditor> (editor);
}

// A processor with its editor open; the editor closes first.
struct EditorOnProcessor
{
    CalvetraProcessor processor;
    std::unique_ptr<CalvetraEditor> editor = openEditor (processor);
};

// ---- Parameters as a host writes and sees them

// A parameter's value as the audio path reads it (the state's raw value, not the
// host's normalised value converted back, which may differ in the last bit).
inline float raw (const CalvetraProcessor& p, const char* id) { return p.parameters().getRawParameterValue (id)->load(); }

// Sets a parameter from its plain value as host automation does: no gesture.
inline void automate (CalvetraProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Loads the built-in response of that name through the loader, as a choice in
// the menu does, and waits until its name is published.
inline void setIrName (CalvetraProcessor& p, const juce::String& name)
{
    for (int n = 0; n < cv::kNumBuiltinIrs; ++n)
    {
        if (name == cv::builtinIrName (n))
        {
            p.irLoader.request ("qv:" + juce::String (n));
            ASSERT_TRUE (testsupport::waitFor ([&] { return p.irLoader.name() == name; })) << name;
            return;
        }
    }
    FAIL() << "no built-in response is named " << name;
}

// What a host sees of parameter writes: gesture begins, value changes and gesture ends.
struct HostEvent
{
    enum Kind { begin, change, end } kind;
    juce::String id;
    float value;
};

// Parameters written, by ID, with their normalised values.
using Gestures = std::vector<std::pair<juce::String, float>>;

class HostRecorder : public juce::AudioProcessorListener
{
public:
    explicit HostRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { events.push_back ({ HostEvent::change, idOf (index), value }); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ HostEvent::begin, idOf (index), 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ HostEvent::end, idOf (index), 0.0f }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // The parameters written, each as one complete begin/change/end gesture, in order;
    // an empty result with a failure if the events do not form such gestures.
    Gestures gestures() const
    {
        Gestures out;
        if (events.size() % 3 != 0)
        {
            ADD_FAILURE() << events.size() << " host events do not form whole gestures";
            return {};
        }
        for (size_t i = 0; i < events.size(); i += 3)
        {
            const auto& b = events[i];
            const auto& c = events[i + 1];
            const auto& e = events[i + 2];
            if (b.kind != HostEvent::begin || c.kind != HostEvent::change || e.kind != HostEvent::end || b.id != c.id || c.id != e.id)
            {
                ADD_FAILURE() << "events " << i << ".." << i + 2 << " are not begin/set/end of one parameter";
                return {};
            }
            out.emplace_back (c.id, c.value);
        }
        return out;
    }

    std::vector<HostEvent> events;

private:
    juce::String idOf (int index) const
    {
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
            return p->paramID;
        return "#" + juce::String (index);
    }

    juce::AudioProcessor& processor;
};

inline void expectGestures (const Gestures& got, const Gestures& want)
{
    ASSERT_EQ (got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_EQ (got[i].first, want[i].first);
        EXPECT_NEAR (got[i].second, want[i].second, 1e-6f) << want[i].first;
    }
}

// ---- Events as the framework delivers them

// A mouse event on a component at a position, as the framework's mouse source would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos, bool dragged,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1,
                                 juce::Time when = juce::Time::getCurrentTime())
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, when, downPos, when, clicks, dragged);
}

// Presses a key in a window (a menu, a dialog) as the windowing system delivers
// it: to the window's peer, which hands it to the focused or modal component.
inline void pressKey (juce::Component& window, const juce::KeyPress& key, int times = 1)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr) << "not a window on the desktop";
    for (int i = 0; i < times; ++i)
        peer->handleKeyPress (key);
}

inline void pressKey (juce::Component& window, int keyCode, int times = 1) { pressKey (window, juce::KeyPress (keyCode), times); }

// Types a text into a window, one character's key at a time.
inline void typeText (juce::Component& window, const juce::String& text)
{
    for (auto c : text)
        pressKey (window, juce::KeyPress (0, juce::ModifierKeys(), c));
}

// ---- Windows on a real X server

// Gives the process an X server of its own (tests side by side would otherwise
// take the keyboard focus from each other's menus and dialogs), readied for the
// framework's windows, with X errors ignored as a host does (a plug-in's framework
// leaves them to its host). False when there is no display: the test skips.
inline bool haveXServer()
{
    if (! hosteditor::usePrivateXServer())
        return false;
    hosteditor::ignoreXErrors();
    return true;
}

// Puts the editor on the desktop as a window of its own with the keyboard focus.
// A menu closes itself at its first tick without a focused window of the process,
// which a bare X server gives only when asked: this asks, and waits for it.
inline bool showOnDesktop (CalvetraEditor& editor)
{
    editor.setTopLeftPosition (20, 20);
    editor.addToDesktop (0);
    editor.setVisible (true);
    editor.setWantsKeyboardFocus (true);
    editor.grabKeyboardFocus();
    return testsupport::waitFor ([&] { return juce::Process::isForegroundProcess() && editor.hasKeyboardFocus (true); });
}

// A showing desktop window other than the given ones: a menu or dialog that has just opened.
inline juce::Component* newWindow (std::initializer_list<const juce::Component*> known)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c->isShowing() && std::find (known.begin(), known.end(), c) == known.end())
            return c;
    return nullptr;
}

// Clicks a button of the editor that opens a menu, and returns the menu's window
// once it is on the desktop (any earlier menu's window has gone first); null when none came.
inline juce::Component* openMenuFrom (juce::Button& button, const juce::Component& editor)
{
    testsupport::waitFor ([&] { return newWindow ({ &editor }) == nullptr; });
    button.triggerClick();
    testsupport::waitFor ([&] { return newWindow ({ &editor }) != nullptr; });
    return newWindow ({ &editor });
}

// Every component of type T in a window, the window itself included, parents before children.
template <typename T>
std::vector<T*> componentsIn (juce::Component& root)
{
    std::vector<T*> found;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* hit = dynamic_cast<T*> (&c))
            found.push_back (hit);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return found;
}

// ---- The response menu's model and folders

// Calls visit (entry, level) for every entry of a menu, each before its sub-menu's entries.
inline void forEachEntry (const std::vector<cv::irmenu::Entry>& entries, const std::function<void (const cv::irmenu::Entry&, int)>& visit,
                          int level = 0)
{
    for (const auto& e : entries)
    {
        visit (e, level);
        forEachEntry (e.children, visit, level + 1);
    }
}

// A fresh folder under the test's home, removed with everything in it afterwards
// (pipes and sockets too, which the framework's file walk passes over).
struct TempFolder
{
    juce::File root = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile ("ir-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)));

    TempFolder() { root.createDirectory(); }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root.getFullPathName().toStdString(), ignored);
    }

    // A file (its content does not matter to the menu), with the folders above it.
    juce::File file (const juce::String& relative) const
    {
        auto f = root.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("x");
        return f;
    }
    juce::File folder (const juce::String& relative) const
    {
        auto f = root.getChildFile (relative);
        f.createDirectory();
        return f;
    }
};

// ---- Pictures of what is painted

// A component painted into an image, children included, as its window would show it.
inline juce::Image painted (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

// How many pixels of an area (the whole image by default) pass a test.
inline int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& passes, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += passes (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

inline double shareOfPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& passes, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();
    return area.isEmpty() ? 0.0 : static_cast<double> (countPixels (image, passes, area)) / static_cast<double> (area.getWidth() * area.getHeight());
}

// Writes an image as <build>/snapshots/<name>.png (ctest runs in the build folder),
// or in $CALVETRA_SNAPSHOT_DIR, for people to look at. The file, or none on failure.
inline juce::File writePng (const juce::Image& image, const juce::String& name)
{
    const char* dir = std::getenv ("CALVETRA_SNAPSHOT_DIR");
    const auto folder = dir != nullptr ? juce::File (dir) : juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    if (! folder.createDirectory())
    {
        ADD_FAILURE() << "cannot make " << folder.getFullPathName();
        return {};
    }
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        ADD_FAILURE() << "cannot write " << file.getFullPathName();
        return {};
    }
    return file;
}
} // namespace editorrig
