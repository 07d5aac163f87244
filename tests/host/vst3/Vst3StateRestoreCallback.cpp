// A host that restores a preset on its own main thread and, while it does,
// holds the lock its restartComponent needs (Ardour 7.3 does): a plug-in that
// calls restartComponent from inside setState or setComponentState blocks that
// host for good. The host here is written against Steinberg's interfaces
// directly, so that its component handler is ours to watch: a call back into
// it from inside the restore fails the test instead of hanging it.
#include "host/Vst3TestHost.h"

#include <future>

namespace
{
using namespace hosttest;

TEST (Vst3StateRestore, PresetLoadOnTheHostThreadNeverCallsBackIntoTheRestore)
{
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    HostApplication host;
    ComponentHandler handler;
    Instance plugin;
    ASSERT_TRUE (plugin.create (*module.factory, host, handler));
    ASSERT_EQ (plugin.idByTitle.count ("Machine"), 1u);

    for (const auto& row : presetRows())
    {
        SCOPED_TRACE (row.name);
        auto preset = presetWith (row.values);
        const int noticesBefore = handler.valueNotices.load();
        juce::String machineOnNotice;
        {
            std::lock_guard<std::timed_mutex> lock (handler.restoreLock);
            handler.onValuesChanged = [&] { machineOnNotice = plugin.shown ("Machine"); };
        }

        // The host's main thread: a thread of the host's own, not the plug-in's.
        auto restore = std::async (std::launch::async, [&] { return restoreAsTheHostDoes (plugin, handler, preset); });
        if (restore.wait_for (eventBound) != std::future_status::ready)
        {
            // A plug-in that blocks the host: nothing more can be done in this process.
            ADD_FAILURE() << "the restore did not return";
            std::_Exit (1);
        }
        EXPECT_TRUE (restore.get());
        ASSERT_EQ (handler.callsInsideRestore.load(), 0) << "restartComponent called from inside the host's restore";

        // The host still hears that the values changed, once the restore is over,
        // and reads the preset's values then.
        ASSERT_TRUE (noticeAfter (handler, noticesBefore)) << "no kParamValuesChanged after the restore";
        EXPECT_EQ (machineOnNotice, row.shownAfter.at ("Machine"));
        for (const auto& [title, text] : row.shownAfter)
            EXPECT_EQ (plugin.shown (title), text) << title;
        std::lock_guard<std::timed_mutex> lock (handler.restoreLock);
        handler.onValuesChanged = nullptr;
    }
    EXPECT_EQ (handler.lockWaitsTimedOut.load(), 0);
}
} // namespace
