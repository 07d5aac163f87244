// The preset restore of tests/host/vst3/Vst3StateRestoreCallback.cpp with the
// plug-in's editor open, as a player has it when choosing a preset from the
// host's menu: the host's main thread then runs the plug-in's message loop
// through the host's run loop (Linux VST3), so a notice deferred by the
// plug-in comes on that same thread, and must come only once the restore has
// returned.
#include "support/ScreenGrab.h"
#include "host/Vst3TestHost.h"

#include <deque>
#include <future>
#include <poll.h>

namespace
{
using namespace hosttest;

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
// The host's frame around the editor, with the host's run loop: the plug-in
// registers its file descriptors and timers here, and the host's main thread
// calls them back from its own loop.
struct HostFrame final : public IPlugFrame, public Linux::IRunLoop
{
    std::vector<std::pair<Linux::IEventHandler*, int>> handlers;
    struct Timer
    {
        Linux::ITimerHandler* handler;
        int periodMs;
        double due;
    };
    std::vector<Timer> timers;

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (asked, IPlugFrame::iid) || FUnknownPrivate::iidEqual (asked, FUnknown::iid))
            *obj = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (asked, Linux::IRunLoop::iid))
            *obj = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override { return view->onSize (size); }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.emplace_back (handler, fd);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        std::erase_if (handlers, [&] (const auto& h) { return h.first == handler; });
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        timers.push_back ({ handler, static_cast<int> (ms), juce::Time::getMillisecondCounterHiRes() + static_cast<double> (ms) });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        std::erase_if (timers, [&] (const Timer& t) { return t.handler == handler; });
        return kResultOk;
    }

    // One turn of the host's loop: waits up to 5 ms for the registered
    // descriptors, then calls the handlers of those ready and the timers due.
    void turn()
    {
        std::vector<pollfd> fds;
        for (const auto& h : handlers)
            fds.push_back ({ h.second, POLLIN, 0 });
        if (fds.empty() || poll (fds.data(), fds.size(), 5) <= 0)
        {
            if (fds.empty())
                juce::Thread::sleep (5);
        }
        else
        {
            for (const auto& ready : fds)
                if ((ready.revents & POLLIN) != 0)
                    for (const auto& h : std::vector (handlers))
                        if (h.second == ready.fd)
                            h.first->onFDIsSet (ready.fd);
        }
        const auto now = juce::Time::getMillisecondCounterHiRes();
        for (auto& t : std::vector (timers))
            if (t.due <= now)
            {
                t.handler->onTimer();
                for (auto& kept : timers)
                    if (kept.handler == t.handler)
                        kept.due = now + kept.periodMs;
            }
    }
};
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

// The host's main thread: turns the run loop, and runs the host's own work
// between turns, as a GUI toolkit's main loop does.
class HostThread
{
public:
    HostThread() : thread ([this] { run(); }) {}
    ~HostThread();

    HostFrame frame;

    // Runs work on the host's thread and returns its result; false when it did
    // not end within the bound (the process then cannot go on).
    template <typename Work>
    auto call (Work work)
    {
        std::packaged_task<decltype (work())()> task (std::move (work));
        auto result = task.get_future();
        {
            std::lock_guard<std::mutex> lock (queueLock);
            queue.emplace_back ([&task] { task(); });
        }
        if (result.wait_for (eventBound) != std::future_status::ready)
        {
            ADD_FAILURE() << "the host's main thread is stuck";
            std::_Exit (1);
        }
        return result.get();
    }

    std::thread::id id() const { return thread.get_id(); }

private:
    void run()
    {
        while (! stopping)
        {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock (queueLock);
                if (! queue.empty())
                {
                    next = std::move (queue.front());
                    queue.pop_front();
                }
            }
            if (next)
                next();
            frame.turn();
        }
    }

    std::mutex queueLock;
    std::deque<std::function<void()>> queue;
    bool stopping = false;   // written and read on the host's thread only
    std::thread thread;
};

HostThread::~HostThread()
{
    call ([this] { stopping = true; return true; });
    thread.join();
}

TEST (Vst3EditorStateRestore, PresetLoadWithTheEditorOpenNoticesAfterTheRestoreOnTheHostThread)
{
    if (! hosteditor::usePrivateXServer())
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    const auto parent = hosteditor::createHostWindow (1000, 700);
    ASSERT_NE (parent, 0ul);

    HostApplication host;
    ComponentHandler handler;
    HostThread main;
    std::unique_ptr<Instance> plugin;
    IPlugView* view = nullptr;

    // Made and opened on the host's main thread, as a host does.
    ASSERT_TRUE (main.call ([&]
    {
        plugin = std::make_unique<Instance>();
        if (! plugin->create (*module.factory, host, handler))
            return false;
        view = plugin->controller->createView (Vst::ViewType::kEditor);
        return view != nullptr && view->setFrame (&main.frame) == kResultOk
            && view->attached (reinterpret_cast<void*> (parent), kPlatformTypeX11EmbedWindowID) == kResultOk;
    }));
    ASSERT_FALSE (main.call ([&] { return main.frame.handlers.empty(); })) << "the plug-in did not join the host's run loop";

    for (const auto& row : presetRows())
    {
        SCOPED_TRACE (row.name);
        auto preset = presetWith (row.values);
        const int noticesBefore = handler.valueNotices.load();
        EXPECT_TRUE (main.call ([&] { return restoreAsTheHostDoes (*plugin, handler, preset); }));
        ASSERT_EQ (handler.callsInsideRestore.load(), 0) << "restartComponent called from inside the host's restore";
        ASSERT_TRUE (noticeAfter (handler, noticesBefore)) << "no kParamValuesChanged after the restore";
        EXPECT_EQ (handler.noticeThread.load(), main.id()) << "the notice came on another thread than the host's";
        for (const auto& shown : row.shownAfter)
            EXPECT_EQ (main.call ([&] { return plugin->shown (shown.first); }), shown.second) << shown.first;
    }
    EXPECT_EQ (handler.lockWaitsTimedOut.load(), 0);

    main.call ([&]
    {
        if (view != nullptr)
        {
            view->removed();
            view->setFrame (nullptr);
            view->release();
        }
        plugin = nullptr;
        return true;
    });
}
} // namespace
