// calvetra-soak: long randomised runs of CalvetraProcessor in-process.
//   calvetra-soak [--seconds S] [--seed N]     the soak (default 600 s of audio)
//   calvetra-soak --silence [--seconds S]      cost per block through silence, per machine (default 180 s)

#include "Home.h"
#include "Silence.h"
#include "Soak.h"

#include "ToolCommandLine.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const char* const usageText = "usage: calvetra-soak [--seconds S] [--seed N]     the soak (default 600 s of audio)\n"
                              "       calvetra-soak --silence [--seconds S]      cost per block through silence (default 180 s)\n";

// Exit code 2 marks a bad command line.
int usage()
{
    std::fputs (usageText, stderr);
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (const auto answered = toolcli::answer (argc, argv, { "calvetra-soak", usageText, { "--seconds", "--seed" }, { "--silence" }, 0 }))
        return *answered;

    bool silence = false;
    // -1 means no length was given; each mode then uses its own default.
    double seconds = -1.0;
    unsigned long long seed = 1;
    // An option that takes a value consumes the next argument too. As the last argument it has no
    // value and ends in the usage text.
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        if (std::strcmp (a, "--silence") == 0)
            silence = true;
        else if (std::strcmp (a, "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (std::strcmp (a, "--seed") == 0 && i + 1 < argc)
            seed = std::strtoull (argv[++i], nullptr, 10);
        else
            return usage();
    }
    // atof returns 0 for text that is not a number, so refusing 0 also refuses "--seconds abc".
    if (seconds == 0.0 || seconds < -1.0 || seconds > 1.0e6)
        return usage();

    // Declared outside the block below, so a temporary folder is removed only after JUCE has shut
    // down.
    soak::PrivateHome home;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        if (silence)
        {
            result = soak::runSilenceBench (seconds > 0.0 ? seconds : 180.0);
        }
        else
        {
            soak::SoakOptions options;
            if (seconds > 0.0)
                options.seconds = seconds;
            options.seed = seed;
            result = soak::runSoak (options);
        }
        // Destroys JUCE's remaining shutdown-managed objects while the initialiser is still in
        // scope.
        juce::DeletedAtShutdown::deleteAll();
    }
    return result;
}
