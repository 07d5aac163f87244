// Parts of a table case's test name, for the tests of every layer. GoogleTest
// takes only [A-Za-z0-9_] in a case's name; a case named by what it is keeps its
// name from run to run (the bytes of a struct, padding and all, do not).
#pragma once

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace testsupport
{
// A number as it reads, to six significant figures: 0.481 is "0_481", -100 is
// "Minus100", 1e30 is "1e30", 1e-6 is "1eMinus06"; NaN and the infinities by name.
inline std::string namePart (double value)
{
    if (std::isnan (value))
        return "NaN";
    if (std::isinf (value))
        return value > 0 ? "Inf" : "MinusInf";
    char text[32];
    std::snprintf (text, sizeof text, "%g", value);
    std::string part;
    for (const char* c = text; *c != 0; ++c)
    {
        if (*c == '-')
            part += "Minus";
        else if (*c == '.')
            part += '_';
        else if (*c != '+')
            part += *c;
    }
    return part;
}

// A float case reads as the same figures (the precision it gains changes none of them).
inline std::string namePart (float value) { return namePart (static_cast<double> (value)); }

// A sample rate in kilohertz, as engineers say it: 48000 is "48k", 44100 is "44k1",
// 22050 is "22k05"; a rate that is no whole number of hertz keeps its fraction.
inline std::string ratePart (double hz)
{
    if (hz <= 0.0 || hz != std::floor (hz) || hz >= 1e9)
        return namePart (hz) + "Hz";
    const auto whole = (long long) hz;
    std::string fraction = std::to_string (whole % 1000);
    fraction.insert (0, 3 - fraction.size(), '0');
    while (! fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return std::to_string (whole / 1000) + "k" + fraction;
}

inline std::string ratePart (float hz) { return ratePart (static_cast<double> (hz)); }

// Words as one name: "near zero" is "NearZero", "soft clips" is "SoftClips";
// what is neither letter nor digit only starts a new word.
inline std::string namePart (std::string_view words)
{
    std::string part;
    bool wordStart = true;
    for (const char c : words)
    {
        const auto u = (unsigned char) c;
        if (! std::isalnum (u))
        {
            wordStart = true;
            continue;
        }
        part += wordStart ? (char) std::toupper (u) : c;
        wordStart = false;
    }
    return part;
}
} // namespace testsupport
