/*
 * Turns what the user typed into a running plug-in instance. load() first settles whether the text
 * is an LV2 URI or a VST3 path, asks the matching format to describe what it finds there, then has
 * the format manager create the first description. The formats registered in the constructor are
 * looked up again by name, so the two have to agree.
 */
#include "PluginLoading.h"

namespace render
{
namespace
{
bool looksLikeUri (const juce::String& s)
{
    return s.contains ("://") || s.startsWith ("urn:");
}

// Returns null when no registered format has that exact name; load() then finds no descriptions
// and reports that.
juce::AudioPluginFormat* formatNamed (juce::AudioPluginFormatManager& formats, const juce::String& name)
{
    for (auto* f : formats.getFormats())
        if (f->getName() == name)
            return f;
    return nullptr;
}
} // namespace

PluginLoader::PluginLoader()
{
    // The manager takes ownership of the formats added to it.
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

juce::String PluginLoader::defaultPlugin()
{
    // A VST3 bundle is a folder, hence isDirectory() and not existsAsFile().
    const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/QV-Calvetra.vst3");
    if (installed.isDirectory())
        return installed.getFullPathName();
    return CALVETRA_BUILT_VST3;
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::load (const juce::String& pathOrUri, double sampleRate,
                                                               int blockSize, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::AudioPluginFormat* format = nullptr;
    juce::String what;

    // An absolute path passes through getChildFile() unchanged. Something that exists on disk wins
    // over the URI reading, even if its name looks like a URI.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (pathOrUri);
    if (looksLikeUri (pathOrUri) && ! file.exists())
    {
        format = formatNamed (formats, "LV2");
        what = "LV2 plug-in <" + pathOrUri + ">";
        if (format != nullptr)
            format->findAllTypesForFile (found, pathOrUri);
        if (found.isEmpty())
        {
            error = "no installed " + what + " (LV2 plug-ins are looked for in ~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2)";
            return nullptr;
        }
    }
    else
    {
        what = "plug-in " + file.getFullPathName();
        if (! file.exists())
        {
            error = what + " not found";
            return nullptr;
        }
        // Caught before the VST3 scan, which would only say that the bundle is not a VST3.
        if (file.hasFileExtension ("lv2"))
        {
            error = what + " is an LV2 bundle: install it in ~/.lv2 and give its URI";
            return nullptr;
        }
        format = formatNamed (formats, "VST3");
        if (format != nullptr && format->fileMightContainThisPluginType (file.getFullPathName()))
            format->findAllTypesForFile (found, file.getFullPathName());
        if (found.isEmpty())
        {
            error = what + " is not a loadable VST3 bundle";
            return nullptr;
        }
    }

    // A bundle may hold several classes: the first audio effect is the one a host would list.
    const juce::PluginDescription description = *found.getFirst();
    // The reason may span several lines; each line break character becomes a space below, so error
    // stays on one line.
    juce::String reason;
    auto instance = formats.createPluginInstance (description, sampleRate, blockSize, reason);
    if (instance == nullptr)
    {
        error = "could not load " + what + (reason.isNotEmpty() ? ": " + reason.replaceCharacters ("\r\n", "  ") : juce::String());
        return nullptr;
    }
    return instance;
}
} // namespace render
