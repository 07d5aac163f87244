/*
 * Builds and tears down the processor and answers the host's fixed questions about its name, tail,
 * MIDI, programs and channel layouts. Construction ties DUAL's line supply to the service thread
 * that serves it, and destruction hands the engine's lines to a worker.
 */
#include "processor/CalvetraProcessor.h"

CalvetraProcessor::CalvetraProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "CALVETRA", createLayout (*this))
{
    // The lambda captures nothing, so lineService travels as the untyped argument; as a member it
    // is already built when this body runs.
    engine.machine<cv::Dual>().supply->setWaker ([] (void* service) noexcept { static_cast<cv::workers::Service*> (service)->nudge(); },
                                                &lineService);
}

CalvetraProcessor::~CalvetraProcessor()
{
    // Cleared before any member goes; the flag is shared, so a holder of the pointer can still
    // read false after this object is gone.
    alive->store (false);
    // Returning the lines' pages to the system takes a few milliseconds (more at
    // higher rates): a worker does it, not the host's thread.
    cv::workers::discard ([lines = engine.releaseLines()]() mutable { lines.clear(); });
}

const juce::String CalvetraProcessor::getName() const { return "QV-Calvetra"; }

void CalvetraProcessor::releaseResources() {}

double CalvetraProcessor::getTailLengthSeconds() const { return 12.0; }
bool CalvetraProcessor::acceptsMidi() const { return false; }
bool CalvetraProcessor::producesMidi() const { return false; }
bool CalvetraProcessor::isMidiEffect() const { return false; }

// createEditor() is defined beside the editor, which sits above the processor.
bool CalvetraProcessor::hasEditor() const { return true; }

int CalvetraProcessor::getNumPrograms() { return 1; }
int CalvetraProcessor::getCurrentProgram() { return 0; }
void CalvetraProcessor::setCurrentProgram (int) {}
const juce::String CalvetraProcessor::getProgramName (int) { return {}; }
void CalvetraProcessor::changeProgramName (int, const juce::String&) {}

bool CalvetraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    // Input and output are judged separately, so mono in with stereo out passes, while a disabled
    // main bus, being an empty set, is refused.
    return monoOrStereo (layouts.getMainOutputChannelSet()) && monoOrStereo (layouts.getMainInputChannelSet());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CalvetraProcessor();
}
