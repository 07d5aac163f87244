// The parameters as a VST3 host sees them: order, names, fresh texts, the texts
// shown for values, and what text typed into the host's field sets.
#include "host/FreshInstanceTable.h"
#include "host/HostRig.h"

namespace
{
using namespace hosttest;

TEST (Vst3Parameters, FreshInstanceInHostOrderThenBypass)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 19);

    for (int i = 0; i < 18; ++i)
    {
        auto* p = params[i];
        EXPECT_EQ (p->getName (1024), juce::String (freshParameters[i].name)) << "index " << i;
        EXPECT_EQ (p->getText (p->getValue(), 1024), juce::String::fromUTF8 (freshParameters[i].text)) << freshParameters[i].name;
        EXPECT_TRUE (p->isAutomatable()) << freshParameters[i].name;
    }
    // The wrapper's own bypass comes last, off.
    EXPECT_EQ (params[18]->getName (1024), "Bypass");
    EXPECT_EQ (params[18]->getText (params[18]->getValue(), 1024), "Off");
    EXPECT_EQ (plugin->getBypassParameter(), params[18]);
}

// Every text a parameter shows, typed back into the host's field, sets a value
// that shows the same text: a sweep over each parameter's travel, the ends
// included, with SYNC on and off (TIME's full text holds both readings).
TEST (Vst3Parameters, EveryShownTextReadsBackToItself)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    auto* sync = parameterNamed (*plugin, "Sync");
    ASSERT_NE (sync, nullptr);
    constexpr int steps = 400;

    for (const float syncValue : { 1.0f, 0.0f })
    {
        sync->setValueNotifyingHost (syncValue);
        for (const auto& fresh : freshParameters)
        {
            auto* p = parameterNamed (*plugin, fresh.name);
            ASSERT_NE (p, nullptr) << fresh.name;
            int mismatches = 0;
            std::vector<float> values;
            for (int k = 0; k <= steps; ++k)
                values.push_back (static_cast<float> (k) / steps);
            // Just either side of the texts' own boundaries (FILTER, SPREAD, the cuts).
            for (const float v : { 0.019f, 0.021f, 0.479f, 0.481f, std::nextafter (0.5f, 1.0f), 0.519f, 0.521f,
                                   0.0005f, 0.9995f, std::nextafter (1.0f, 0.0f) })
                values.push_back (v);
            for (const float v : values)
            {
                const auto shown = p->getText (v, 1024);
                const float typed = p->getValueForText (shown);
                const auto again = p->getText (typed, 1024);
                if (again != shown && ++mismatches <= 3)
                {
                    ADD_FAILURE() << fresh.name << " at " << v << " shows '" << shown << "', typed back shows '" << again << "'";
                }
            }
            EXPECT_EQ (mismatches, 0) << fresh.name << " with Sync " << syncValue;
        }
    }
}

struct ShownCase
{
    const char* parameter;
    float value;            // normalised: the plain value for the 0..1 parameters
    const char* expected;
};

// The case as its test is named (by what it is, so the name stays the same from run to run).
void PrintTo (const ShownCase& c, std::ostream* os) { *os << c.parameter << " at " << c.value; }

class Vst3ShownText : public ::testing::TestWithParam<ShownCase> {};

TEST_P (Vst3ShownText, AtTheBoundaries)
{
    const auto& c = GetParam();
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    auto* p = parameterNamed (*plugin, c.parameter);
    ASSERT_NE (p, nullptr) << c.parameter;
    p->setValueNotifyingHost (c.value);
    EXPECT_EQ (p->getText (p->getValue(), 1024), juce::String::fromUTF8 (c.expected)) << c.parameter << " at " << c.value;
}

