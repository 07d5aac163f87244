#pragma once
// The built VST3 module opened the way a host's scanner opens it: the shared
// object, its entry point and its plug-in factory, read through Steinberg's
// interfaces directly rather than through JUCE's hosting.
#include "host/HostSupport.h"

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
} // namespace hosttest
