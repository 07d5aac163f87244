// Debian's Ardour (7.3), headless through its Lua session tool, loads VST3
// presets of the built plug-in one after another. Ardour 7.3 restores a preset
// holding a lock that its restartComponent takes: a plug-in that calls back
// from inside the restore freezes it there, so the run is bounded and a hang
// fails the test.
#include "host/HostRig.h"

namespace
{
using namespace hosttest;

constexpr int eventBoundMs = 180000;   // only stops a hang; the run ends on its own

struct PresetRow
{
    const char* label;
    int machine;        // plain index, 0..11
    double mix;         // plain 0..1
};

const PresetRow presets[] = {
    { "Prova ICE", 4, 0.8 },
    { "Prova DIGITAL", 0, 0.25 },
};

// A .vstpreset file as hosts read them: header with the component's class id,
// the component's state as the one chunk, and the chunk list.
juce::MemoryBlock vstPreset (const juce::MemoryBlock& componentState)
{
    juce::MemoryOutputStream out;
    const juce::String classId = "ABCDEF019182FAEB51766E6151766376";
    const juce::int64 headerSize = 4 + 4 + 32 + 8;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + static_cast<juce::int64> (componentState.getSize()));
    out.write (componentState.getData(), componentState.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 (static_cast<juce::int64> (componentState.getSize()));
    return out.getMemoryBlock();
}

// The script: a session on the dummy backend, the plug-in on a track, each
// preset loaded by label; after each load it waits (bounded) until Ardour's
// controls show the preset's values, which it can only have read from the plug-in.
juce::String luaScript (const juce::File& sessionFolder)
{
    juce::String s;
    s << "AudioEngine:set_backend (\"None (Dummy)\", \"\", \"\")\n"
      << "local s = create_session (\"" << sessionFolder.getFullPathName() << "\", \"presets\", 48000)\n"
      << "assert (s, \"no session\")\n"
      << "local p = ARDOUR.LuaAPI.new_plugin (Session, \"QV-Calvetra\", ARDOUR.PluginType.VST3, \"\")\n"
      << "assert (not p:isnil (), \"no plug-in\")\n"
      << "local track = Session:new_audio_track (2, 2, nil, 1, \"Chitarra\", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()\n"
      << "assert (track:add_processor_by_index (p, 0, nil, true) == 0, \"not added\")\n"
      << "local plug = p:to_insert ():plugin (0)\n"
      << "local machine, mix\n"
      << "for i = 0, plug:parameter_count () - 1 do\n"
      << "  if plug:parameter_label (i) == \"Machine\" then machine = i end\n"
      << "  if plug:parameter_label (i) == \"Mix\" then mix = i end\n"
      << "end\n"
      << "local function load (label, wantMachine, wantMix)\n"
      << "  local rec = plug:preset_by_label (label)\n"
      << "  if not rec then print (\"MISSING \" .. label) return end\n"
      << "  print (\"LOAD \" .. label .. \" \" .. tostring (plug:load_preset (rec)))\n"
      << "  for _ = 1, 3000 do\n"
      << "    local m = ARDOUR.LuaAPI.get_processor_param (p, machine, true)\n"
      << "    local x = ARDOUR.LuaAPI.get_processor_param (p, mix, true)\n"
      << "    if math.abs (m - wantMachine) < 1e-4 and math.abs (x - wantMix) < 1e-4 then\n"
      << "      print (\"SHOWN \" .. label) return\n"
      << "    end\n"
      << "    ARDOUR.LuaAPI.usleep (20000)\n"
      << "  end\n"
      << "  print (\"NOT SHOWN \" .. label)\n"
      << "end\n";
    for (const auto& row : presets)
        s << "load (\"" << row.label << "\", " << juce::String (row.machine / 11.0, 8) << ", " << juce::String (row.mix, 8) << ")\n";
    s << "close_session ()\n"
      << "print (\"DONE\")\n";
    return s;
}

TEST (ArdourPreset, Ardour73LoadsVst3PresetsHeadless)
{
#if CALVETRA_SANITIZED_PLUGIN
    GTEST_SKIP() << "the plug-in of a sanitizer tree loads only into a process with the sanitizer's runtime";
#endif
    const juce::File lua ("/usr/bin/ardour7-lua");
    const juce::File scanner ("/usr/lib/ardour7/ardour-vst3-scanner");
    if (! lua.existsAsFile() || ! scanner.existsAsFile())
        GTEST_SKIP() << "needs Debian's ardour (scripts/deps.sh installs it)";

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
    const auto bundle = home.getChildFile (".vst3").getChildFile (builtVst3().getFileName());
    ASSERT_TRUE (bundle.getParentDirectory().createDirectory());
    ASSERT_TRUE (builtVst3().copyDirectoryTo (bundle));
    // The copy loses the module's execute bit, without which Ardour passes it over.
    const auto module = bundle.getChildFile ("Contents/x86_64-linux/QV-Calvetra.so");
    ASSERT_TRUE (module.setExecutePermission (true));
    // Ardour takes its index of a module for stale unless it is newer, to the
    // whole second, than the module: the copy is dated a minute back.
    ASSERT_TRUE (module.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1)));

    // The presets where Ardour keeps those of a VST3: ~/.vst3/presets/<vendor>/<plug-in>.
    const auto presetFolder = home.getChildFile (".vst3/presets/QV Studio/QV-Calvetra");
    ASSERT_TRUE (presetFolder.createDirectory());
    for (const auto& row : presets)
    {
        const auto file = presetFolder.getChildFile (juce::String (row.label) + ".vstpreset");
        const auto bytes = vstPreset (stateBlockWith ({ { "mode", row.machine }, { "mix", row.mix } }));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // Ardour runs its scanner on a new bundle itself; the Lua tool only reads its index.
    const auto scan = runProgram ("/usr/bin/env", { "LD_LIBRARY_PATH=/usr/lib/ardour7", scanner.getFullPathName(), "-f", bundle.getFullPathName() },
                                  {}, eventBoundMs);
    ASSERT_TRUE (scan.ended);
    ASSERT_EQ (scan.exitCode, 0) << scan.out << scan.err;

    const auto script = home.getChildFile ("load-presets.lua");
    ASSERT_TRUE (script.replaceWithText (luaScript (home.getChildFile ("ardour-session"))));
    const auto ardour = runProgram (lua.getFullPathName(), { script.getFullPathName() }, {}, eventBoundMs);
    const auto said = ardour.out + ardour.err;
    ASSERT_TRUE (ardour.ended) << "Ardour froze (stopped after " << eventBoundMs / 1000 << " s); it said:\n" << said;
    for (const auto& row : presets)
    {
        EXPECT_TRUE (said.contains ("LOAD " + juce::String (row.label) + " true")) << said;
        EXPECT_TRUE (said.contains ("SHOWN " + juce::String (row.label) + "\n")) << said;
    }
    EXPECT_TRUE (said.contains ("DONE")) << said;
}
} // namespace