INSTANTIATE_TEST_SUITE_P (
    Boundaries, Vst3ShownText,
    ::testing::Values (
        // FILTER: "neutro" within 0.02 of the middle, on either side.
        ShownCase { "Filter", 0.481f, "neutro" },
        ShownCase { "Filter", 0.519f, "neutro" },
        ShownCase { "Filter", 0.479f, "scuro 4" },
        ShownCase { "Filter", 0.521f, "sottile 4" },
        // SPREAD: 0.5 is still stereo; just above is ping-pong at 0 % until it rounds to 1.
        ShownCase { "Spread", 0.5f, "STEREO 100%" },
        ShownCase { "Spread", 0.501f, "PING-PONG 0%" },
        ShownCase { "Spread", 0.504f, "PING-PONG 1%" },
        ShownCase { "Spread", 0.019f, "MONO" },
        ShownCase { "Spread", 0.021f, "STEREO 4%" },
        // TIME: both readings; halfway between divisions names the higher one.
        ShownCase { "Time", 0.0f, "1/64 sessantaquattresimo / 20 ms" },
        ShownCase { "Time", 1.0f, "2/1 2 battute / 3000 ms" },
        ShownCase { "Time", 0.5f, "1/8. ottavo puntato / 245 ms" },
        ShownCase { "Time", 0.0263157895f, "1/32T terzina di trentaduesimi / 23 ms" },  // 0.5 / 19
        ShownCase { "Time", 0.6052631579f, "1/2T terzina di minime / 415 ms" },        // 11.5 / 19
        ShownCase { "Time", 0.9736842105f, "2/1 2 battute / 2629 ms" }));             // 18.5 / 19

struct TypedCase
{
    const char* parameter;
    const char* typed;      // as typed into the host's field
    const char* expected;   // the text the host then shows
    const char* before = "";  // typed first, for the texts that must change nothing
    bool syncOff = false;   // TIME read in milliseconds (MS) rather than notes (NOTE)
};

// The case as its test is named (by what it is, so the name stays the same from run to run).
void PrintTo (const TypedCase& c, std::ostream* os)
{
    *os << c.parameter << " typed '" << c.typed << "'";
    if (*c.before != 0)
        *os << " after '" << c.before << "'";
    if (c.syncOff)
        *os << " with SYNC off";
}

class Vst3TypedText : public ::testing::TestWithParam<TypedCase> {};

TEST_P (Vst3TypedText, ShowsTheProductText)
{
    const auto& c = GetParam();
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    auto* p = parameterNamed (*plugin, c.parameter);
    auto* sync = parameterNamed (*plugin, "Sync");
    ASSERT_TRUE (p != nullptr && sync != nullptr) << c.parameter;

    sync->setValueNotifyingHost (c.syncOff ? 0.0f : 1.0f);
    if (*c.before != 0)
        p->setValueNotifyingHost (p->getValueForText (c.before));
    p->setValueNotifyingHost (p->getValueForText (c.typed));
    EXPECT_EQ (p->getText (p->getValue(), 1024), juce::String::fromUTF8 (c.expected))
        << c.parameter << " typed '" << c.typed << "'";
}

