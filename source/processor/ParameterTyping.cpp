#include "processor/ParameterText.h"

#include "shared/DelayTime.h"
#include "shared/Divisions.h"
#include "shared/MachineNames.h"

#include <cmath>

namespace cv::text
{
namespace
{
// A leading number (sign, digits, one '.' or ',' as the decimal mark) and the
// lower-case rest of the text, which callers check against the units they take.
struct Quantity
{
    double number;
    juce::String unit;
};

std::optional<Quantity> readQuantity (const juce::String& text)
{
    const auto s = text.trim();
    juce::String digits;
    int i = 0;
    if (i < s.length() && (s[i] == '+' || s[i] == '-'))
        digits << juce::String::charToString (s[i++]);
    bool anyDigit = false, point = false;
    for (; i < s.length(); ++i)
    {
        const auto c = s[i];
        if (c >= '0' && c <= '9')
        {
            digits << juce::String::charToString (c);
            anyDigit = true;
        }
        else if ((c == '.' || c == ',') && ! point)
        {
            digits << ".";
            point = true;
        }
        else
            break;
    }
    const double number = digits.getDoubleValue();
    if (! anyDigit || ! std::isfinite (number))
        return std::nullopt;
    return Quantity { number, s.substring (i).trim().toLowerCase() };
}

// A number with one of the given units ("" for a bare number), times that unit's factor.
struct Unit
{
    const char* name;
    double factor;
};

std::optional<double> readIn (const juce::String& text, std::initializer_list<Unit> units)
{
    if (const auto q = readQuantity (text))
        for (const auto& u : units)
            if (q->unit == u.name)
                return q->number * u.factor;
    return std::nullopt;
}

// The text after a leading word, or nothing when the text does not start with it.
std::optional<juce::String> after (const juce::String& text, const char* word)
{
    const auto s = text.trim();
    if (! s.startsWithIgnoreCase (word))
        return std::nullopt;
    return s.substring (juce::String (word).length()).trim();
}

bool isWord (const juce::String& text, const char* word) { return text.trim().equalsIgnoreCase (word); }

float toFloat (double v) { return static_cast<float> (v); }

// Letters and digits only, upper case: "lo fi", "Lo-Fi" and "LOFI" are the same name.
juce::String bareName (const juce::String& s)
{
    juce::String out;
    for (auto c : s.toUpperCase())
        if (juce::CharacterFunctions::isLetterOrDigit (c))
            out << juce::String::charToString (c);
    return out;
}

int nearestDivision (double ms, double bpm)
{
    int best = 0;
    double bestDistance = INFINITY;
    for (int i = 0; i < numDivisions; ++i)
    {
        const double d = std::abs (std::log (static_cast<double> (syncedTimeMs (i, bpm)) / std::max (ms, 1.0e-3)));
        if (d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// The TIME value nearest t that still reads as division i.
float insideDivision (float t, int i)
{
    const float half = 0.5f / 19.0f;
    t = juce::jlimit (timeForDivision (i) - half, timeForDivision (i) + half, t);
    for (int step = 0; step < 64 && divisionIndex (t) > i; ++step)
        t = std::nextafter (t, 0.0f);
    for (int step = 0; step < 64 && divisionIndex (t) < i; ++step)
        t = std::nextafter (t, 1.0f);
    return t;
}

std::optional<double> readDurationMs (const juce::String& text)
{
    return readIn (text, { { "", 1.0 }, { "ms", 1.0 }, { "s", 1000.0 } });
}

// Away from the middle until the text no longer says "neutro": a typed "sottile 4"
// lands on the 0.02 boundary, which rounding in float can put just inside it.
float offTheMiddle (float v)
{
    const float away = v < 0.5f ? 0.0f : 1.0f;
    for (int step = 0; step < 64 && std::abs (v - 0.5f) < 0.02f; ++step)
        v = std::nextafter (v, away);
    return v;
}
} // namespace

std::optional<float> readPercent (const juce::String& text)
{
    if (const auto v = readIn (text, { { "", 0.01 }, { "%", 0.01 } }))
        return toFloat (*v);
    return std::nullopt;
}

std::optional<float> readTilt (const juce::String& text)
{
    if (isWord (text, "neutro"))
        return 0.5f;
    // "scuro 40" and "sottile 40", or a signed amount: below zero is dark.
    std::optional<double> amount;
    if (const auto rest = after (text, "scuro"))
    {
        if (const auto n = readIn (*rest, { { "", 1.0 }, { "%", 1.0 } }))
            amount = -std::abs (*n);
    }
    else if (const auto rest2 = after (text, "sottile"))
    {
        if (const auto n = readIn (*rest2, { { "", 1.0 }, { "%", 1.0 } }))
            amount = std::abs (*n);
    }
    else
        amount = readIn (text, { { "", 1.0 }, { "%", 1.0 } });
    if (! amount)
        return std::nullopt;
    const double clamped = juce::jlimit (-100.0, 100.0, *amount);
    const float v = toFloat (0.5 + clamped / 200.0);
    // Amounts the text shows (4 and up) must not fall back to "neutro".
    return std::abs (clamped) >= 4.0 ? offTheMiddle (v) : v;
}

std::optional<float> readRate (const juce::String& text)
{
    const auto hz = readIn (text, { { "", 1.0 }, { "hz", 1.0 } });
    if (! hz)
        return std::nullopt;
    if (! (*hz > 0.05))
        return 0.0f;
    return juce::jmin (1.0f, std::log (toFloat (*hz) / 0.05f) / std::log (160.0f));
}

std::optional<float> readSpread (const juce::String& text)
{
    if (isWord (text, "mono"))
        return 0.0f;
    auto widthOf = [] (const juce::String& s) { return readIn (s, { { "", 1.0 }, { "%", 1.0 } }); };

    for (const auto* word : { "ping-pong", "ping pong", "pingpong" })
        if (const auto rest = after (text, word))
        {
            const auto n = widthOf (*rest);
            if (! n)
                return std::nullopt;
            // Ping-pong starts just above 0.5 (0.5 itself is full stereo).
            const float v = toFloat (0.5 + juce::jlimit (0.0, 100.0, *n) / 200.0);
            return juce::jmax (v, std::nextafter (0.5f, 1.0f));
        }
    const auto rest = after (text, "stereo");
    const auto n = widthOf (rest ? *rest : text);
    if (! n)
        return std::nullopt;
    return toFloat (juce::jlimit (0.0, 100.0, *n) / 200.0);
}

std::optional<float> readLowCut (const juce::String& text)
{
    if (isWord (text, "off"))
        return 20.0f;
    if (const auto hz = readIn (text, { { "", 1.0 }, { "hz", 1.0 }, { "khz", 1000.0 }, { "k", 1000.0 } }))
        return toFloat (*hz);
    return std::nullopt;
}

std::optional<float> readHighCut (const juce::String& text)
{
    if (isWord (text, "off"))
        return 20000.0f;
    // The range starts at 1 kHz and the text shows kHz: a small bare number is kHz.
    if (const auto bare = readIn (text, { { "", 1.0 } }))
        return toFloat (*bare < 100.0 ? *bare * 1000.0 : *bare);
    if (const auto hz = readIn (text, { { "hz", 1.0 }, { "khz", 1000.0 }, { "k", 1000.0 } }))
        return toFloat (*hz);
    return std::nullopt;
}

std::optional<float> readSwitch (const juce::String& text)
{
    for (const auto* on : { "on", "yes", "true" })
        if (isWord (text, on))
            return 1.0f;
    for (const auto* off : { "off", "no", "false" })
        if (isWord (text, off))
            return 0.0f;
    if (const auto n = readIn (text, { { "", 1.0 } }))
        return *n >= 0.5 ? 1.0f : 0.0f;
    return std::nullopt;
}

std::optional<float> readMachine (const juce::String& text)
{
    const auto typed = bareName (text);
    for (int i = 0; i < numMachines; ++i)
        if (typed.isNotEmpty() && typed == bareName (modeName (i)))
            return static_cast<float> (i);
    return std::nullopt;
}

std::optional<float> readTime (const juce::String& text, TimeReading reading)
{
    const auto s = text.trim();
    const auto first = s.upToFirstOccurrenceOf (" ", false, false);
    int index = -1;
    for (int i = 0; i < numDivisions; ++i)
        if (first.equalsIgnoreCase (division (i).label))
            index = i;

    auto fromDivision = [&] (int i)
    {
        return reading.sync ? timeForDivision (i) : timeForMs (syncedTimeMs (i, reading.bpm));
    };
    auto fromMs = [&] (double ms)
    {
        return reading.sync ? timeForDivision (nearestDivision (ms, reading.bpm)) : timeForMs (toFloat (ms));
    };

    if (index < 0)
    {
        // A division by its Italian name alone: "ottavo puntato".
        for (int i = 0; i < numDivisions; ++i)
            if (s.equalsIgnoreCase (division (i).name))
                return fromDivision (i);
        if (const auto ms = readDurationMs (s))
            return fromMs (*ms);
        return std::nullopt;
    }

    // A division label, then optionally its name and " / " and a duration.
    auto rest = s.substring (first.length()).trim();
    if (rest.startsWithIgnoreCase (division (index).name))
        rest = rest.substring (juce::String (division (index).name).length()).trim();
    if (rest.isEmpty())
        return fromDivision (index);
    if (rest.startsWith ("/"))
        rest = rest.substring (1).trim();
    const auto ms = readDurationMs (rest);
    if (! ms)
        return std::nullopt;

    // Both readings, as the host shows them: the free time that shows this duration
    // within this division. Readings that disagree go by the current one.
    const float both = insideDivision (timeForMs (toFloat (*ms)), index);
    if (nearestInt (freeTimeMs (both)) == nearestInt (*ms))
        return both;
    return reading.sync ? fromDivision (index) : fromMs (*ms);
}
} // namespace cv::text
