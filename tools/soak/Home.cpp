/*
 * Creates a scratch folder named after the process id and points HOME and the XDG variables into
 * it. The environment is not restored afterwards, so the object should outlive whatever uses those
 * folders.
 */
#include "Home.h"

#include <cstdlib>
#include <unistd.h>

namespace soak
{
PrivateHome::PrivateHome()
{
    const juce::String leaf = "calvetra-soak-" + juce::String ((int) getpid());
    if (const char* base = std::getenv ("CALVETRA_TEST_HOME"); base != nullptr && *base != 0)
    {
        home = juce::File (base).getChildFile (leaf);
    }
    else
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (leaf);
        removeAtEnd = true;
    }
    // Process ids get reused, so an earlier run may have left a folder of this name.
    home.deleteRecursively();
    home.createDirectory();
    auto set = [] (const char* name, const juce::File& f) {
        f.createDirectory();
        setenv (name, f.getFullPathName().toRawUTF8(), 1);
    };
    set ("HOME", home);
    set ("XDG_CONFIG_HOME", home.getChildFile (".config"));
    set ("XDG_DATA_HOME", home.getChildFile (".local/share"));
    set ("XDG_MUSIC_DIR", home.getChildFile ("Music"));
}

PrivateHome::~PrivateHome()
{
    if (removeAtEnd)
        home.deleteRecursively();
}
} // namespace soak
