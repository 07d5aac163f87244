#pragma once
#include "shared/Names.h"
#include "editor/CalvetraEditor.h"
#include <ir/Convolver.h>
