// calvetra-render: a console host that loads a plug-in the way a DAW does and
// renders a file or a built-in test signal through it.
#include "Arguments.h"
#include "AudioFiles.h"
#include "PluginLoading.h"
#include "Rendering.h"
#include "Report.h"
#include "Signals.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int exitFailure = 1; // the plug-in, a file or a parameter let us down
constexpr int exitUsage = 2;   // the command line is wrong

int fail (int code, const juce::String& message)
{
    std::cerr << "calvetra-render: " << message << std::endl;
    return code;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (1024).trim().equalsIgnoreCase (name.trim()))
            return p;
    return nullptr;
}

// Each NAME=VALUE as if VALUE were typed into the host's field for NAME.
bool applySettings (juce::AudioPluginInstance& plugin, const juce::StringArray& settings, juce::String& error)
{
    for (const auto& s : settings)
    {
        const auto name = s.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = s.fromFirstOccurrenceOf ("=", false, false).trim();
        auto* p = findParameter (plugin, name);
        if (p == nullptr)
        {
            error = "no parameter named '" + name + "' (--info lists them)";
            return false;
        }
        // The plug-in answers text it does not take with the current value (a host's
        // field then changes nothing). A text it takes gives one answer whatever the
        // current value is, so two different current values tell the cases apart.
        p->setValueNotifyingHost (0.0f);
        const float fromLow = p->getValueForText (value);
        p->setValueNotifyingHost (1.0f);
        const float normalised = p->getValueForText (value);
        if (! std::isfinite (normalised) || (fromLow == 0.0f && normalised == 1.0f))
        {
            error = "parameter '" + name + "' does not take '" + value + "'";
            return false;
        }
        p->beginChangeGesture();
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
        p->endChangeGesture();
    }
    return true;
}

