/*
 * Reports track names to new processors and checks whether wet100 ends above one half, which
 * counts here as SEND. A report goes in through updateTrackProperties, but the switch it causes
 * runs later on the message loop, so the tests pump that loop or wait on it before they look. A
 * listener counts what a host would be told of the switch. The later tests place a lock, a refused
 * state or the destruction of the processor around a report.
 */
#include "plugin/ProcessorRig.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>

using namespace plugintest;

namespace
{
// Counts what a host sees of wet100: gestures and value reports.
struct HostView : juce::AudioProcessorListener
{
    explicit HostView (int index) : watched (index) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index == watched)
            ++changes;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == watched)
            ++begins;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == watched)
            ++ends;
    }
    // Pure virtual in the listener base, so it has to exist; changes of this kind are not counted.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int watched;
    int changes = 0, begins = 0, ends = 0;
};

bool isSend (CalvetraProcessor& p) { return param (p, "wet100").getValue() > 0.5f; }

void report (CalvetraProcessor& p, const juce::String& name)
{
    juce::AudioProcessor::TrackProperties props;
    props.name = name;
    p.updateTrackProperties (props);
}

// Long enough for any deferred call posted before it to run.
constexpr int settleMs = 40;
} // namespace

TEST (TrackName, SendLikeNamesSwitchANewInstanceToSend)
{
    struct Case
    {
        std::vector<const char*> names; // reported in this order
        // Also decides the notifications expected below: one of each kind when true, none when
        // false.
        bool send;
    };
    const std::vector<Case> cases {
        { { "Aux 1" }, true },
        { { "Reverb" }, true },
        { { "FX Return" }, true },
        { { "Mandata A" }, true },
        { { "Ritorno Delay" }, true },
        { { "Drum BUS" }, true },
        // Plain substrings, case ignored: no word boundaries.
        { { "Previous" }, true },
        { { "SFX" }, true },
        { { "Business" }, true },
        { { "Echo Plex" }, true },
        { { "DLY 1/4" }, true },
        { { "Lead Vocal" }, false },
        { { "Eco lungo" }, false },
        // An empty first name is ignored; the first non-empty one decides for good.
        { { "", "Aux 2" }, true },
        { { "Vocals", "Aux" }, false },
        { { "Aux", "Lead Vocal" }, true },
    };

    for (const auto& c : cases)
    {
        CalvetraProcessor p;
        const auto index = param (p, "wet100").getParameterIndex();
        HostView host (index);
        p.addListener (&host);

        // Pumping after each name lets it take effect before the next one arrives, so the order in
        // the case is the order of decisions.
        for (auto* name : c.names)
        {
            report (p, name);
            testsupport::pumpFor (settleMs);
        }

        const auto label = juce::StringArray (c.names.data(), static_cast<int> (c.names.size())).joinIntoString (" -> ");
        EXPECT_EQ (isSend (p), c.send) << label;
        // The switch is one host-visible gesture: begin, one value report, end.
        EXPECT_EQ (host.begins, c.send ? 1 : 0) << label;
        // { "Aux", "Lead Vocal" } still expects 1: the second name neither switches back nor sends
        // another report.
        EXPECT_EQ (host.changes, c.send ? 1 : 0) << label;
        EXPECT_EQ (host.ends, c.send ? 1 : 0) << label;
        // A choice made from the name is not a user's choice, so the lock stays open even after a
        // switch.
        EXPECT_FALSE (p.isSendModeLocked()) << label;
        // host is destroyed before p, so it must leave the listener list while both still exist.
        p.removeListener (&host);
    }
}

TEST (TrackName, LockedInstancesNeverSwitch)
{
    struct Case
    {
        const char* what;
        std::function<void (CalvetraProcessor&)> beforeReport, afterReport;
    };
    // The state comes from an untouched instance, so it is the act of restoring that has to lock,
    // not a value stored in it.
    auto restoreFresh = [] (CalvetraProcessor& p)
    {
        CalvetraProcessor other;
        restore (p, stateOf (other));
    };
    auto userPressesInsert = [] (CalvetraProcessor& p) { p.lockSendMode(); };
    auto nothing = [] (CalvetraProcessor&) {};

    const std::vector<Case> cases {
        { "restored from a project", restoreFresh, nothing },
        { "user chose INSERT first", userPressesInsert, nothing },
        { "restored between report and switch", nothing, restoreFresh },
        { "user chose INSERT between report and switch", nothing, userPressesInsert },
    };

    for (const auto& c : cases)
    {
        CalvetraProcessor p;
        c.beforeReport (p);
        report (p, "FX Return");
        // The loop has not been pumped since the report, so a lock set here must still stop the
        // switch that is waiting.
        c.afterReport (p);
        testsupport::pumpFor (settleMs);
        EXPECT_FALSE (isSend (p)) << c.what;
    }
}

// A refused state must leave the instance as open to a name as a new one.
TEST (TrackName, RejectedStateDoesNotLock)
{
    CalvetraProcessor p;
    const auto junk = wrapText ("not a state");
    restore (p, junk);
    report (p, "Aux 1");
    EXPECT_TRUE (testsupport::waitFor ([&] { return isSend (p); }));
}

TEST (TrackName, DestroyingRightAfterTheReportLeavesNothingPending)
{
    auto p = std::make_unique<CalvetraProcessor>();
    // Weak, so that the test itself does not keep the flag alive and the last check can see it
    // expire.
    std::weak_ptr<std::atomic<bool>> aliveFlag = Internals::aliveFlag (*p);
    report (*p, "Aux 1");
    p.reset();

    // The deferred switch still holds the flag until it has run and found it cleared.
    EXPECT_FALSE (aliveFlag.expired());
    // The pointer from lock() is a temporary and lets go at the end of the statement, so it does
    // not delay the expiry awaited next.
    EXPECT_FALSE (aliveFlag.lock()->load());
    EXPECT_TRUE (testsupport::waitFor ([&] { return aliveFlag.expired(); }));
}
