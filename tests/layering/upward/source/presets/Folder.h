#pragma once
#include "files/Reader.h"
