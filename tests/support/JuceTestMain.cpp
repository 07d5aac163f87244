#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// GoogleTest main for suites that use JUCE: the message manager lives for the
// whole run, on this thread, so tests can pump the message loop themselves.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
