// calvetra-presets: the factory sounds (the sound files of resources/suoni) as the
// hosts' own presets. --lv2 BUNDLE writes presets.ttl into the LV2 bundle and adds
// one entry per sound to its manifest; --vst3 FOLDER writes one .vstpreset per
// sound into FOLDER (installed as ~/.vst3/presets/<vendor>/<plug-in>). Either
// kind carries the sound file's state block unchanged, so a host's preset menu
// loads exactly what SUONI loads.
#include "processor/CalvetraProcessor.h"
#include "ToolCommandLine.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <vector>

namespace
{
struct Sound
{
    juce::String stem;  // file name without extension: "01-digitale-pulito"
    juce::String name;  // "Eco digitale pulito"
    juce::String text;  // the state block in the framework's base-64 text, as in the file
    juce::MemoryBlock block;
};

// The sound files of the folder in their bank order; false when one does not read.
bool readSounds (const juce::File& folder, std::vector<Sound>& sounds)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.qvsuono");
    files.sort();
    for (const auto& file : files)
    {
        const auto root = juce::parseXMLIfTagMatches (file, "QVSUONO");
        Sound s;
        if (root != nullptr)
        {
            s.stem = file.getFileNameWithoutExtension();
            s.name = root->getStringAttribute ("name").trim();
            s.text = root->getAllSubText().trim();
        }
        if (root == nullptr || s.name.isEmpty() || ! s.block.fromBase64Encoding (s.text)
            || ! CalvetraProcessor::decodeState (s.block.getData(), static_cast<int> (s.block.getSize())).isValid())
        {
            std::fprintf (stderr, "calvetra-presets: %s is not a sound file\n", file.getFullPathName().toRawUTF8());
            return false;
        }
        sounds.push_back (std::move (s));
    }
    return ! sounds.empty();
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// The LV2 URI of a sound's preset.
juce::String presetUri (const Sound& s) { return juce::String (JucePlugin_LV2URI) + "/suoni/" + s.stem; }

// presets.ttl (each sound's label and state, the state under the key the plug-in's
// LV2 wrapper reads) and the manifest's entries naming them. The entries follow a
// marker line, and a second run replaces what follows the marker.
bool writeLv2 (const std::vector<Sound>& sounds, const juce::File& bundle)
{
    const juce::String plugin (JucePlugin_LV2URI);
    juce::String presets;
    presets << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    for (const auto& s : sounds)
        presets << "\n<" << presetUri (s) << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << plugin << "> ;\n"
                << "\trdfs:label " << turtleString (s.name) << " ;\n"
                << "\tstate:state [\n"
                << "\t\t<" << plugin << ":StateString> " << turtleString (s.text) << "\n"
                << "\t] .\n";
    if (! bundle.getChildFile ("presets.ttl").replaceWithText (presets, false, false, "\n"))
        return false;

    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (! manifest.existsAsFile())
        return false;
    const juce::String marker ("# The factory sounds, described in presets.ttl.");
    auto text = manifest.loadFileAsString();
    if (text.contains (marker))
        text = text.upToFirstOccurrenceOf (marker, false, false);
    text = text.trimEnd() + "\n\n" + marker + "\n";
    for (const auto& s : sounds)
        text << "\n<" << presetUri (s) << ">\n"
             << "\ta <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
             << "\t<http://lv2plug.in/ns/lv2core#appliesTo> <" << plugin << "> ;\n"
             << "\t<http://www.w3.org/2000/01/rdf-schema#seeAlso> <presets.ttl> .\n";
    return manifest.replaceWithText (text, false, false, "\n");
}

// The class ID of the plug-in's VST3 component as 32 hexadecimal digits, the form a
// preset file names it in: the four 32-bit words the framework's wrapper builds
// it from, each written most significant byte first.
juce::String componentClassId()
{
    const juce::uint32 words[] = { 0xABCDEF01u, 0x9182FAEBu, static_cast<juce::uint32> (JucePlugin_ManufacturerCode),
                                   static_cast<juce::uint32> (JucePlugin_PluginCode) };
    juce::String id;
    for (const auto w : words)
        id << juce::String::toHexString (static_cast<juce::int64> (w)).paddedLeft ('0', 8).toUpperCase();
    return id;
}

// A VST3 preset file: the header (magic, version, class ID, where the chunk list
// is), the component's state, a little meta information, the chunk list.
juce::MemoryBlock vstPreset (const Sound& s)
{
    juce::XmlElement info ("MetaInfo");
    const auto attribute = [&info] (const char* id, const juce::String& value)
    {
        auto* a = info.createNewChildElement ("Attr");
        a->setAttribute ("id", id);
        a->setAttribute ("value", value);
        a->setAttribute ("type", "string");
        a->setAttribute ("flags", "writeProtected");
    };
    attribute ("MediaType", "VstPreset");
    attribute ("PlugInName", JucePlugin_Name);
    attribute ("PlugInCategory", JucePlugin_Vst3Category);
    attribute ("Name", s.name);
    const auto infoText = info.toString();

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    const auto id = componentClassId();
    out.write (id.toRawUTF8(), 32);
    const juce::int64 headerSize = 48;
    const auto compSize = static_cast<juce::int64> (s.block.getSize());
    const auto infoSize = static_cast<juce::int64> (infoText.getNumBytesAsUTF8());
    out.writeInt64 (headerSize + compSize + infoSize); // the chunk list follows the data
    out.write (s.block.getData(), s.block.getSize());
    out.write (infoText.toRawUTF8(), static_cast<size_t> (infoSize));
    out.write ("List", 4);
    out.writeInt (2);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 (compSize);
    out.write ("Info", 4);
    out.writeInt64 (headerSize + compSize);
    out.writeInt64 (infoSize);
    return out.getMemoryBlock();
}

// One .vstpreset per sound, named as the sound; files of sounds no longer in the bank go.
bool writeVst3 (const std::vector<Sound>& sounds, const juce::File& folder)
{
    if (! folder.createDirectory())
        return false;
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();
    for (const auto& s : sounds)
    {
        const auto bytes = vstPreset (s);
        if (! folder.getChildFile (juce::File::createLegalFileName (s.name) + ".vstpreset").replaceWithData (bytes.getData(), bytes.getSize()))
            return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    constexpr const char* usage = "usage: calvetra-presets SOUNDS [--lv2 BUNDLE] [--vst3 FOLDER]\n"
                                  "Writes the sound files of SOUNDS (resources/suoni) as host presets: presets.ttl and\n"
                                  "manifest entries in the LV2 bundle BUNDLE, one .vstpreset per sound in FOLDER.\n";
    if (const auto answered = toolcli::answer (argc, argv, { "calvetra-presets", usage, { "--lv2", "--vst3" }, {}, 1 }))
        return *answered;

    juce::File lv2, vst3;
    juce::String sounds;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        if ((arg == "--lv2" || arg == "--vst3") && i + 1 < argc)
            (arg == "--lv2" ? lv2 : vst3) = cwd.getChildFile (argv[++i]);
        else if (sounds.isEmpty() && ! arg.startsWith ("-"))
            sounds = arg;
        else
        {
            std::fputs (usage, stderr);
            return 2;
        }
    }
    if (sounds.isEmpty() || (lv2 == juce::File() && vst3 == juce::File()))
    {
        std::fputs (usage, stderr);
        return 2;
    }

    std::vector<Sound> bank;
    if (! readSounds (juce::File::getCurrentWorkingDirectory().getChildFile (sounds), bank))
        return 1;
    if (lv2 != juce::File() && ! writeLv2 (bank, lv2))
    {
        std::fprintf (stderr, "calvetra-presets: cannot write the presets into %s\n", lv2.getFullPathName().toRawUTF8());
        return 1;
    }
    if (vst3 != juce::File() && ! writeVst3 (bank, vst3))
    {
        std::fprintf (stderr, "calvetra-presets: cannot write the presets into %s\n", vst3.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
