#pragma once
#include <array>
#include <juce_core/juce_core.h>
