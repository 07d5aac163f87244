// calvetra-render: a console host that loads a plug-in the way a DAW does and
// renders a file or a built-in test signal through it.
#include "Arguments.h"
#include "AudioFiles.h"
#include "OutputFiles.h"
#include "PluginLoading.h"
#include "Rendering.h"
#include "Report.h"
#include "Signals.h"
#include "StateFiles.h"
#include "../NoStrayDisplay.h"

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

// The text at each step of a stepped parameter of at most mostSteps steps, or
// none for any other.
juce::StringArray stepTexts (juce::AudioProcessorParameter& p, int mostSteps)
{
    const int steps = p.getNumSteps();
    juce::StringArray texts;
    if ((p.isDiscrete() || p.isBoolean()) && steps >= 2 && steps <= mostSteps)
        for (int i = 0; i < steps; ++i)
            texts.add (p.getText (static_cast<float> (i) / static_cast<float> (steps - 1), 1024));
    return texts;
}

// Each NAME=VALUE as if VALUE were typed into the host's field for NAME; a text
// the plug-in does not take is refused, with the texts of a choice or a switch.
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
            // A choice or a switch: the texts it does take.
            if (const auto texts = stepTexts (*p, 64); ! texts.isEmpty())
                error << "; it takes " << texts.joinIntoString (", ");
            return false;
        }
        p->beginChangeGesture();
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
        p->endChangeGesture();
    }
    return true;
}

// JUCE's LV2 hosting learns restored values from the running plug-in only: one
// block of silence before they are read or set.
void runSilentBlock (juce::AudioPluginInstance& plugin, double rate, int blockSize)
{
    plugin.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    plugin.releaseResources();
}

int run (const render::Options& o)
{
    // Cheap checks first, so a typo fails before the plug-in loads or a long render runs.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::String error;
    bool reportToStderr = false; // the audio itself goes to stdout
    for (const auto& path : { o.outputFile, o.saveStateFile })
        if (path.isNotEmpty())
        {
            juce::String why;
            const auto target = render::outputTarget (cwd.getChildFile (path), why);
            if (! target)
                return fail (exitFailure, "cannot write " + cwd.getChildFile (path).getFullPathName() + ": " + why);
            reportToStderr = reportToStderr || target->descriptor == 1;
        }
    auto& report = reportToStderr ? std::cerr : std::cout;

    std::optional<render::StateFile> state;
    if (o.stateFile.isNotEmpty())
    {
        state = render::readStateFile (cwd.getChildFile (o.stateFile), error);
        if (! state)
            return fail (exitFailure, error);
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
    if (state)
    {
        const auto bytes = render::hostStateFor (*plugin, *state, error);
        if (! bytes)
            return fail (exitFailure, error);
        plugin->setStateInformation (bytes->getData(), static_cast<int> (bytes->getSize()));
        if (plugin->getPluginDescription().pluginFormatName == "LV2")
            runSilentBlock (*plugin, rate, o.blockSize);
    }
    if (! applySettings (*plugin, o.settings, error))
        return fail (exitFailure, error);

    if (o.info)
        render::printInfo (report, *plugin);
    if (o.valuesOf.isNotEmpty())
    {
        auto* p = findParameter (*plugin, o.valuesOf);
        if (p == nullptr)
            return fail (exitFailure, "no parameter named '" + o.valuesOf.trim() + "' (--info lists them)");
        // As a host lists a stepped parameter: the text at each step (JUCE's VST3
        // hosting keeps no list of its own).
        const auto texts = stepTexts (*p, 1024);
        if (texts.isEmpty())
            return fail (exitFailure, "parameter '" + o.valuesOf.trim() + "' has no list of values");
        for (const auto& text : texts)
            report << text << '\n';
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
        const auto written = render::writeOutput (cwd.getChildFile (o.saveStateFile), [&] (std::unique_ptr<juce::OutputStream> stream, juce::String& why) {
            if (stream->write (saved.getData(), saved.getSize()))
                return true;
            why = "write failed (disk full?)";
            return false;
        }, error);
        if (! written)
            return fail (exitFailure, error);
    }

    report << "wrote " << out.getFullPathName() << " (" << result.audio.getNumChannels() << " ch, "
              << juce::String (rate, 0) << " Hz, " << (o.bits == 32 ? juce::String ("32-bit float") : juce::String (o.bits) + "-bit")
              << ", " << juce::String (result.audio.getNumSamples() / rate, 3) << " s)\n";
    render::printLevels (report, result.audio, rate, result.processSeconds, result.nonFiniteSamples);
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
        toolcli::keepOffStrayDisplays();
        juce::ScopedJuceInitialiser_GUI juce;
        code = run (*options);
        juce::DeletedAtShutdown::deleteAll();
    }
    return code;
}
