#pragma once

#include "engine/Engine.h"
#include "engine/WetOutput.h"
#include "ir/Convolver.h"
#include "processor/IrLoader.h"
#include "shared/WorkerPool.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

// The plug-in's audio processor: one per instance the host creates. It owns the
// parameter tree, the delay engine and its work buffers, the convolution of the
// repeats and the background loading of impulse responses.
class CalvetraProcessor : public juce::AudioProcessor
{
public:
    CalvetraProcessor();
    ~CalvetraProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // The host's bypass (the VST3 wrapper's own parameter): the output ramps from
    // the effect to the input as it came, then the lines are cleared while the
    // dry input passes, so that no repeat from before the bypass comes back.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    // Made beside the editor (source/editor): the processor's own code never includes it.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The tree a state block would restore, or an invalid tree when the block is
    // not one this processor accepts (a restore of it changes nothing). Any thread.
    static juce::ValueTree decodeState (const void* data, int sizeInBytes);
    // Root property of a factory sound's block: the sound's name. A restore that
    // carries it shows that name on the panel (as SUONI does), so a host's preset
    // menu loads exactly what SUONI loads; it is not kept in the tree, so saves
    // never write it.
    static constexpr const char* soundNameProperty = "suono";

    void updateTrackProperties (const TrackProperties& properties) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The eighteen parameters, in host order. Their readers of typed text ask the
    // owner for SYNC and the host tempo when a user types a TIME.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (const CalvetraProcessor& owner);

    // Delay time in milliseconds from TIME, SYNC and the host tempo. Any thread.
    float currentDelayMs() const;
    // Short delay-time text for the display: "1/4", "364 ms", "1.50 s". Any thread.
    juce::String timeText() const;

    // The parameter tree: the editor attaches its controls to it and every part
    // reads parameters by ID through it. Its values are atomics (any thread); its
    // state and listeners belong to the message thread.
    juce::AudioProcessorValueTreeState& parameters() noexcept { return apvts; }
    const juce::AudioProcessorValueTreeState& parameters() const noexcept { return apvts; }

    // The last usable tempo the host's play head reported, in BPM; 120 until one
    // arrives. Any thread.
    double hostTempo() const noexcept { return hostBpm.load(); }

    // The INSERT/SEND choice is settled by a restored state or by the user's INSERT
    // or SEND button; once it is, the track name no longer switches to SEND. Any thread.
    bool isSendModeLocked() const noexcept { return sendModeLocked.load(); }
    void lockSendMode() noexcept { sendModeLocked.store (true); }

    // The name of the sound this instance last saved or recalled, "" for none. It
    // lives and dies with the instance and is not part of its state. Message thread.
    juce::String& currentSoundName() noexcept { return soundName; }
    // Whether that sound is one of the factory bank (which has no file to
    // overwrite or delete) rather than one of the user's. Message thread.
    bool& currentSoundIsFactory() noexcept { return soundIsFactory; }

private:
    // The factory sound named by a restored block becomes the current sound, on
    // the message thread (a host may restore on another).
    void showFactorySound (const juce::String& name);

public:

private:
    // Members in construction order; destruction runs in reverse, so the pool's
    // loading job ends before the strings and the convolution it uses go.
    std::atomic<bool> sendModeLocked { false };
    std::atomic<bool> trackNameSeen { false };
    std::shared_ptr<std::atomic<bool>> alive { std::make_shared<std::atomic<bool>> (true) };
    juce::String soundName;
    bool soundIsFactory = false;
    juce::AudioProcessorValueTreeState apvts;
    cv::Engine engine;
    // DUAL's own lines exist only while it runs: the audio thread asks, the
    // process's service thread makes and frees them.
    cv::workers::Service lineService { [this] { engine.machine<cv::Dual>().supply->serve(); } };

public:
    // The convolution of the repeats and the background loading of responses into
    // it: the editor's IR menu, the state code and the audio thread use the loader.
    cv::Convolver convolution;
    // After the convolution it loads into, so it goes first.
    IrLoader irLoader { convolution };

private:
    std::atomic<double> hostBpm { 120.0 };
    double currentSampleRate = 48000.0;
    int maxBlockSize = 512;

