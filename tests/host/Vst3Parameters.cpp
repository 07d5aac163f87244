// The parameters as a VST3 host sees them: order, names, fresh texts, and the
// texts shown for values typed into the host's field.
#include "host/FreshInstanceTable.h"
#include "host/HostSupport.h"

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

struct TypedCase
{
    const char* parameter;
    const char* typed;      // as typed into the host's field
    const char* expected;   // the text the host then shows
};

class Vst3TypedText : public ::testing::TestWithParam<TypedCase> {};

TEST_P (Vst3TypedText, ShowsTheProductText)
{
    const auto& c = GetParam();
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    auto* p = parameterNamed (*plugin, c.parameter);
    ASSERT_NE (p, nullptr) << c.parameter;

    p->setValueNotifyingHost (p->getValueForText (c.typed));
    EXPECT_EQ (p->getText (p->getValue(), 1024), juce::String::fromUTF8 (c.expected))
        << c.parameter << " typed '" << c.typed << "'";
}

// Boundaries of each text; the typed numbers are plain values in the
// parameter's own units, read by the framework's default parser.
INSTANTIATE_TEST_SUITE_P (
    Boundaries, Vst3TypedText,
    ::testing::Values (
        // FILTER: "neutro" within 0.02 of the middle, on either side.
        TypedCase { "Filter", "0.5", "neutro" },
        TypedCase { "Filter", "0.481", "neutro" },
        TypedCase { "Filter", "0.519", "neutro" },
        TypedCase { "Filter", "0.479", "scuro 4" },
        TypedCase { "Filter", "0.521", "sottile 4" },
        TypedCase { "Filter", "0", "scuro 100" },
        TypedCase { "Filter", "1", "sottile 100" },
        // SPREAD: 0.5 is still stereo; just above is ping-pong at 0 % until it rounds to 1.
        TypedCase { "Spread", "0.5", "STEREO 100%" },
        TypedCase { "Spread", "0.501", "PING-PONG 0%" },
        TypedCase { "Spread", "0.504", "PING-PONG 1%" },
        TypedCase { "Spread", "1", "PING-PONG 100%" },
        TypedCase { "Spread", "0.019", "MONO" },
        TypedCase { "Spread", "0.021", "STEREO 4%" },
        // LOW CUT: OFF up to 20.5 Hz.
        TypedCase { "Low Cut", "20", "OFF" },
        TypedCase { "Low Cut", "20.4", "OFF" },
        TypedCase { "Low Cut", "20.5", "OFF" },
        TypedCase { "Low Cut", "21", "21 Hz" },
        TypedCase { "Low Cut", "150", "150 Hz" },
        TypedCase { "Low Cut", "1000", "1000 Hz" },
        TypedCase { "Low Cut", "5000", "1000 Hz" },
        // HIGH CUT: OFF from 19950 Hz up, one decimal of kHz below.
        TypedCase { "High Cut", "20000", "OFF" },
        TypedCase { "High Cut", "19960", "OFF" },
        TypedCase { "High Cut", "19950", "OFF" },
        TypedCase { "High Cut", "19940", "19.9 kHz" },
        TypedCase { "High Cut", "5000", "5.0 kHz" },
        TypedCase { "High Cut", "1000", "1.0 kHz" },
        TypedCase { "High Cut", "10", "1.0 kHz" },
        // TIME: both readings; halfway between divisions names the higher one.
        TypedCase { "Time", "0", "1/64 sessantaquattresimo / 20 ms" },
        TypedCase { "Time", "1", "2/1 2 battute / 3000 ms" },
        TypedCase { "Time", "0.5", "1/8. ottavo puntato / 245 ms" },
        TypedCase { "Time", "0.0263157895", "1/32T terzina di trentaduesimi / 23 ms" },  // 0.5 / 19
        TypedCase { "Time", "0.6052631579", "1/2T terzina di minime / 415 ms" },        // 11.5 / 19
        TypedCase { "Time", "0.9736842105", "2/1 2 battute / 2629 ms" },                // 18.5 / 19
        // Percent texts round to the nearest integer, ties to even.
        TypedCase { "Repeats", "50%", "110%" },   // the leading 50, clamped to 1.1
        TypedCase { "Repeats", "1.1", "110%" },
        TypedCase { "Repeats", "0.5", "50%" },
        TypedCase { "Mix", "0.125", "12%" },
        TypedCase { "Grit", "0.375", "38%" },
        TypedCase { "IR Mix", "1", "100%" },
        // SPEED: two decimals of Hz, 0.05 to 8.
        TypedCase { "Speed", "0", "0.05 Hz" },
        TypedCase { "Speed", "1", "8.00 Hz" },
        // The choice and the switches take their own names.
        TypedCase { "Machine", "DIGITAL", "DIGITAL" },
        TypedCase { "Machine", "LO-FI", "LO-FI" },
        TypedCase { "Machine", "DBUCKET", "DBUCKET" },
        TypedCase { "Sync", "Off", "Off" },
        TypedCase { "Infinite", "On", "On" }));
} // namespace
