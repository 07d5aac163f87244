#pragma once
// A VST3 host written against Steinberg's interfaces directly, for the tests
// that must see what the plug-in calls back into, or what its module holds,
// rather than what JUCE's hosting makes of it: the module opened as a host's
// scanner opens it (the shared object, its entry point and its plug-in
// factory), the host's application, streams and component handler, and one
// instance's component and controller.
#include "host/HostRig.h"

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wshadow"
 #pragma GCC diagnostic ignored "-Wpedantic"
 #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
 #pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace hosttest
{
struct Vst3Module
{
    void* library = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;

    Vst3Module()
    {
        const auto so = builtVst3().getChildFile ("Contents/x86_64-linux/QV-Calvetra.so");
        library = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        using Entry = bool (*) (void*);
        using GetFactory = Steinberg::IPluginFactory* (*)();
        if (auto entry = reinterpret_cast<Entry> (dlsym (library, "ModuleEntry")))
            entry (library);
        if (auto get = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory")))
            factory = get();
    }

    // The module stays loaded: the plug-in's own threads may outlive the factory.
    ~Vst3Module()
    {
        if (factory != nullptr)
            factory->release();
        using Exit = bool (*)();
        if (library != nullptr)
            if (auto exit = reinterpret_cast<Exit> (dlsym (library, "ModuleExit")))
                exit();
    }

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;
};

using namespace Steinberg;

// The bounds only turn a hang into a failure; every wait ends on its event.
inline constexpr auto eventBound = std::chrono::seconds (120);

template <typename Interface>
inline bool answers (const TUID asked, void** obj, Interface* self)
{
    if (FUnknownPrivate::iidEqual (asked, Interface::iid) || FUnknownPrivate::iidEqual (asked, FUnknown::iid))
    {
        *obj = self;
        return true;
    }
    *obj = nullptr;
    return false;
}

// Steinberg's interfaces have no virtual destructor by design (objects release
// themselves); the host's objects below are never deleted through them.
#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The host's objects live on the test's stack, longer than the plug-in holds them.
#define CALVETRA_UNCOUNTED                                     \
    uint32 PLUGIN_API addRef() override { return 1; }          \
    uint32 PLUGIN_API release() override { return 1; }

struct HostApplication final : public Vst::IHostApplication
{
    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        return answers<Vst::IHostApplication> (asked, obj, this) ? kResultOk : kNoInterface;
    }
    CALVETRA_UNCOUNTED

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16 text[] = u"Calvetra test host";
        std::memcpy (name, text, sizeof text);
        return kResultOk;
    }

    // Component and controller are connected directly, so no messages are needed.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
};

// A preset's bytes, read the way a host hands them over.
struct MemoryStream final : public IBStream
{
    std::vector<char> bytes;
    int64 position = 0;

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        return answers<IBStream> (asked, obj, this) ? kResultOk : kNoInterface;
    }
    CALVETRA_UNCOUNTED

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto available = static_cast<int64> (bytes.size()) - position;
        const auto count = static_cast<int32> (std::max<int64> (0, std::min<int64> (numBytes, available)));
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return kResultOk;
    }

    tresult PLUGIN_API write (void*, int32, int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;
        return kResultFalse;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? static_cast<int64> (bytes.size()) : 0;
        position = std::clamp<int64> (base + pos, 0, static_cast<int64> (bytes.size()));
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return kResultTrue;
    }
};

// The host's side of a restore: its main thread holds restoreLock from the
// component's setState until the controller's setComponentState has returned,
// and restartComponent takes that lock. Called back on that same thread, it
// would wait for itself: the call is counted instead.
struct ComponentHandler final : public Vst::IComponentHandler
{
    std::timed_mutex restoreLock;
    std::atomic<std::thread::id> restoringThread {};
    std::atomic<int> callsInsideRestore { 0 };
    std::atomic<int> valueNotices { 0 };
    std::atomic<int> lockWaitsTimedOut { 0 };
    std::atomic<std::thread::id> noticeThread {};   // where the last notice came
    std::function<void()> onValuesChanged;   // what the host reads on the notice

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        return answers<Vst::IComponentHandler> (asked, obj, this) ? kResultOk : kNoInterface;
    }
    CALVETRA_UNCOUNTED

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if (restoringThread.load() == std::this_thread::get_id())
        {
            ++callsInsideRestore;
            return kResultOk;
        }
        // Any other thread waits until the restore is over, as the host would.
        if (! restoreLock.try_lock_for (eventBound))
        {
            ++lockWaitsTimedOut;
            return kResultFalse;
        }
        if ((flags & Vst::kParamValuesChanged) != 0)
        {
            if (onValuesChanged)
                onValuesChanged();
            noticeThread = std::this_thread::get_id();
            ++valueNotices;
        }
        restoreLock.unlock();
        return kResultOk;
    }
};