// Numbers are taken in the unit each parameter shows; out-of-range values clamp.
INSTANTIATE_TEST_SUITE_P (
    InTheUnitShown, Vst3TypedText,
    ::testing::Values (
        // Percentages, rounded to the nearest integer, ties to even.
        TypedCase { "Repeats", "80%", "80%" },
        TypedCase { "Repeats", "80", "80%" },
        TypedCase { "Repeats", "110 %", "110%" },
        TypedCase { "Repeats", "150%", "110%" },
        TypedCase { "Mix", "35%", "35%" },
        TypedCase { "Mix", "12.5", "12%" },
        TypedCase { "Grit", "37,5%", "38%" },
        TypedCase { "IR Mix", "-5", "0%" },
        // FILTER: the words it shows, or a signed amount (below zero is dark).
        TypedCase { "Filter", "scuro 4", "scuro 4" },
        TypedCase { "Filter", "sottile 4", "sottile 4" },
        TypedCase { "Filter", "SCURO 3.8", "neutro" },
        TypedCase { "Filter", "neutro", "neutro", "scuro 40" },
        TypedCase { "Filter", "-40", "scuro 40" },
        TypedCase { "Filter", "100", "sottile 100" },
        // SPEED in hertz.
        TypedCase { "Speed", "2.00 Hz", "2.00 Hz" },
        TypedCase { "Speed", "2", "2.00 Hz" },
        TypedCase { "Speed", "0", "0.05 Hz" },
        TypedCase { "Speed", "100 hz", "8.00 Hz" },
        // SPREAD: the mode word and its width; a bare number is a stereo width.
        TypedCase { "Spread", "PING-PONG 30%", "PING-PONG 30%" },
        TypedCase { "Spread", "ping pong 0", "PING-PONG 0%" },
        TypedCase { "Spread", "MONO", "MONO" },
        TypedCase { "Spread", "stereo 4", "STEREO 4%" },
        TypedCase { "Spread", "30", "STEREO 30%" },
        // LOW CUT in hertz, kHz with its unit.
        TypedCase { "Low Cut", "20.5", "OFF" },
        TypedCase { "Low Cut", "21", "21 Hz" },
        TypedCase { "Low Cut", "150 Hz", "150 Hz" },
        TypedCase { "Low Cut", "0.15 kHz", "150 Hz" },
        TypedCase { "Low Cut", "1k", "1000 Hz" },
        TypedCase { "Low Cut", "5000", "1000 Hz" },
        TypedCase { "Low Cut", "OFF", "OFF", "150" },
        // HIGH CUT: kHz as shown, hertz when the number could only be hertz.
        TypedCase { "High Cut", "5.0 kHz", "5.0 kHz" },
        TypedCase { "High Cut", "5k", "5.0 kHz" },
        TypedCase { "High Cut", "5 kHz", "5.0 kHz" },
        TypedCase { "High Cut", "5000", "5.0 kHz" },
        TypedCase { "High Cut", "5", "5.0 kHz" },
        TypedCase { "High Cut", "19940", "19.9 kHz" },
        TypedCase { "High Cut", "19950", "OFF" },
        TypedCase { "High Cut", "500 Hz", "1.0 kHz" },
        TypedCase { "High Cut", "OFF", "OFF", "5k" },
        // TIME as the current reading takes it: with NOTE a division, or the one nearest
        // a duration at the tempo (120 BPM here); with MS a free time.
        TypedCase { "Time", "1/8.", "1/8. ottavo puntato / 279 ms" },
        TypedCase { "Time", "1/4t", "1/4T terzina di quarti / 215 ms" },
        TypedCase { "Time", "1/4 quarto", "1/4 quarto / 364 ms", "1/8" },
        TypedCase { "Time", "Minima puntata", "1/2. minima puntata / 1360 ms" },
        TypedCase { "Time", "250 ms", "1/8 ottavo / 165 ms" },
        TypedCase { "Time", "250 ms", "1/8. ottavo puntato / 250 ms", "", true },
        TypedCase { "Time", "1/8.", "1/4 quarto / 375 ms", "", true },
        TypedCase { "Time", "1.5 s", "1/2. minima puntata / 1500 ms", "", true },
        TypedCase { "Time", "1/8. ottavo puntato / 245 ms", "1/8. ottavo puntato / 245 ms", "", true },
        TypedCase { "Time", "2/1 2 battute / 3000 ms", "2/1 2 battute / 3000 ms" },
        // The machine by its name in any case; the switches by their texts.
        TypedCase { "Machine", "DIGITAL", "DIGITAL" },
        TypedCase { "Machine", "lo-fi", "LO-FI" },
        TypedCase { "Machine", "Lo Fi", "LO-FI" },
        TypedCase { "Machine", "dbucket", "DBUCKET" },
        TypedCase { "Sync", "Off", "Off" },
        TypedCase { "Infinite", "on", "On" }));

// Text that names nothing the parameter shows changes nothing.
INSTANTIATE_TEST_SUITE_P (
    NamesNothing, Vst3TypedText,
    ::testing::Values (
        TypedCase { "Machine", "neutro", "DUAL", "DUAL" },
        TypedCase { "Machine", "", "ICE", "ICE" },
        TypedCase { "Filter", "DIGITAL", "scuro 40", "scuro 40" },
        TypedCase { "Filter", "scuro", "sottile 20", "sottile 20" },
        TypedCase { "Repeats", "molto", "80%", "80%" },
        TypedCase { "Mix", "80 Hz", "40%", "40%" },
        TypedCase { "Speed", "2 kHz", "2.00 Hz", "2" },
        TypedCase { "Spread", "PING-PONG", "MONO", "MONO" },
        TypedCase { "High Cut", "5 ms", "5.0 kHz", "5k" },
        TypedCase { "Low Cut", "acceso", "150 Hz", "150" },
        TypedCase { "Time", "presto", "1/8 ottavo / 165 ms", "1/8" },
        TypedCase { "Time", "1/4 minima", "1/8 ottavo / 165 ms", "1/8" },
        TypedCase { "Sync", "forse", "Off", "Off" },
        TypedCase { "Send (solo effetto)", "SEND?", "On", "On" }));
} // namespace
