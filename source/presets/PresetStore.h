#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The sound store: each sound ("suono") is one small XML file holding the
// processor's state block, in a per-user folder chosen by the product name.
// Everything here runs on the message thread.
namespace qvpresets
{
// Extension of a sound file, with its dot.
inline constexpr const char* fileExtension = ".qvsuono";

// <application data>/Application Support/QV/<product> Suoni. Not created here.
juce::File folderFor (const juce::String& product);

// The file a sound of that (already legal) name lives in: folder child name + ".qvsuono".
juce::File fileFor (const juce::String& product, const juce::String& name);

// The file name (without extension) a sound typed as name is stored under: the
// framework's legal file name, without control characters, blanks at either end
// or leading dots, and at most 200 bytes long. Empty when nothing is left.
juce::String fileNameFor (const juce::String& name);

// Writes or replaces the sound file of name (stored under fileNameFor (name)).
// True when the file was written; on failure an older file of that name stays intact.
bool save (juce::AudioProcessor& processor, const juce::String& product, const juce::String& name);

// Writes the processor's state as a sound file named name to the given file,
// replacing it whole or not at all. True when the file was written.
bool writeSound (juce::AudioProcessor& processor, const juce::String& product, const juce::String& name, const juce::File& file);

// Applies the text of a sound file. True only when it held a state the processor
// accepts and it was applied; otherwise the processor is untouched.
bool applySound (juce::AudioProcessor& processor, const juce::String& text);

// The state block and the "name" attribute of a sound file's text; false when the
// text is not a sound file or its content does not decode.
bool decodeSound (const juce::String& text, juce::MemoryBlock& state, juce::String& name);

// Applies the sound file name + ".qvsuono". True only when the file is a regular
// file (or a link to one) of at most 8 MiB holding a state the processor accepts,
// and it was applied; otherwise the processor is untouched.
bool load (juce::AudioProcessor& processor, const juce::String& product, const juce::String& name);

// Names (file names without extension) of the sounds in the product's folder,
// in natural order (case ignored, digit runs by value); pipes and devices named
// like sounds are left out. A missing folder lists nothing.
juce::StringArray listNames (const juce::String& product);

// Moves the sound file of name to the user's trash, if it exists. True when the
// file is gone from the folder afterwards; false when it was missing or stayed.
bool moveToTrash (const juce::String& product, const juce::String& name);

// Creates the folder if missing and opens it in the system's file browser.
bool openFolder (const juce::String& product);
} // namespace qvpresets
