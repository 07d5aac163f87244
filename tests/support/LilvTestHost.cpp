// A small LV2 host on lilv (Debian's liblilv), with no JUCE in it: it loads an
// installed plug-in by URI as LV2 hosts do, talks to it through its control
// and notify ports with patch messages, restores states and runs audio.
//
//   calvetra-lilv-host --uri URI [--state FILE.ttl | --sound FILE.qvsuono]
//                      [--set ID=VALUE]... [--position KEYS] [--rate HZ] [--block N]
//                      (--report | --in FILE.f32 --out FILE.f32)
//
// --report prints, one line each, every patch:Set the plug-in sends, as
// "<step> <id> <value> <atom type>", for these steps in order:
//   first    the first run after instantiation and activation
//   get      a run with a patch:Get naming no property
//   getmode  a run with a patch:Get naming the property "mode"
//   restored the first run after restoring the state (when one is given)
//   getall   a run with a patch:Get after that
// The audio form restores the state before activating, sends the --set values
// in the first run and processes the input (raw 32-bit float, stereo
// interleaved) in blocks, writing the output in the same form. --position
// sends a time:Position object in the first run, before the --set values, with
// the keys given as "key:type=value" separated by commas (none for an object
// with no keys): key one of frame, speed, bar, beat, beatUnit, beatsPerBar,
// beatsPerMinute; type f (Float), d (Double), i (Int), l (Long), or e for an
// atom:Float with no body. A host may send any of them, or leave any out.
// Both forms end with "runs-allocated N": the allocations made inside all the
// plug-in's runs, which a real-time host forbids.
#include "support/AllocationCounter.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A two-way table between URIs and the small integers LV2 uses in their place. An id is the index
// of its string in uris, and entries are not removed, so an id keeps its meaning for the whole
// run. The empty first entry takes up 0, which LV2 reserves for "no URI": the first URI mapped
// gets 1, the next new one 2, and a repeated one gets its old id back.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris { "" };

    LV2_URID map (const char* uri)
    {
        const auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;
        uris.emplace_back (uri);
        // Taken after the string is added, so it is the index of that string: with the empty entry
        // and one URI the size is 2 and the id 1.
        const auto id = static_cast<LV2_URID> (uris.size() - 1);
        ids.emplace (uri, id);
        return id;
    }

    // An id beyond the table gives null.
    const char* unmap (LV2_URID id) const { return id < uris.size() ? uris[id].c_str() : nullptr; }

    // Plain functions for LV2's C interface; the handle is the address of the UridMap placed in
    // the features.
    static LV2_URID mapFn (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
    static const char* unmapFn (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); }
};

struct Options
{
    std::string uri, stateFile, soundFile, inFile, outFile;
    // Kept in command-line order and sent in that order.
    std::vector<std::pair<std::string, double>> sets;
    // Separate from the text, because an empty key list is a valid request for an object with no
    // keys.
    bool hasPosition = false;
    std::string position;
    double rate = 48000.0;
    int block = 512;
    bool report = false;
};

// Leaves through std::exit, so local objects such as a Host are not destroyed. As it does not
// return, callers can use the checked value straight after.
[[noreturn]] void fail (const std::string& why)
{
    std::cerr << "calvetra-lilv-host: " << why << '\n';
    std::exit (1);
}

Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Moves the loop's own index on, so the value is consumed here and not read as an option
        // on the next turn.
        auto next = [&]() -> std::string
        {
            if (i + 1 >= argc)
                fail ("missing value after " + a);
            return argv[++i];
        };
        if (a == "--uri") o.uri = next();
        else if (a == "--state") o.stateFile = next();
        else if (a == "--sound") o.soundFile = next();
        else if (a == "--in") o.inFile = next();
        else if (a == "--out") o.outFile = next();
        else if (a == "--rate") o.rate = std::atof (next().c_str());
        else if (a == "--block") o.block = std::atoi (next().c_str());
        else if (a == "--report") o.report = true;
        else if (a == "--position")
        {
            o.hasPosition = true;
            o.position = next();
        }
        else if (a == "--set")
        {
            const auto s = next();
            // Splits at the first equals sign: "mode=3" gives the id "mode" and the value 3. Text
            // that is no number reads as 0.
            const auto eq = s.find ('=');
            if (eq == std::string::npos)
                fail ("--set wants ID=VALUE");
            o.sets.emplace_back (s.substr (0, eq), std::atof (s.substr (eq + 1).c_str()));
        }
        else
            fail ("unknown option " + a);
    }
    // Written as "not greater than zero" so that a NaN rate is refused too. Text that is no number
    // has become 0 by now and fails the same checks.
    if (o.uri.empty() || o.block <= 0 || ! (o.rate > 0.0) || (! o.report && (o.inFile.empty() || o.outFile.empty())))
        fail ("usage: --uri URI [--state F | --sound F] [--set ID=V]... (--report | --in F --out F)");
    return o;
}

