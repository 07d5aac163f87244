/*
 * Turns the argument list into an Options value, or into nothing plus a one-line reason.
 * parseArguments walks the list once and shares its index with a local Parser, so an option that
 * takes the next argument also moves the loop past it. Text, number and whole-number readers build
 * on one another, and the first failure ends the walk. Checks on how options combine wait until
 * the loop is done, since options may come in any order. Signal names are checked here, but
 * whether files exist is not.
 */
#include "Arguments.h"

#include "Signals.h"
#include "StateFiles.h"

#include <cmath>
#include <cstdlib>

namespace render
{
namespace
{
// A number typed on the command line: the whole text must be a finite number.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto t = text.trim();
    // strtod alone would also accept words such as inf and nan, and hexadecimal numbers, so the
    // characters are limited first.
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
        return std::nullopt;
    const char* start = t.toRawUTF8();
    char* end = nullptr;
    const double v = std::strtod (start, &end);
    // The whole text has to be used up: 1-2 passes the character test but stops at the minus sign
    // and is refused. 1e999 overflows to infinity and fails the finite test.
    if (end == start || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

// Holds references, so the argument list and the error string must outlive it.
struct Parser
{
    const juce::StringArray& args;
    juce::String& error;
    int index = 0;

    bool fail (const juce::String& message)
    {
        // The first reason is kept, so a later failure cannot hide it. The error string has to
        // come in empty, or the new reason is dropped.
        if (error.isEmpty())
            error = message;
        return false;
    }

    // The value of option `name`: either after '=' in the same argument or the next argument.
    bool takeValue (const juce::String& name, std::optional<juce::String>& inlineValue, juce::String& out)
    {
        if (inlineValue)
        {
            out = *inlineValue;
            // Emptying the optional marks the value as used; parseArguments refuses an option
            // whose inline value is still there afterwards.
            inlineValue.reset();
            return true;
        }
        if (index + 1 >= args.size())
            return fail (name + " needs a value");
        // The next argument is taken as it stands, even when it begins with a dash.
        out = args[++index];
        return true;
    }

    bool takeNumber (const juce::String& name, std::optional<juce::String>& inlineValue,
                     double lo, double hi, double& out)
    {
        juce::String text;
        if (! takeValue (name, inlineValue, text))
            return false;
        const auto v = parseNumber (text);
        // Both bounds are themselves allowed, and out stays untouched on failure.
        if (! v || *v < lo || *v > hi)
            return fail (name + " takes a number from " + juce::String (lo) + " to " + juce::String (hi) + ", not '" + text + "'");
        out = *v;
        return true;
    }

    bool takeInteger (const juce::String& name, std::optional<juce::String>& inlineValue,
                      int lo, int hi, int& out)
    {
        double v = 0.0;
        if (! takeNumber (name, inlineValue, lo, hi, v))
            return false;
        // The test is on the value, not the spelling: 1e3 passes as 1000, 512.5 does not. The
        // range check has already held v between two int bounds, so the cast below cannot
        // overflow.
        if (v != std::floor (v))
            return fail (name + " takes a whole number, not '" + juce::String (v) + "'");
        out = static_cast<int> (v);
        return true;
    }
};
} // namespace

std::optional<Options> parseArguments (const juce::StringArray& args, juce::String& error)
{
    Options o;
    Parser p { args, error };

    for (p.index = 0; p.index < args.size(); ++p.index)
    {
        juce::String name = args[p.index];
        std::optional<juce::String> inlineValue;
        // The split is at the first equals sign, so --set=Mix=50 becomes --set with the value
        // Mix=50.
        if (name.startsWith ("--") && name.containsChar ('='))
        {
            inlineValue = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
        }

        double number = 0.0;
        int whole = 0;
        bool ok = true;

        if (name == "--help" || name == "-h")
            o.help = true;
        else if (name == "--info")
            o.info = true;
        else if (name == "--values")
            ok = p.takeValue (name, inlineValue, o.valuesOf);
        else if (name == "--plugin")
            ok = p.takeValue (name, inlineValue, o.plugin);
        else if (name == "--in")
            ok = p.takeValue (name, inlineValue, o.inputFile);
        else if (name == "--signal")
            ok = p.takeValue (name, inlineValue, o.signal);
        else if (name == "--out")
            ok = p.takeValue (name, inlineValue, o.outputFile);
        else if (name == "--state")
            ok = p.takeValue (name, inlineValue, o.stateFile);
        else if (name == "--save-state")
            ok = p.takeValue (name, inlineValue, o.saveStateFile);
        else if (name == "--set")
        {
            juce::String s;
            ok = p.takeValue (name, inlineValue, s);
            // Only the name has to be there: =5 is refused, while Mix= is kept with an empty
            // value. Settings add up in the order given, whereas repeating a single-valued option
            // keeps its last value.
            if (ok && (! s.containsChar ('=') || s.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty()))
                ok = p.fail ("--set takes NAME=VALUE, not '" + s + "'");
            if (ok)
                o.settings.add (s);
        }
        else if (name == "--bits")
        {
            ok = p.takeInteger (name, inlineValue, 16, 32, whole);
            // The range check alone would let 20 through.
            if (ok && whole != 16 && whole != 24 && whole != 32)
                ok = p.fail ("--bits takes 16, 24 or 32");
            o.bits = whole;
        }
        else if (name == "--seconds")
        {
            // Read into a local because the field is optional, and left unset it means the
            // default. On failure the field still gets a 0, but the whole Options is then
            // discarded.
            ok = p.takeNumber (name, inlineValue, 0.0, 3600.0, number);
            o.seconds = number;
        }
        else if (name == "--rate")
        {
            ok = p.takeNumber (name, inlineValue, 8000.0, 384000.0, number);
            o.sampleRate = number;
        }
        else if (name == "--block")
            ok = p.takeInteger (name, inlineValue, 1, 16384, o.blockSize);
        else if (name == "--channels")
        {
            ok = p.takeInteger (name, inlineValue, 1, 2, whole);
            o.channels = whole;
        }
        else if (name == "--bpm")
            ok = p.takeNumber (name, inlineValue, 1.0, 999.0, o.bpm);
        else if (name == "--tail")
        {
            ok = p.takeNumber (name, inlineValue, 0.0, 600.0, number);
            o.tail = number;
        }
        else if (name == "--settle")
            ok = p.takeNumber (name, inlineValue, 0.0, 600.0, o.settle);
        else
            ok = p.fail ("unknown option '" + args[p.index] + "' (try --help)");

        // Catches a value given to a plain switch, such as --info=1, which no branch above has
        // taken.
        if (ok && inlineValue)
            ok = p.fail (name + " takes no value");
        if (! ok)
            return std::nullopt;
    }

    // Help skips the combination checks, so --help works on its own. A mistake in any argument has
    // already returned from the loop, even next to --help.
    if (o.help)
        return o;
    if (o.inputFile.isNotEmpty() && o.signal.isNotEmpty())
        { p.fail ("give either --in or --signal, not both"); return std::nullopt; }
    if (o.signal.isNotEmpty() && ! isSignalName (o.signal))
        { p.fail ("unknown signal '" + o.signal + "' (one of: " + signalNames().joinIntoString (", ") + ")"); return std::nullopt; }
    // rendering() is true as soon as an input, a signal or an output is named, so this catches a
    // source without an output; the next check catches an output without a source.
    if (o.rendering() && o.outputFile.isEmpty())
        { p.fail ("--out FILE.wav is needed to render"); return std::nullopt; }
    if (o.outputFile.isNotEmpty() && o.inputFile.isEmpty() && o.signal.isEmpty())
        { p.fail ("nothing to render: give --in FILE or --signal NAME"); return std::nullopt; }
    // Options such as --state, --save-state or --set do not count as work by themselves.
    if (! o.rendering() && ! o.info && o.valuesOf.isEmpty())
        { p.fail ("nothing to do: give --info, --values NAME, or --out with --in or --signal (try --help)"); return std::nullopt; }
    return o;
}

juce::String usageText()
{
    // The signal names come from the same list the error message above prints, so the help follows
    // it when a signal is added.
    return "usage: calvetra-render [--plugin PATH_OR_URI] [--info] [--values NAME]\n"
           "                       (--in FILE | --signal " + signalNames().joinIntoString ("|") + ") --out FILE.wav\n"
           "                       [--bits 32|24|16] [--seconds S] [--rate HZ] [--block N] [--channels 1|2]\n"
           "                       [--bpm BPM] [--tail S] [--settle S] [--set NAME=VALUE]...\n"
           "                       [--state FILE] [--save-state FILE]\n"
           "\n"
           "Loads a VST3 (by bundle path) or an installed LV2 (by URI) as a host does and renders\n"
           "audio through it. Default plug-in: ~/.vst3/QV-Calvetra.vst3, else the one in the build tree.\n"
           "  --info          name, version, category, vendor, format and every parameter's text\n"
           "  --values N      every text the stepped parameter named N takes, one a line, in order\n"
           "  --out FILE      the WAV; a file is replaced once the WAV is whole, a FIFO, a device or\n"
           "                  /dev/stdout is written as it is (the figures then go to stderr)\n"
           "  --state FILE    restored before --set: " + stateFormsText() + "\n"
           "  --save-state F  the host's state after rendering, for a later --state\n"
           "  --set N=V       parameter named N (any case) to V, read as the plug-in reads typed text\n"
           "  --tail S        seconds rendered after the source (default: the plug-in's tail;\n"
           "                  an LV2 reports none, so give it for LV2 renders)\n"
           "  --settle S      message-loop time before rendering for background loading (default 3)\n";
}
} // namespace render