// The plug-in's state block holding just these parameters' plain values: what
// a preset file of it carries.
inline MemoryStream presetWith (const std::map<juce::String, double>& values)
{
    const auto block = stateBlockWith (values);
    MemoryStream stream;
    stream.bytes.assign (static_cast<const char*> (block.getData()), static_cast<const char*> (block.getData()) + block.getSize());
    return stream;
}

inline juce::String toJuce (const Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

// Component and controller of one instance, connected to each other and to the host.
struct Instance
{
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    std::map<juce::String, Vst::ParamID> idByTitle;

    bool create (IPluginFactory& factory, HostApplication& host, ComponentHandler& handler)
    {
        for (int32 i = 0; i < factory.countClasses() && component == nullptr; ++i)
        {
            PClassInfo info;
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, "Audio Module Class") == 0)
                factory.createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (&host) != kResultOk)
            return false;
        TUID controllerId;
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller->initialize (&host) != kResultOk)
            return false;
        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return false;
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        controller->setComponentHandler (&handler);

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) == kResultOk)
                idByTitle[toJuce (info.title)] = info.id;
        }
        return true;
    }

    // The text the controller shows for a parameter: what a host's field reads.
    juce::String shown (const juce::String& title)
    {
        const auto id = idByTitle.at (title);
        Vst::String128 text {};
        controller->getParamStringByValue (id, controller->getParamNormalized (id), text);
        return toJuce (text);
    }

    ~Instance()
    {
        if (controller != nullptr)
            controller->setComponentHandler (nullptr);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (FUnknown* p : { static_cast<FUnknown*> (componentPoint), static_cast<FUnknown*> (controllerPoint) })
            if (p != nullptr)
                p->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }
};

struct PresetRow
{
    const char* name;
    std::map<juce::String, double> values;
    std::map<juce::String, juce::String> shownAfter;   // parameter title -> text
};

// A preset restored as the host does it, on the calling thread: the
// component's state, then the controller's, under the host's lock.
inline bool restoreAsTheHostDoes (Instance& plugin, ComponentHandler& handler, MemoryStream& preset)
{
    std::lock_guard<std::timed_mutex> lock (handler.restoreLock);
    handler.restoringThread = std::this_thread::get_id();
    preset.seek (0, IBStream::kIBSeekSet, nullptr);
    const auto componentResult = plugin.component->setState (&preset);
    preset.seek (0, IBStream::kIBSeekSet, nullptr);
    // The framework's controller answers "not implemented" after taking the values.
    plugin.controller->setComponentState (&preset);
    handler.restoringThread = std::thread::id();
    return componentResult == kResultOk;
}

// Presets loaded one after another, as a player tries them from the host's menu.
inline const std::vector<PresetRow>& presetRows()
{
    static const std::vector<PresetRow> rows {
        { "ICE, MIX 80 %", { { "mode", 4 }, { "mix", 0.8 } }, { { "Machine", "ICE" }, { "Mix", "80%" } } },
        { "DIGITAL, REPEATS 30 %", { { "mode", 0 }, { "repeats", 0.3 } }, { { "Machine", "DIGITAL" }, { "Repeats", "30%" }, { "Mix", "80%" } } },
        { "DBUCKET, SYNC off", { { "mode", 11 }, { "sync", 0 } }, { { "Machine", "DBUCKET" }, { "Sync", "Off" } } },
    };
    return rows;
}

// Waits (bounded) until the handler has heard more than `before` value notices.
inline bool noticeAfter (const ComponentHandler& handler, int before)
{
    testsupport::pumpUntil ([&] { return handler.valueNotices.load() != before; }, static_cast<int> (std::chrono::milliseconds (eventBound).count()));
    return handler.valueNotices.load() > before;
}
#undef CALVETRA_UNCOUNTED
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif
} // namespace hosttest