std::string readFile (const std::string& path)
{
    // Binary mode, because the same function reads the raw float input, whose bytes must arrive
    // unchanged. A file that did not open leaves the stream failed and ends the program below.
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (! in)
        fail ("cannot read " + path);
    return text.str();
}

const char* const kPrefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

// A host's saved state (Turtle, with or without its prefixes), or a sound file
// whose block becomes the plug-in's state string.
std::string stateTurtle (const Options& o)
{
    // A state file wins when both kinds are given. Turtle allows a prefix to be declared again, so
    // a file that brings its own still parses.
    if (! o.stateFile.empty())
        return kPrefixes + readFile (o.stateFile);
    const auto text = readFile (o.soundFile);
    // The search for '>' starts at the tag, so open is the end of the opening tag, attributes
    // included. If there is no tag the inner search gives npos, and so does the outer one.
    const auto open = text.find ('>', text.find ("<QVSUONO"));
    const auto close = text.find ("</QVSUONO>");
    if (open == std::string::npos || close == std::string::npos || close <= open)
        fail ("no sound in " + o.soundFile);
    // Wraps the text between the tags as a preset with one state property. It becomes a short
    // quoted Turtle string, so the block has to be free of quotes, backslashes and line breaks.
    return std::string (kPrefixes) + "<urn:calvetra:sound> a pset:Preset ;\n lv2:appliesTo <" + o.uri + "> ;\n"
           + " state:state [ <" + o.uri + ":StateString> \"" + text.substr (open + 1, close - open - 1) + "\" ] .\n";
}

// Holds the lilv world, one plug-in instance and the buffers its ports are connected to. The
// constructor does everything up to the connected ports; then come activate and the runs, with
// restore possible before or after activation, and printSets reads what the latest run left. It
// keeps a reference to the options, so they must outlive it.
class Host
{
public:
    explicit Host (const Options& opts) : o (opts)
    {
        world = lilv_world_new();
        // Reads the plug-in descriptions found on the LV2 path; the lookup by URI below searches
        // these.
        lilv_world_load_all (world);
        auto* uriNode = lilv_new_uri (world, o.uri.c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        // Only the lookup needed this node. The plug-in found belongs to the world and is not
        // freed separately.
        lilv_node_free (uriNode);
        if (plugin == nullptr)
            fail ("no plug-in " + o.uri + " on the LV2 path");

        // The maps come first, since the forge, the option keys and the instance all need them.
        // The features hold pointers into this object, so it must stay where it is.
        mapFeature = { &urids, UridMap::mapFn };
        unmapFeature = { &urids, UridMap::unmapFn };
        lv2_atom_forge_init (&forge, &mapFeature);
        // The option stores the address of maxBlock, not its value, so the block size has to be in
        // place before the plug-in reads it while instantiating.
        maxBlock = o.block;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &minBlock };
        // An all-zero entry ends the option list.
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        featureList = { { LV2_URID__map, &mapFeature },
                        { LV2_URID__unmap, &unmapFeature },
                        { LV2_OPTIONS__options, options },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        // The pointers are taken once featureList is complete, because growing that vector
        // afterwards would move what they point to. The null pushed next ends the list.
        for (auto& f : featureList)
            features.push_back (&f);
        features.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, o.rate, features.data());
        if (instance == nullptr)
            fail ("the plug-in did not instantiate");
        connectPorts();
    }

    ~Host()
    {
        // LV2 pairs deactivate with activate, so it is skipped if the host failed to get that far.
        // The instance goes before the world that holds its plug-in.
        if (active)
            lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
        lilv_world_free (world);
    }

