#pragma once

// What every console tool here does with its command line before its own parsing:
// --help or -h prints the usage on stdout and ends with status 0; an option the
// tool does not know, an option without its value or one argument too many is
// refused on stderr with status 2, before the tool makes or writes anything.

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace toolcli
{
struct Shape
{
    const char* tool;                              // the executable's name, for messages
    const char* usage;                             // printed for --help, ends with a newline
    std::initializer_list<const char*> valued;     // options followed by a value
    std::initializer_list<const char*> flags;      // options that stand alone
    int maxPositional = 0;                         // arguments that are not options
};

// The exit status when the command line is answered here, or nothing when the
// tool should go on with it.
inline std::optional<int> answer (int argc, char** argv, const Shape& shape)
{
    auto among = [] (const char* a, std::initializer_list<const char*> names) {
        for (const auto* n : names)
            if (std::strcmp (a, n) == 0)
                return true;
        return false;
    };
    auto refuse = [&] (const char* what, const char* a) {
        std::fprintf (stderr, "%s: %s '%s' (try --help)\n", shape.tool, what, a);
        return 2;
    };

    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::fputs (shape.usage, stdout);
            return 0;
        }

    int positional = 0;
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        if (among (a, shape.valued))
        {
            if (++i >= argc)
                return refuse ("missing the value of", a);
        }
        else if (among (a, shape.flags))
            continue;
        else if (a[0] == '-' && a[1] != '\0')
            return refuse ("unknown option", a);
        else if (++positional > shape.maxPositional)
            return refuse ("unexpected argument", a);
    }
    return std::nullopt;
}
} // namespace toolcli
