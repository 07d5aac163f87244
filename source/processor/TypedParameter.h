#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <utility>

// A parameter of the framework's kind Base that reads the text a user types into
// the host's field with its own reader. Text the reader does not take answers the
// current value, so the host's field changes nothing: JUCE's VST3 wrapper sends
// the host whatever this returns.
template <class Base>
class TypedParameter final : public Base
{
public:
    // Typed text to a plain value in the parameter's own units, or nothing.
    using Reader = std::function<std::optional<float> (const juce::String&)>;

    template <class... Args>
    explicit TypedParameter (Reader r, Args&&... args)
        : Base (std::forward<Args> (args)...), reader (std::move (r))
    {
    }

    float getValueForText (const juce::String& text) const override
    {
        if (const auto plain = reader (text))
            if (std::isfinite (*plain))
                return this->convertTo0to1 (*plain);
        return static_cast<const juce::AudioProcessorParameter&> (*this).getValue();
    }

private:
    Reader reader;
};
