// The LV2 bundle, installed in ~/.lv2 and loaded by its URI as an LV2 host does.
#include "shared/MachineNames.h"
#include "host/FreshInstanceTable.h"
#include "host/HostRig.h"

namespace
{
using namespace hosttest;

TEST (Lv2Plugin, FoundByUriWithItsName)
{
    const auto found = scanLv2();
    ASSERT_FALSE (found.isEmpty()) << "no LV2 with URI " << CALVETRA_LV2_URI;
    const auto& description = *found.getFirst();
    EXPECT_EQ (description.name, "QV-Calvetra");
    EXPECT_EQ (description.pluginFormatName, "LV2");
    EXPECT_EQ (description.manufacturerName, "QV Studio");
    EXPECT_EQ (description.fileOrIdentifier, CALVETRA_LV2_URI);
    EXPECT_NE (loadLv2(), nullptr);
}

// LV2 has no value-to-text call: a host shows the choice and the switches by
// their labels and every other parameter as its plain value in its own units.
TEST (Lv2Plugin, FreshInstanceHasTheEighteenSettings)
{
    const auto instance = loadLv2();
    ASSERT_NE (instance, nullptr);
    auto& plugin = *instance;
    ASSERT_EQ (plugin.getParameters().size(), 19); // the eighteen and the host's bypass, wherever it stands
    ASSERT_NE (parameterNamed (plugin, "Bypass"), nullptr);

    for (const auto& fresh : freshParameters)
    {
        auto* p = parameterNamed (plugin, fresh.name);
        ASSERT_NE (p, nullptr) << fresh.name;
        const auto text = p->getText (p->getValue(), 1024);
        if (p->isDiscrete())
            EXPECT_EQ (text, juce::String (fresh.text)) << fresh.name;
        else
            // The host prints a float with about six significant digits.
            EXPECT_NEAR (text.getDoubleValue(), fresh.plain, 1e-5 * std::max (1.0, fresh.plain)) << fresh.name << ": " << text;
    }
}

struct Lv2ChoiceCase
{
    const char* label;
    int index;          // the machine the plug-in gets
};

// The case as its test is named (by what it is, so the name stays the same from run to run).
void PrintTo (const Lv2ChoiceCase& c, std::ostream* os) { *os << c.label; }

class Lv2MachineChoice : public ::testing::TestWithParam<Lv2ChoiceCase> {};

// A machine picked by its label in the host sends the plug-in that machine's
// index (the port's range is 0..11) and shows the same label again.
TEST_P (Lv2MachineChoice, LabelSelectsItsMachine)
{
    const auto& c = GetParam();
    const auto instance = loadLv2();
    ASSERT_NE (instance, nullptr);
    auto* p = parameterNamed (*instance, "Machine");
    ASSERT_NE (p, nullptr);
    p->setValueNotifyingHost (p->getValueForText (c.label));
    EXPECT_NEAR (p->getValue() * static_cast<float> (cv::numMachines - 1), static_cast<float> (c.index), 1e-4f) << c.label;
    EXPECT_EQ (p->getText (p->getValue(), 1024), juce::String (c.label));
}

INSTANTIATE_TEST_SUITE_P (Table, Lv2MachineChoice,
                          ::testing::Values (Lv2ChoiceCase { "DIGITAL", 0 }, Lv2ChoiceCase { "DUAL", 1 },
                                             Lv2ChoiceCase { "ICE", 4 }, Lv2ChoiceCase { "LO-FI", 9 },
                                             Lv2ChoiceCase { "DTAPE", 10 }, Lv2ChoiceCase { "DBUCKET", 11 }));
} // namespace
