#pragma once
#include "editor/Dialog.h"
#include "Local.h"