    LV2_URID urid (const char* uri) { return urids.map (uri); }

    void restore (const std::string& turtle)
    {
        auto* state = lilv_state_new_from_string (world, &mapFeature, turtle.c_str());
        if (state == nullptr)
            fail ("the state does not parse");
        // No callback for port values is passed, so only the state's properties reach the plug-in.
        // The features go along to give it the URID map while it restores.
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
        lilv_state_free (state);
    }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    // One run of n frames; `events` forges the input sequence's events.
    template <typename Events>
    void run (int n, Events&& events)
    {
        // Starts again at the front of the buffer on each run, so events from the run before are
        // not sent twice. The capacity is in bytes: 8192 * 8 = 65536.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (control.data()), control.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        // The sequence is open only during this call, so patchGet, patchSet and position belong
        // inside it, and each must close the object it opens.
        events();
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (notify.data());
        // Before a run, an atom output announces its room as a Chunk: 65536 bytes less the 8 of
        // the atom header, 65528. The plug-in's output replaces this header, so it has to be
        // written anew for each run.
        out->atom.type = urid (LV2_ATOM__Chunk);
        out->atom.size = static_cast<uint32_t> (notify.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        // Opened after the events are forged, so what the host allocates for them, such as new
        // URID entries, stays out of the sum. Work the plug-in does on other threads is not
        // counted.
        const testsupport::AllocationCounter::Scope allocations;
        lilv_instance_run (instance, static_cast<uint32_t> (n));
        runAllocations += allocations.count();
    }

    std::size_t runAllocations = 0;

    void patchGet (const char* propertyId)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, urid (LV2_PATCH__Get));
        // Leaving the property key out is what makes this a request for all the properties.
        if (propertyId != nullptr)
        {
            lv2_atom_forge_key (&forge, urid (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urid ((o.uri + ":" + propertyId).c_str()));
        }
        lv2_atom_forge_pop (&forge, &frame);
    }

