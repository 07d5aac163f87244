// calvetra-snapshot: paints the editor in a few states into PNG files, for the
// demo folder. No display needed: the editor paints into an image.
#include "editor/CalvetraEditor.h"
#include "processor/CalvetraProcessor.h"

#include "ToolCommandLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <functional>

namespace
{
// Takes the value in the parameter's own units and maps it to the 0..1 range that
// setValueNotifyingHost expects. An id that does not name a ranged parameter changes nothing.
void setParameter (CalvetraProcessor& p, const char* id, float plainValue)
{
    if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.parameters().getParameter (id)))
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// Runs the message loop long enough for the processor's timer to load its
// impulse response and for the editor's refresh timer to pick up every change.
void settle (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Builds a fresh processor for each picture, so one shot's settings never reach the next. The
// set-up runs before the first wait, which lets the processor's timer act on it, and the second
// wait gives the new editor time to catch up before it is painted. Returns false when the file
// cannot be opened or the PNG cannot be written.
bool writeSnapshot (const juce::File& file, const std::function<void (CalvetraProcessor&)>& setUp)
{
    CalvetraProcessor processor;
    setUp (processor);
    settle (1500);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    settle (200);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // A juce::FileOutputStream on an existing file starts at its end, so an older picture must go
    // first or the new PNG would land behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool ok = out.openedOk() && png.writeImageToStream (image, out);
    // The editor refers to the processor, so it has to be destroyed first. The image already holds
    // the pixels.
    editor.reset();
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    // A filled result is the exit code, returned before JUCE starts or a folder is made.
    if (const auto answered = toolcli::answer (argc, argv, { "calvetra-snapshot",
            "usage: calvetra-snapshot [FOLDER]\n"
            "Paints the editor in a few states into PNG files in FOLDER (created when missing;\n"
            "default: the current folder).\n", {}, {}, 1 }))
        return *answered;

    juce::ScopedJuceInitialiser_GUI juce;
    // getChildFile takes an absolute path as it is, so FOLDER may be relative or absolute.
    const juce::File folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                       : juce::File::getCurrentWorkingDirectory();
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "calvetra-snapshot: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    struct Shot
    {
        const char* file;
        std::function<void (CalvetraProcessor&)> setUp;
    };
    const Shot shots[] = {
        { "editor.png", [] (CalvetraProcessor&) {} },
        { "editor-send.png", [] (CalvetraProcessor& p) { setParameter (p, "wet100", 1.0f); } },
        { "editor-ice.png", [] (CalvetraProcessor& p)
          {
              setParameter (p, "mode", 4.0f);
              setParameter (p, "sync", 0.0f);
              setParameter (p, "irmix", 0.4f);
              p.currentSoundName() = "Cristalli";
          } },
    };

    // A failed picture does not stop the others; one failure is enough for exit code 1.
    int failures = 0;
    for (const auto& shot : shots)
    {
        const auto file = folder.getChildFile (shot.file);
        if (writeSnapshot (file, shot.setUp))
            std::printf ("demo: %s\n", file.getFullPathName().toRawUTF8());
        else
        {
            std::fprintf (stderr, "calvetra-snapshot: cannot write %s\n", file.getFullPathName().toRawUTF8());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
