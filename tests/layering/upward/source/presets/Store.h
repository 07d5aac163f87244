#pragma once
#include "../editor/Dialog.h"
