// calvetra-echoplot: a picture of each machine's echoes. A click goes through
// the plug-in's audio path in-process (SEND, every other knob at its default)
// and the first seconds of the two output channels are drawn, level in dB
// against time, one PNG per machine.
#include "processor/CalvetraProcessor.h"
#include "shared/MachineNames.h"
#include "ToolCommandLine.h"
#include "NoStrayDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kSeconds = 3.0;  // drawn length
constexpr double kClickAt = 0.1;  // s: after the input gate and output ramps have opened
// Used both as the level given to silence and as the bottom edge of the plot, so a silent stretch
// draws a flat line along the lower border.
constexpr float kFloorDb = -72.0f;

// Takes the value in the parameter's own units and normalises it to the 0..1 range that
// setValueNotifyingHost expects. The id has to be one the processor registers, because the lookup
// gives null for an unknown one.
void setPlain (CalvetraProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// Builds a new processor for each call, so no repeats or settings carry over from the machine
// rendered before. The returned buffer starts out as the input, silence with one click, and is
// overwritten block by block with the output.
juce::AudioBuffer<float> renderClick (int machine)
{
    CalvetraProcessor processor;
    setPlain (processor, "mode", static_cast<float> (machine));
    setPlain (processor, "wet100", 1.0f);
    processor.prepareToPlay (kRate, kBlock);

    const int total = static_cast<int> (kSeconds * kRate);
    juce::AudioBuffer<float> out (2, total);
    out.clear();
    // Full-scale click at sample 4800 (0.1 s at 48 kHz), the same in both channels, so a
    // difference between the two traces comes from the processing.
    out.setSample (0, static_cast<int> (kClickAt * kRate), 1.0f);
    out.setSample (1, static_cast<int> (kClickAt * kRate), 1.0f);

    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += kBlock)
    {
        // 144000 samples are not a whole number of blocks: after 281 full ones the last holds 128.
        const int n = std::min (kBlock, total - start);
        // Refers to out's own memory at this offset instead of copying, so processBlock replaces
        // the input in place.
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
        processor.processBlock (block, midi);
    }
    return out;
}

// Limited only from below: a sample above 1.0 gives a positive level, which plot() draws above the
// 0 dB line.
float toDb (float v)
{
    return juce::jmax (kFloorDb, juce::Decibels::gainToDecibels (std::abs (v), kFloorDb));
}

juce::Image plot (const juce::AudioBuffer<float>& audio, const juce::String& title)
{
    const int w = 1200, h = 420, left = 60, right = 20, top = 40, bottom = 40;
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff10161c));

    const juce::Rectangle<float> area ((float) left, (float) top, (float) (w - left - right), (float) (h - top - bottom));
    g.setFont (14.0f);
    g.setColour (juce::Colour (0xff2a3640));
    for (float db = 0.0f; db >= kFloorDb; db -= 12.0f)
    {
        // Both values are zero or negative, so the ratio runs from 0 at the top to 1 at the floor:
        // -36 dB gives 0.5, which is y = 40 + 340 * 0.5 = 210.
        const float y = area.getY() + area.getHeight() * (db / kFloorDb);
        g.drawHorizontalLine ((int) y, area.getX(), area.getRight());
        g.setColour (juce::Colour (0xff8899aa));
        g.drawText (juce::String ((int) db) + " dB", 0, (int) y - 8, left - 6, 16, juce::Justification::centredRight);
        g.setColour (juce::Colour (0xff2a3640));
    }
    // Time is shown from the click: grid every 250 ms, labels every 500 ms.
    const int clickMs = (int) (kClickAt * 1000);
    for (int ms = 0; ms + clickMs <= (int) (kSeconds * 1000); ms += 250)
    {
        // Labels count from the click but positions count from the start of the buffer, so "0 ms"
        // sits 100 ms in, at x = 60 + 1120 * 0.1 / 3, about 97.
        const float x = area.getX() + area.getWidth() * (float) ((ms + clickMs) / (kSeconds * 1000.0));
        g.drawVerticalLine ((int) x, area.getY(), area.getBottom());
        if (ms % 500 == 0)
        {
            g.setColour (juce::Colour (0xff8899aa));
            g.drawText (juce::String (ms) + " ms", (int) x - 40, h - bottom + 4, 80, 16, juce::Justification::centred);
            g.setColour (juce::Colour (0xff2a3640));
        }
    }

    // Peak level per pixel column, left in amber, right in blue.
    const juce::Colour colours[] = { juce::Colour (0xffffa726), juce::Colour (0xff4fc3f7) };
    const int n = audio.getNumSamples();
    const int columns = (int) area.getWidth();
    // Right goes first so that left lies on top where the traces coincide.
    for (int c = 1; c >= 0; --c)
    {
        juce::Path path;
        for (int x = 0; x < columns; ++x)
        {
            // Each column ends where the next begins, so no sample is skipped or counted twice:
            // with 144000 samples over 1120 columns, the first covers 0..127 and the second
            // 128..256.
            const int a = (int) ((int64_t) x * n / columns), b = (int) ((int64_t) (x + 1) * n / columns);
            float peak = 0.0f;
            for (int i = a; i < b; ++i)
                peak = juce::jmax (peak, std::abs (audio.getSample (c, i)));
            const float y = area.getY() + area.getHeight() * (toDb (peak) / kFloorDb);
            if (x == 0)
                path.startNewSubPath (area.getX(), y);
            else
                path.lineTo (area.getX() + (float) x, y);
        }
        g.setColour (colours[c].withAlpha (0.9f));
        g.strokePath (path, juce::PathStrokeType (1.2f));
    }

    g.setColour (juce::Colours::white);
    g.setFont (18.0f);
    g.drawText (title, left, 8, w - left - right, 24, juce::Justification::centredLeft);
    g.setFont (14.0f);
    g.setColour (colours[0]);
    g.drawText ("L", w - right - 60, 10, 20, 20, juce::Justification::centred);
    g.setColour (colours[1]);
    g.drawText ("R", w - right - 36, 10, 20, 20, juce::Justification::centred);
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (const auto answered = toolcli::answer (argc, argv, { "calvetra-echoplot",
            "usage: calvetra-echoplot [FOLDER]\n"
            "Plots a click through each machine's repeats into echoes-MACHINE.png in FOLDER\n"
            "(created when missing; default: the current folder).\n", {}, {}, 1 }))
        return *answered;

    toolcli::keepOffStrayDisplays();
    juce::ScopedJuceInitialiser_GUI juce;
    // getChildFile also accepts an absolute path and then ignores the current directory.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : ".");
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "calvetra-echoplot: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    int failures = 0;
    for (int m = 0; m < cv::numMachines; ++m)
    {
        const juce::String name (cv::modeName (m));
        const auto file = folder.getChildFile ("echoes-" + name + ".png");
        const auto image = plot (renderClick (m), name + " - a click through the repeats (SEND, default knobs, 1/4 at 120 BPM)");
        // FileOutputStream appends to an existing file, so an old picture has to go first or the
        // new PNG data would land behind it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (out.openedOk() && png.writeImageToStream (image, out))
            std::printf ("demo: %s\n", file.getFullPathName().toRawUTF8());
        else
        {
            // A failed write is counted and the loop goes on, so the other machines still get
            // their pictures and the exit code reports the failure at the end.
            std::fprintf (stderr, "calvetra-echoplot: cannot write %s\n", file.getFullPathName().toRawUTF8());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
