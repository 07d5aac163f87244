// The LV2 description as lilv reads it: lilv is the library most LV2 hosts list
// and load plug-ins with, and lv2info is its own view of a plug-in.
#include "host/HostRig.h"

#include "shared/MachineNames.h"

#include <lilv/lilv.h>

#include <map>

namespace
{
using namespace hosttest;

// The value of lv2info's "Name:   value" line, or an empty text.
juce::String lv2infoField (const juce::String& output, const juce::String& name)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.trim().startsWith (name + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}

// The bundle's description as a lilv host loads it: the installed bundle, then
// the plug-in's own description.
struct Description
{
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = nullptr;
    LilvNode* plugin = nullptr;
    bool loaded = false;

    Description()
    {
        installLv2();
        bundle = lilv_new_file_uri (world, nullptr, (installedLv2().getFullPathName() + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        plugin = lilv_new_uri (world, CALVETRA_LV2_URI);
        loaded = lilv_world_load_resource (world, plugin) == 1;
    }

    ~Description()
    {
        lilv_node_free (plugin);
        lilv_node_free (bundle);
        lilv_world_free (world);
    }

    Description (const Description&) = delete;
    Description& operator= (const Description&) = delete;
};

TEST (Lv2Metadata, Lv2infoListsADelayWithAMailAddress)
{
    const auto run = lv2info();
    const auto output = run.out;
    ASSERT_EQ (run.exitCode, 0) << "lv2info (lilv-utils, scripts/deps.sh) failed:\n" << output << run.err;

    EXPECT_EQ (lv2infoField (output, "Class"), "Delay Plugin");
    EXPECT_EQ (lv2infoField (output, "Author Email"), "mailto:plugins@qvstudio.it");
    EXPECT_EQ (lv2infoField (output, "Author Homepage"), "https://qvstudio.it");
}

// Parameters whose plain value is in a unit LV2 names carry it; the others hold
// normalised positions (TIME, SPEED, the percentages), where a unit would make a
// host print the position as if it were the quantity.
TEST (Lv2Metadata, ParametersCarryTheUnitOfTheirPlainValue)
{
    const Description d;
    ASSERT_TRUE (d.loaded) << "dsp.ttl not read";
    auto* world = d.world;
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
}
// Debian's lv2_validate (lv2-dev, with sord_validate from sordi) checks the
// bundle's whole description against LV2's own vocabularies.
TEST (Lv2Metadata, Lv2ValidateFindsNoError)
{
    installLv2();
    juce::StringArray descriptions;
    for (const auto& ttl : installedLv2().findChildFiles (juce::File::findFiles, false, "*.ttl"))
        descriptions.add (ttl.getFullPathName());
    ASSERT_GE (descriptions.size(), 2) << "no description in " << installedLv2().getFullPathName();
    const auto validate = runProgram ("lv2_validate", descriptions);
    const auto output = validate.out + validate.err;
    EXPECT_EQ (validate.exitCode, 0) << output;
    EXPECT_TRUE (output.contains ("Found 0 errors")) << output;
}

// Each parameter as an LV2 host reads a property: typed by its range (a switch
// a boolean, the machine an integer with a label for each machine), without
// the port properties LV2 keeps for ports.
TEST (Lv2Metadata, PropertiesTypedByTheirRange)
{
    const Description d;
    ASSERT_TRUE (d.loaded) << "dsp.ttl not read";
    auto* world = d.world;
    auto* rangeOf = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#range");
    auto* portProperty = lilv_new_uri (world, "http://lv2plug.in/ns/lv2core#portProperty");
    auto* scalePointOf = lilv_new_uri (world, "http://lv2plug.in/ns/lv2core#scalePoint");
    auto* labelOf = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    auto* valueOf = lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");

    struct Row { const char* id; const char* range; int labels; };
    const Row rows[] = { { "mode", "Int", cv::numMachines }, { "time", "Float", 0 }, { "repeats", "Float", 0 },
                         { "mix", "Float", 0 }, { "filter", "Float", 0 }, { "grit", "Float", 0 }, { "speed", "Float", 0 },
                         { "depth", "Float", 0 }, { "p1", "Float", 0 }, { "p2", "Float", 0 }, { "on", "Bool", 2 },
                         { "infinite", "Bool", 2 }, { "sync", "Bool", 2 }, { "wet100", "Bool", 2 }, { "spread", "Float", 0 },
                         { "lowcut", "Float", 0 }, { "hicut", "Float", 0 }, { "irmix", "Float", 0 } };
    for (const auto& row : rows)
    {
        auto* parameter = lilv_new_uri (world, (juce::String (CALVETRA_LV2_URI) + ":" + row.id).toRawUTF8());
        auto* range = lilv_world_get (world, parameter, rangeOf, nullptr);
        EXPECT_EQ (juce::String (range != nullptr ? lilv_node_as_uri (range) : ""),
                   "http://lv2plug.in/ns/ext/atom#" + juce::String (row.range)) << row.id;
        auto* properties = lilv_world_find_nodes (world, parameter, portProperty, nullptr);
        EXPECT_EQ (lilv_nodes_size (properties), 0u) << row.id;

        // label -> value of each scale point
        std::map<juce::String, float> labels;
        auto* points = lilv_world_find_nodes (world, parameter, scalePointOf, nullptr);
        LILV_FOREACH (nodes, i, points)
        {
            const auto* point = lilv_nodes_get (points, i);
            auto* label = lilv_world_get (world, point, labelOf, nullptr);
            auto* value = lilv_world_get (world, point, valueOf, nullptr);
            if (label != nullptr && value != nullptr)
                labels[lilv_node_as_string (label)] = lilv_node_as_float (value);
            lilv_node_free (label);
            lilv_node_free (value);
        }
        EXPECT_EQ (static_cast<int> (labels.size()), row.labels) << row.id;
        if (juce::String (row.id) == "mode")
        {
            for (int m = 0; m < cv::numMachines; ++m)
                EXPECT_EQ (labels[cv::modeName (m)], static_cast<float> (m)) << cv::modeName (m);
        }
        if (row.labels == 2)
        {
            EXPECT_EQ (labels["Off"], 0.0f) << row.id;
            EXPECT_EQ (labels["On"], 1.0f) << row.id;
        }
        lilv_nodes_free (points);
        lilv_nodes_free (properties);
        lilv_node_free (range);
        lilv_node_free (parameter);
    }
    for (auto* node : { rangeOf, portProperty, scalePointOf, labelOf, valueOf })
        lilv_node_free (node);
}
} // namespace