int run (const render::Options& o)
{
    // Cheap checks first, so a typo fails before the plug-in loads or a long render runs.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::String error;
    for (const auto& path : { o.outputFile, o.saveStateFile })
        if (path.isNotEmpty())
            if (const auto why = render::whyNotWritable (cwd.getChildFile (path)); why.isNotEmpty())
                return fail (exitFailure, "cannot write " + cwd.getChildFile (path).getFullPathName() + ": " + why);

    juce::MemoryBlock state;
    bool soundFile = false;
    if (o.stateFile.isNotEmpty())
    {
        const auto f = cwd.getChildFile (o.stateFile);
        if (! f.existsAsFile() || ! f.loadFileAsData (state) || state.isEmpty())
            return fail (exitFailure, "cannot read state file " + f.getFullPathName());
        // A sound file (.qvsuono) carries the plug-in's own state block, base-64
        // encoded; a VST3 host hands such a block to the plug-in's component.
        if (auto sound = juce::parseXMLIfTagMatches (f, "QVSUONO"))
        {
            juce::MemoryBlock block;
            if (! block.fromBase64Encoding (sound->getAllSubText().trim()) || block.isEmpty())
                return fail (exitFailure, "not a sound file " + f.getFullPathName());
            juce::XmlElement hostState ("VST3PluginState");
            hostState.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (hostState, state);
            soundFile = true;
        }
    }

    std::optional<render::LoadedAudio> input;
    if (o.inputFile.isNotEmpty())
    {
        input = render::readAudioFile (cwd.getChildFile (o.inputFile), o.channels, o.seconds, o.sampleRate, error);
        if (! input)
            return fail (exitFailure, error);
    }
    const double rate = input ? input->sampleRate : o.sampleRate.value_or (48000.0);
    const int channels = input ? input->audio.getNumChannels() : o.channels.value_or (2);

    render::PluginLoader loader;
    const auto pluginName = o.plugin.isNotEmpty() ? o.plugin : render::PluginLoader::defaultPlugin();
    auto plugin = loader.load (pluginName, rate, o.blockSize, error);
    if (plugin == nullptr)
        return fail (exitFailure, error);

    if (! render::setChannelLayout (*plugin, channels))
        return fail (exitFailure, "the plug-in does not accept " + juce::String (channels == 1 ? "mono" : "stereo") + " in and out");
    if (soundFile && plugin->getPluginDescription().pluginFormatName != "VST3")
        return fail (exitFailure, "sound files are applied to the VST3 only");
    if (! state.isEmpty())
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    if (! applySettings (*plugin, o.settings, error))
        return fail (exitFailure, error);

    if (o.info)
        render::printInfo (std::cout, *plugin);
    if (o.valuesOf.isNotEmpty())
    {
        auto* p = findParameter (*plugin, o.valuesOf);
        if (p == nullptr)
            return fail (exitFailure, "no parameter named '" + o.valuesOf.trim() + "' (--info lists them)");
        if (! p->isDiscrete() || p->getNumSteps() < 2 || p->getNumSteps() > 1024)
            return fail (exitFailure, "parameter '" + o.valuesOf.trim() + "' has no list of values");
        // As a host lists a stepped parameter: the text at each step (JUCE's VST3
        // hosting keeps no list of its own).
        const int last = p->getNumSteps() - 1;
        for (int step = 0; step <= last; ++step)
            std::cout << p->getText (last > 0 ? static_cast<float> (step) / static_cast<float> (last) : 0.0f, 1024) << '\n';
    }
    if (! o.rendering())
        return 0;

    // Background work of the plug-in (timers, loaders) runs on this message loop.
    if (o.settle > 0.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (o.settle * 1000.0));

    juce::AudioBuffer<float> source;
    if (input)
        source = std::move (input->audio);
    else
    {
        const double seconds = o.seconds.value_or (render::defaultSignalSeconds (o.signal));
        source.setSize (channels, static_cast<int> (std::llround (seconds * rate)));
        render::makeSignal (o.signal, rate, o.bpm, source);
    }

    // The tail a host would let ring out: asked once the plug-in knows the sample rate.
    plugin->prepareToPlay (rate, o.blockSize);
    double tail = o.tail.value_or (plugin->getTailLengthSeconds());
    plugin->releaseResources();
    if (! std::isfinite (tail) || tail < 0.0)
        tail = 0.0;
    tail = std::min (tail, 600.0);

    render::RenderJob job;
    job.source = &source;
    job.sampleRate = rate;
    job.blockSize = o.blockSize;
    job.bpm = o.bpm;
    job.tailSamples = static_cast<int> (std::llround (tail * rate));

    const double totalSeconds = source.getNumSamples() / rate + tail;
    render::ProgressBar bar (totalSeconds);
    job.progress = [&bar] (double f) { bar.update (f); };
    auto result = render::renderThrough (*plugin, job);
    bar.finish();

    const auto out = cwd.getChildFile (o.outputFile);
    if (! render::writeWav (out, result.audio, rate, o.bits, error))
        return fail (exitFailure, error);

    if (o.saveStateFile.isNotEmpty())
    {
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        const auto f = cwd.getChildFile (o.saveStateFile);
        if (! f.replaceWithData (saved.getData(), saved.getSize()))
            return fail (exitFailure, "cannot write state file " + f.getFullPathName());
    }

    std::cout << "wrote " << out.getFullPathName() << " (" << result.audio.getNumChannels() << " ch, "
              << juce::String (rate, 0) << " Hz, " << (o.bits == 32 ? juce::String ("32-bit float") : juce::String (o.bits) + "-bit")
              << ", " << juce::String (result.audio.getNumSamples() / rate, 3) << " s)\n";
    render::printLevels (std::cout, result.audio, rate, result.processSeconds, result.nonFiniteSamples);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    const auto options = render::parseArguments (args, error);
    if (! options)
        return fail (exitUsage, error);
    if (options->help)
    {
        std::cout << render::usageText();
        return 0;
    }

    int code = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        code = run (*options);
        juce::DeletedAtShutdown::deleteAll();
    }
    return code;
}
