#pragma once
#include "editor/CalvetraEditor.h"
#include "processor/CalvetraProcessor.h"
#include "support/ProcessorRig.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace editortest
{
// What a host sees of parameter writes: gesture begins, value changes and gesture ends.
struct HostEvent
{
    enum Kind { begin, change, end } kind;
    juce::String id;
    float value;
};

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
    std::vector<std::pair<juce::String, float>> gestures() const
    {
        std::vector<std::pair<juce::String, float>> out;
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

// A processor and its editor, built in-process as the host would on opening the window.
struct EditorOnProcessor
{
    EditorOnProcessor()
        : processor (std::make_unique<CalvetraProcessor>()),
          editor (std::make_unique<CalvetraEditor> (*processor))
    {
    }
    ~EditorOnProcessor()
    {
        editor.reset();
        processor.reset();
    }

    float raw (const char* id) const { return processor->parameters().getRawParameterValue (id)->load(); }
    float normalised (const char* id) const { return processor->parameters().getParameter (id)->getValue(); }
    // Sets a parameter as host automation would, without a gesture.
    void set (const char* id, float normalisedValue) { processor->parameters().getParameter (id)->setValueNotifyingHost (normalisedValue); }

    std::unique_ptr<CalvetraProcessor> processor;
    std::unique_ptr<CalvetraEditor> editor;
};

// A mouse event on a component at a position, as the framework's mouse source would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos, bool dragged,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downPos, now, clicks, dragged);
}
} // namespace editortest
