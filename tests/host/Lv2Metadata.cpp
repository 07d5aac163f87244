// The LV2 description as lilv reads it: lilv is the library most LV2 hosts list
// and load plug-ins with, and lv2info is its own view of a plug-in.
#include "host/FreshInstanceTable.h"
#include "host/HostSupport.h"

#include <lilv/lilv.h>

namespace
{
using namespace hosttest;

juce::File installedBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".lv2")
        .getChildFile (juce::File (CALVETRA_BUILT_LV2).getFileName());
}

// The value of lv2info's "Name:   value" line, or an empty text.
juce::String lv2infoField (const juce::String& output, const juce::String& name)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.trim().startsWith (name + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}

TEST (Lv2Metadata, Lv2infoListsADelayWithAMailAddress)
{
    installLv2();
    juce::ChildProcess lv2info;
    // lilv names a plug-in's class from the LV2 core description, which Debian's
    // lv2-dev installs in /usr/lib/lv2.
    const juce::StringArray command { "env", "LV2_PATH=" + installedBundle().getParentDirectory().getFullPathName() + ":/usr/lib/lv2",
                                      "lv2info", CALVETRA_LV2_URI };
    ASSERT_TRUE (lv2info.start (command));
    const auto output = lv2info.readAllProcessOutput();
    ASSERT_EQ (lv2info.getExitCode(), 0u) << "lv2info (lilv-utils, scripts/deps.sh) failed:\n" << output;

    EXPECT_EQ (lv2infoField (output, "Class"), "Delay Plugin");
    EXPECT_EQ (lv2infoField (output, "Author Email"), "mailto:plugins@qvstudio.it");
    EXPECT_EQ (lv2infoField (output, "Author Homepage"), "https://qvstudio.it");
}

// Parameters whose plain value is in a unit LV2 names carry it; the others hold
// normalised positions (TIME, SPEED, the percentages), where a unit would make a
// host print the position as if it were the quantity.
TEST (Lv2Metadata, ParametersCarryTheUnitOfTheirPlainValue)
{
    installLv2();
    auto* world = lilv_world_new();
    auto* bundle = lilv_new_file_uri (world, nullptr, (installedBundle().getFullPathName() + "/").toRawUTF8());
    lilv_world_load_bundle (world, bundle);
    auto* plugin = lilv_new_uri (world, CALVETRA_LV2_URI);
    ASSERT_EQ (lilv_world_load_resource (world, plugin), 1) << "dsp.ttl not read";
    auto* unitOf = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/units#unit");

    struct Row { const char* id; const char* unit; };
    const Row rows[] = { { "mode", "" }, { "time", "" }, { "repeats", "" }, { "mix", "" }, { "filter", "" },
                         { "grit", "" }, { "speed", "" }, { "depth", "" }, { "p1", "" }, { "p2", "" },
                         { "spread", "" }, { "lowcut", "http://lv2plug.in/ns/extensions/units#hz" },
                         { "hicut", "http://lv2plug.in/ns/extensions/units#hz" }, { "irmix", "" } };
    for (const auto& row : rows)
    {
        auto* parameter = lilv_new_uri (world, (juce::String (CALVETRA_LV2_URI) + ":" + row.id).toRawUTF8());
        auto* unit = lilv_world_get (world, parameter, unitOf, nullptr);
        EXPECT_EQ (juce::String (unit != nullptr ? lilv_node_as_uri (unit) : ""), juce::String (row.unit)) << row.id;
        lilv_node_free (unit);
        lilv_node_free (parameter);
    }
    lilv_node_free (unitOf);
    lilv_node_free (plugin);
    lilv_node_free (bundle);
    lilv_world_free (world);
}
} // namespace