    // A patch:Set with the value as the property's declared range types it.
    void patchSet (const std::string& id, double value)
    {
        const auto property = o.uri + ":" + id;
        auto* node = lilv_new_uri (world, property.c_str());
        auto* rangeOf = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#range");
        // Asks the world's data for any range stated for this property. One without a range is
        // sent as a Float.
        auto* range = lilv_world_get (world, node, rangeOf, nullptr);
        // Copied into a string because the node that owns the text is freed on the next step.
        const std::string type = range != nullptr ? lilv_node_as_uri (range) : LV2_ATOM__Float;
        lilv_node_free (range);
        lilv_node_free (rangeOf);
        lilv_node_free (node);

        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, urid (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urid (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urid (property.c_str()));
        lv2_atom_forge_key (&forge, urid (LV2_PATCH__value));
        // The number from the command line is a double: an Int drops its fraction, so 2.9 is sent
        // as 2, and a Bool is true above 0.5.
        if (type == LV2_ATOM__Int)
            lv2_atom_forge_int (&forge, static_cast<int32_t> (value));
        else if (type == LV2_ATOM__Bool)
            lv2_atom_forge_bool (&forge, value > 0.5);
        else
            lv2_atom_forge_float (&forge, static_cast<float> (value));
        lv2_atom_forge_pop (&forge, &frame);
    }

    // A time:Position with the keys listed in `keyList` (see the top of this file).
    void position (const std::string& keyList)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, urid (LV2_TIME__Position));
        std::stringstream keys (keyList);
        // An empty list yields no items, so the object is closed with no keys.
        for (std::string item; std::getline (keys, item, ',');)
        {
            // In "beatsPerBar:f=4" the colon is at 11 and the equals sign at 13, so the type is
            // the one character at 12 and the value is 4. The equals sign is required even for
            // type e, whose value is not used.
            const auto colon = item.find (':');
            const auto eq = item.find ('=');
            if (colon == std::string::npos || eq == std::string::npos || eq < colon)
                fail ("--position wants key:type=value, not " + item);
            const auto key = std::string (LV2_TIME_PREFIX) + item.substr (0, colon);
            const auto type = item.substr (colon + 1, eq - colon - 1);
            const auto value = std::strtod (item.substr (eq + 1).c_str(), nullptr);
            lv2_atom_forge_key (&forge, urid (key.c_str()));
            if (type == "f")
                lv2_atom_forge_float (&forge, static_cast<float> (value));
            else if (type == "d")
                lv2_atom_forge_double (&forge, value);
            else if (type == "i")
                lv2_atom_forge_int (&forge, static_cast<int32_t> (value));
            else if (type == "l")
                lv2_atom_forge_long (&forge, static_cast<int64_t> (value));
            else if (type == "e")
                lv2_atom_forge_atom (&forge, 0, urid (LV2_ATOM__Float));
            else
                fail ("unknown atom type " + type + " in --position");
        }
        lv2_atom_forge_pop (&forge, &frame);
    }

    // Every patch:Set on the notify port after the last run.
    void printSets (const char* step)
    {
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*> (notify.data());
        const auto prefix = o.uri + ":";
        LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
        {
            if (ev->body.type != urid (LV2_ATOM__Object))
                continue;
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);
            if (obj->body.otype != urid (LV2_PATCH__Set))
                continue;
            // The query fills in only the keys it finds, so null afterwards means the key is
            // absent. The 0 at the end of the call closes the list of keys.
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (obj, urid (LV2_PATCH__property), &property, urid (LV2_PATCH__value), &value, 0);
            if (property == nullptr || property->type != urid (LV2_ATOM__URID) || value == nullptr)
                continue;
            std::string id = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            // The plug-in's own properties are printed by their short id, such as "mode"; a
            // property under another URI keeps its full name.
            if (id.rfind (prefix, 0) == 0)
                id = id.substr (prefix.size());
            // Stays 0 for a type not handled below; the type's name is still printed, so such a
            // line can be told apart.
            double v = 0.0;
            std::string type = urids.unmap (value->type);
            if (value->type == urid (LV2_ATOM__Float))
                v = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            else if (value->type == urid (LV2_ATOM__Double))
                v = reinterpret_cast<const LV2_Atom_Double*> (value)->body;
            else if (value->type == urid (LV2_ATOM__Int))
                v = reinterpret_cast<const LV2_Atom_Int*> (value)->body;
            else if (value->type == urid (LV2_ATOM__Bool))
                v = reinterpret_cast<const LV2_Atom_Bool*> (value)->body != 0 ? 1.0 : 0.0;
            // Keeps what follows '#', so the Float type prints as "Float". Without a '#', npos + 1
            // wraps to 0 and the whole URI is kept.
            type = type.substr (type.find ('#') + 1);
            // Nine significant digits are enough to tell any two floats apart.
            std::printf ("%s %s %.9g %s\n", step, id.c_str(), v, type.c_str());
        }
    }

    // One vector per channel, o.block frames long, so a run may ask for no more than that. The
    // ports hold the addresses of these buffers, which must not be resized once connected.
    std::vector<float> audioIn[2], audioOut[2];

private:
    void connectPorts()
    {
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        for (auto& b : audioIn)
            b.assign (static_cast<size_t> (o.block), 0.0f);
        for (auto& b : audioOut)
            b.assign (static_cast<size_t> (o.block), 0.0f);
        // One slot per port, whatever its kind, so the port's index is also the slot's. Sized
        // before connecting, because the ports keep the addresses of the slots.
        controlValues.assign (numPorts, 0.0f);
        int audioInputs = 0, audioOutputs = 0;
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool input = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                // Channels follow port order: the first audio port of a direction gets buffer 0,
                // the second buffer 1. A third one ends the program.
                auto& bank = input ? audioIn : audioOut;
                auto& count = input ? audioInputs : audioOutputs;
                if (count < 2)
                    lilv_instance_connect_port (instance, i, bank[count++].data());
                else
                    fail ("more than two audio ports each way");
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
                lilv_instance_connect_port (instance, i, input ? static_cast<void*> (control.data()) : static_cast<void*> (notify.data()));
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                // Enabled on, free-wheeling (an offline host), latency read back.
                const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
                controlValues[i] = (symbol == "enabled" || symbol == "freeWheeling") ? 1.0f : 0.0f;
                lilv_instance_connect_port (instance, i, &controlValues[i]);
            }
        }
        lilv_node_free (audioClass);
        lilv_node_free (inputClass);
        lilv_node_free (atomClass);
        lilv_node_free (controlClass);
        // Catches too few ports; too many have already failed in the loop.
        if (audioInputs != 2 || audioOutputs != 2)
            fail ("not a stereo plug-in");
    }

    const Options& o;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};
    // The minimum is 1 because the last block of a render can be shorter than the others.
    int32_t maxBlock = 512, minBlock = 1;
    LV2_Options_Option options[3] {};
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    LV2_Atom_Forge forge {};
    // 64-bit elements give the 8-byte alignment that LV2 requires of atoms.
    std::vector<uint64_t> control = std::vector<uint64_t> (8192);
    std::vector<uint64_t> notify = std::vector<uint64_t> (8192);
    std::vector<float> controlValues;
    bool active = false;
};

