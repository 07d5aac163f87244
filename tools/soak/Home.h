#pragma once

#include <juce_core/juce_core.h>

namespace soak
{
// Points HOME and the XDG folders at a fresh folder, so the sounds and files the
// run writes never touch the user's own. Under ctest the folder lies inside
// $CALVETRA_TEST_HOME; otherwise in the system's temporary folder, removed by
// the destructor. Call before JUCE is initialised.
class PrivateHome
{
public:
    PrivateHome();
    ~PrivateHome();
    const juce::File& folder() const { return home; }

private:
    juce::File home;
    bool removeAtEnd = false;
};
} // namespace soak
