// The identity a host reads from the VST3 bundle: what a scan lists, and the
// factory's own class records.
#include "host/Vst3TestHost.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace
{
using namespace hosttest;
using Words = std::array<std::uint32_t, 4>;

// Taking a reference to a five-char array means only a literal of four characters plus its
// terminator compiles; a shorter or longer code is a build error.
constexpr std::uint32_t fourCC (const char (&c)[5])
{
    // The first character lands in the top byte, so "Qvna" gives 0x51766E61. Each char goes
    // through uint8_t first, or a negative one would sign-extend over the bytes above it.
    return (std::uint32_t (std::uint8_t (c[0])) << 24) | (std::uint32_t (std::uint8_t (c[1])) << 16)
         | (std::uint32_t (std::uint8_t (c[2])) << 8) | std::uint32_t (std::uint8_t (c[3]));
}

constexpr std::uint32_t manufacturer = fourCC ("Qvna");
constexpr std::uint32_t plugin = fourCC ("Qvcv");

// Hosts find a saved plug-in by its class id, so a change to these words makes existing projects
// lose it. Component and controller differ in the second word alone.
const Words componentId { 0xABCDEF01u, 0x9182FAEBu, manufacturer, plugin };
const Words controllerId { 0xABCDEF01u, 0x1234ABCDu, manufacturer, plugin };
const std::string audioModuleClass = "Audio Module Class";
const std::string controllerClass = "Component Controller Class";
const Words processorInterfaceId { 0x0101ABABu, 0xABCDEF01u, manufacturer, plugin };

// A class id as the 16 bytes of a TUID: each word most significant byte first.
std::array<char, 16> toTuid (const Words& w)
{
    std::array<char, 16> t {};
    // i / 4 picks the word and i % 4 the byte in it: i = 5 takes word 1 shifted right by 16, which
    // for componentId is 0x82.
    for (size_t i = 0; i < 16; ++i)
        t[i] = static_cast<char> ((w[i / 4] >> (24 - 8 * (i % 4))) & 0xff);
    return t;
}

// The 31-based hash a JUCE host keeps as uniqueId (over the words) and
// deprecatedUid (over the raw bytes, as signed chars).
template <typename Range>
int hostHash (const Range& r)
{
    std::uint32_t v = 0;
    // Unsigned arithmetic lets the product wrap, where a signed one would be undefined on
    // overflow. A negative char sign-extends in the cast: 0xAB held as a signed char adds
    // 0xFFFFFFAB, not 0xAB.
    for (auto item : r)
        v = v * 31 + static_cast<std::uint32_t> (item);
    return static_cast<int> (v);
}

TEST (Vst3Identity, ScanListsOneDelayEffect)
{
    const auto found = scanVst3();
    // Fatal on purpose: the next line dereferences the first entry, which is null in an empty
    // list.
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found.getFirst();
    EXPECT_EQ (d.name, "QV-Calvetra");
    EXPECT_EQ (d.version, "1.0.3");
    EXPECT_EQ (d.category, "Fx|Delay");
    EXPECT_EQ (d.manufacturerName, "QV Studio");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_EQ (d.uniqueId, hostHash (componentId));
    EXPECT_EQ (d.deprecatedUid, hostHash (toTuid (componentId)));
}

TEST (Vst3Identity, FactoryClassesAndStrings)
{
    Vst3Module f;
    ASSERT_NE (f.factory, nullptr) << dlerror();

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (f.factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "QV Studio");
    EXPECT_STREQ (info.url, "https://qvstudio.it");
    EXPECT_STRNE (info.email, "");
    EXPECT_EQ (info.flags, 16); // Unicode strings

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (f.factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);

    std::map<std::string, std::array<char, 16>> idByCategory;
    for (Steinberg::int32 i = 0; i < f.factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
        std::array<char, 16> id;
        // A cid is 16 raw bytes that may include zeros, so it is copied by length, not as a
        // string.
        std::memcpy (id.data(), c.cid, 16);
        idByCategory[c.category] = id;
        if (c.category == audioModuleClass)
        {
            EXPECT_STREQ (c.name, "QV-Calvetra");
            EXPECT_STREQ (c.subCategories, "Fx|Delay");
            EXPECT_STREQ (c.version, "1.0.3");
            EXPECT_STREQ (c.sdkVersion, "VST 3.7.12");
            EXPECT_EQ (c.classFlags, 0u);
            EXPECT_EQ (c.cardinality, 0x7FFFFFFF);
        }
    }
    factory2->release();

    // Presence is asserted before the lookups below, since operator[] would insert an all-zero id
    // for a missing category.
    ASSERT_EQ (idByCategory.count (audioModuleClass), 1u);
    ASSERT_EQ (idByCategory.count (controllerClass), 1u);
    EXPECT_EQ (idByCategory[audioModuleClass], toTuid (componentId));
    EXPECT_EQ (idByCategory[controllerClass], toTuid (controllerId));

    // The component answers to the wrapper's processor interface id.
    Steinberg::Vst::IComponent* component = nullptr;
    ASSERT_EQ (f.factory->createInstance (idByCategory[audioModuleClass].data(), Steinberg::Vst::IComponent_iid,
                                          reinterpret_cast<void**> (&component)),
               Steinberg::kResultOk);
    ASSERT_NE (component, nullptr);
    const auto processorTuid = toTuid (processorInterfaceId);
    Steinberg::FUnknown* processor = nullptr;
    // Not fatal, so that a refused query still reaches the release of the component below.
    EXPECT_EQ (component->queryInterface (processorTuid.data(), reinterpret_cast<void**> (&processor)), Steinberg::kResultOk);
    if (processor != nullptr)
        processor->release();
    component->release();
}
} // namespace