    // Engine working state: sized in prepareToPlay, used only by the audio thread.
    juce::AudioBuffer<float> wetBuffer;
    juce::AudioBuffer<float> irBuffer;
    juce::AudioBuffer<float> inBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> irMixGain;
    juce::dsp::StateVariableTPTFilter<float> lowCut;
    juce::dsp::StateVariableTPTFilter<float> highCut;
    cv::Env outLim;

    // Transitions of the audio path, each through its own ramp (audio thread):
    // a cut filter fading in from OFF and out to OFF (cutBuffer holds the repeats
    // without it meanwhile), the wet output fading out and in around a restored
    // state, and the host's bypass (bypassBuffer holds the input as it came).
    cv::SoftRamp lowCutBlend, highCutBlend, stateFade, bypassRamp;
    juce::AudioBuffer<float> cutBuffer;
    juce::AudioBuffer<float> bypassBuffer;
    // Restores begun and ended by setStateInformation (any thread); the audio
    // thread applies the state once the wet output has faded out and they agree.
    std::atomic<std::uint32_t> restoresBegun { 0 }, restoresEnded { 0 };
    std::uint32_t restoresTaken = 0;
    // Whether the lines were cleared since the bypass last reached the dry input.
    bool clearedWhileBypassed = true;

    // What a span of the audio path takes from the parameters.
    struct PathSettings
    {
        cv::EngineParams engine;
        cv::MixTargets mix { 1.0f, 0.0f };
        float irMix = 0.0f;
        float lowHz = 20.0f, highHz = 20000.0f;
    };
    PathSettings heard;       // the settings of the last span, held while a restore fades out
    bool heardValid = false;  // false until a span has run since prepareToPlay

    PathSettings readSettings() const noexcept;
    void applySettings (const PathSettings&) noexcept;
    // The effect over the whole host buffer, the bypass ramp included.
    void runEffect (juce::AudioBuffer<float>&);
    // Samples [s0, s0 + length) of the host buffer with the settings applied last.
    void runSpan (juce::AudioBuffer<float>&, int s0, int length, int numIn, int numOut) noexcept;
    // LOW CUT or HIGH CUT on the first n samples of wetBuffer, fading in or out.
    void runCutFilter (juce::dsp::StateVariableTPTFilter<float>&, cv::SoftRamp&, int n) noexcept;

    // Convolution of the repeats: prepared with the audio path, run once per
    // sub-block on wetBuffer before the cut filters. Audio thread.
    void prepareConvolutionStage();
    // Whether the stage has work in the next numSamples (a response is ready and
    // IR MIX is heard or fading); runConvolutionStage takes that answer.
    bool convolutionRuns (int numSamples) const noexcept;
    void runConvolutionStage (int numSamples, bool runs);

    // Stores the play head's tempo in hostBpm when it is a usable one. Audio thread.
    void captureHostTempo();

    // Host order of the parameters.
    enum Param : size_t
    {
        pMode, pTime, pRepeats, pMix, pFilter, pGrit, pSpeed, pDepth, pP1, pP2,
        pOn, pInfinite, pSync, pWet100, pSpread, pLowCut, pHighCut, pIrMix, pCount
    };

    // The eighteen raw parameter values in host order, looked up by ID once, when
    // the processor is built, so neither the audio thread nor the delay-time
    // queries ever search for an ID.
    static std::array<std::atomic<float>*, pCount> lookUpRawParams (juce::AudioProcessorValueTreeState&);
    std::array<std::atomic<float>*, pCount> rawParams = lookUpRawParams (apvts);
    float raw (Param p) const noexcept { return rawParams[p]->load (std::memory_order_relaxed); }

    // In-process tests of exact internals (the engine's lines, the output limiter,
    // the convolution stage on its own) reach them through this.
    friend struct CalvetraProcessorInternals;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalvetraProcessor)
};
