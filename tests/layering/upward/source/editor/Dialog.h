#pragma once
#include "presets/Store.h"
#include <juce_gui_basics/juce_gui_basics.h>
