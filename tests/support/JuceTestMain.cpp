#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// ctest runs tests of one executable in parallel processes: each process gets
// its own home (and XDG folders) inside the build's test home, so folders such
// as the sounds folder, ~/.lv2 or the Trash never collide between tests.
void useOwnHome()
{
    const char* base = std::getenv ("CALVETRA_TEST_HOME");
    if (base == nullptr)
        return;
    const auto home = juce::File (base).getChildFile ("p" + juce::String ((int) getpid()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)));
    home.createDirectory();
    auto set = [] (const char* name, const juce::File& f) { f.createDirectory(); setenv (name, f.getFullPathName().toRawUTF8(), 1); };
    set ("HOME", home);
    set ("XDG_CONFIG_HOME", home.getChildFile (".config"));
    set ("XDG_DATA_HOME", home.getChildFile (".local/share"));
    set ("XDG_MUSIC_DIR", home.getChildFile ("Music"));
}
} // namespace

// GoogleTest main for suites that use JUCE: the message manager lives for the
// whole run, on this thread, so tests can pump the message loop themselves.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    useOwnHome();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }
    return result;
}
