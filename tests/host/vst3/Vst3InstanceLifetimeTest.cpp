// VST3 instances ended by a host on its own thread right after a preset
// restore, while the plug-in's own message thread (the wrapper runs one inside
// the plug-in on Linux while no editor has attached the host's loop) has the
// restore's work to do: the parameter tree's timer writing the restored values
// into the tree, the controller's notice to the host. Hosts end an instance's
// two halves in either order; whichever lets go of the processor last, the
// processor must not go under a timer or call running on that thread.
#include "host/Vst3TestHost.h"

#include <future>
#include <memory>

namespace
{
using namespace hosttest;

// The rig's own order, as JUCE's hosting ends an instance: the controller
// terminated and released, then the component.
void endControllerFirst (std::unique_ptr<Instance>& plugin) { plugin.reset(); }

// The connections, then the component, then the controller.
void endComponentFirst (std::unique_ptr<Instance>& plugin)
{
    auto& p = *plugin;
    p.controller->setComponentHandler (nullptr);
    p.componentPoint->disconnect (p.controllerPoint);
    p.controllerPoint->disconnect (p.componentPoint);
    p.componentPoint->release();
    p.controllerPoint->release();
    p.componentPoint = p.controllerPoint = nullptr;
    p.component->terminate();
    p.component->release();
    p.component = nullptr;
    p.controller->terminate(); // its hold on the processor is the last
    p.controller->release();
    p.controller = nullptr;
    plugin.reset();
}

struct EndingOrder
{
    const char* name;
    void (*end) (std::unique_ptr<Instance>&);
};

class Vst3InstanceEnding : public ::testing::TestWithParam<EndingOrder>
{
};

TEST_P (Vst3InstanceEnding, EndsRightAfterARestoreOnTheHostThread)
{
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    HostApplication host;
    ComponentHandler handler;
    const auto& rows = presetRows();
    constexpr int instances = 12;
    for (int i = 0; i < instances; ++i)
    {
        const auto& row = rows[static_cast<size_t> (i) % rows.size()];
        SCOPED_TRACE (juce::String (i) + ": " + row.name);
        auto plugin = std::make_unique<Instance>();
        ASSERT_TRUE (plugin->create (*module.factory, host, handler));
        auto preset = presetWith (row.values);
        ASSERT_TRUE (restoreAsTheHostDoes (*plugin, handler, preset));
        EXPECT_EQ (plugin->shown ("Machine"), row.shownAfter.at ("Machine"));
        // Ended on a thread of the host's own, at once.
        auto ended = std::async (std::launch::async, [&] { GetParam().end (plugin); });
        if (ended.wait_for (eventBound) != std::future_status::ready)
        {
            // A plug-in that blocks the host: nothing more can be done in this process.
            ADD_FAILURE() << "ending the instance did not return";
            std::_Exit (1);
        }
    }
    EXPECT_EQ (handler.callsInsideRestore.load(), 0);
    EXPECT_EQ (handler.lockWaitsTimedOut.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (HostOrders, Vst3InstanceEnding,
                          ::testing::Values (EndingOrder { "ControllerFirst", endControllerFirst },
                                             EndingOrder { "ComponentFirst", endComponentFirst }),
                          [] (const ::testing::TestParamInfo<EndingOrder>& order) { return std::string (order.param.name); });
} // namespace
