// LV2 instances made and destroyed by a host while the plug-in's own message
// thread (the LV2 wrapper runs one inside the plug-in on Linux) runs their
// timers: the parameter tree's, which writes the values the host set into the
// tree, and the response loader's. A host built on JUCE makes a new instance at
// every prepare, on the thread that prepares, never the plug-in's message thread.
#include "host/HostRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using namespace hosttest;

constexpr int kSmallBlock = 64;

// A value of every parameter that moves with the round and the instance.
float valueFor (int round, int instance, int parameter)
{
    const auto v = 0.37 * (round + 1) + 0.113 * instance + 0.071 * parameter;
    return static_cast<float> (v - std::floor (v));
}

// One instance as a host's track holds it: prepared again now and then, played
// a block at a time, the host's automation moving every value before each block.
struct Track
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<Player> player;

    void prepareAgain()
    {
        player = std::make_unique<Player> (*plugin, Playing { .block = kSmallBlock, .bpm = std::nullopt, .releaseAfter = true });
        player->start();
    }

    void automateAndPlay (int round, int index)
    {
        const auto& parameters = plugin->getParameters();
        for (int p = 0; p < parameters.size(); ++p)
            if (parameters[p]->getName (64) != "Bypass")
                parameters[p]->setValueNotifyingHost (valueFor (round, index, p));
        player->next (kSmallBlock);
        player->process();
    }

    std::vector<float> values() const
    {
        std::vector<float> v;
        for (auto* p : plugin->getParameters())
            v.push_back (p->getValue());
        return v;
    }
};
} // namespace

// Instances re-prepared (each a new plug-in instance, the old one destroyed on
// the test's thread) at staggered moments while their values keep moving, so
// that the old instance's timers have work when it goes. An instance destroyed
// under a running timer is a use of freed memory, which the sanitizer tree
// reports and which can crash a host; what the host sees is that every
// instance keeps the values it set across each new prepare.
TEST (Lv2Instances, PreparedAgainWhileTheirTimersHaveWorkKeepTheirValues)
{
    constexpr int tracks = 6;
    constexpr int rounds = 40;
    constexpr int roundsPerPrepare = 5; // each instance lives long enough for its timers to run
    std::vector<Track> session (tracks);
    for (auto& track : session)
    {
        track.plugin = loadLv2();
        ASSERT_NE (track.plugin, nullptr);
        track.prepareAgain();
    }

    for (int round = 0; round < rounds; ++round)
    {
        for (int i = 0; i < tracks; ++i)
        {
            auto& track = session[static_cast<size_t> (i)];
            if (round % roundsPerPrepare == i % roundsPerPrepare)
            {
                const auto before = track.values();
                track.prepareAgain();
                const auto after = track.values();
                ASSERT_EQ (after.size(), before.size());
                for (size_t p = 0; p < before.size(); ++p)
                    ASSERT_NEAR (after[p], before[p], 1e-4f) << "instance " << i << ", round " << round << ", parameter " << p;
            }
            track.automateAndPlay (round, i);
        }
        // The pace of a host's audio: blocks go by while the plug-in's message
        // thread runs the instances' timers.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