int report (const Options& o)
{
    Host host (o);
    host.activate();
    const auto none = [] {};
    host.run (o.block, none);
    host.printSets ("first");
    host.run (o.block, [&] { host.patchGet (nullptr); });
    host.printSets ("get");
    host.run (o.block, [&] { host.patchGet ("mode"); });
    host.printSets ("getmode");
    // Here the state reaches an instance that is active and has already run, unlike in render,
    // which restores before activation.
    if (! o.stateFile.empty() || ! o.soundFile.empty())
    {
        host.restore (stateTurtle (o));
        host.run (o.block, none);
        host.printSets ("restored");
        host.run (o.block, [&] { host.patchGet (nullptr); });
        host.printSets ("getall");
    }
    // The sum over three runs, or five when a state was given.
    std::printf ("runs-allocated %zu\n", host.runAllocations);
    return 0;
}

int render (const Options& o)
{
    const auto bytes = readFile (o.inFile);
    // A frame is two floats, 8 bytes. An incomplete frame at the end is dropped: 20 bytes give 2
    // frames.
    const size_t frames = bytes.size() / (2 * sizeof (float));
    std::vector<float> in (frames * 2);
    std::memcpy (in.data(), bytes.data(), frames * 2 * sizeof (float));
    std::vector<float> out (frames * 2, 0.0f);

    Host host (o);
    // Restored before activation, so that the first block is already processed with the state's
    // settings.
    if (! o.stateFile.empty() || ! o.soundFile.empty())
        host.restore (stateTurtle (o));
    host.activate();
    bool first = true;
    for (size_t done = 0; done < frames;)
    {
        // The last block takes what is left: 1200 frames in blocks of 512 run as 512, 512 and 176.
        const auto n = std::min (frames - done, static_cast<size_t> (o.block));
        // Splits the interleaved input into the two channel buffers: the right sample of frame 3
        // is at 3 * 2 + 1 = 7.
        for (size_t k = 0; k < n; ++k)
            for (int ch = 0; ch < 2; ++ch)
                host.audioIn[ch][k] = in[(done + k) * 2 + static_cast<size_t> (ch)];
        host.run (static_cast<int> (n), [&]
        {
            // The position is forged ahead of the values, so the plug-in finds it first in the
            // sequence although both carry frame time 0. Later runs get an empty sequence.
            if (first && o.hasPosition)
                host.position (o.position);
            if (first)
                for (const auto& [id, value] : o.sets)
                    host.patchSet (id, value);
        });
        first = false;
        // Output goes to the same frames the input came from. Latency is therefore left in, and a
        // tail that would sound after the input's end is not rendered.
        for (size_t k = 0; k < n; ++k)
            for (int ch = 0; ch < 2; ++ch)
                out[(done + k) * 2 + static_cast<size_t> (ch)] = host.audioOut[ch][k];
        done += n;
    }
    std::printf ("runs-allocated %zu\n", host.runAllocations);
    std::ofstream file (o.outFile, std::ios::binary);
    file.write (reinterpret_cast<const char*> (out.data()), static_cast<std::streamsize> (out.size() * sizeof (float)));
    if (! file)
        fail ("cannot write " + o.outFile);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Bad options end the program inside parse. The options live until main returns, which covers
    // the reference a Host keeps to them.
    const auto o = parse (argc, argv);
    return o.report ? report (o) : render (o);
}
