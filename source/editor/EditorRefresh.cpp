#include "editor/CalvetraEditor.h"

#include "processor/CalvetraProcessor.h"

// Placeholder refresh until the lit states and the display key are computed.
void CalvetraEditor::timerCallback() {}
