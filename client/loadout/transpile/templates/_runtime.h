#pragma once
// The runtime the formula modules are written against: the formula value with the web site's
// value rules, and its mathematical, text and collection operations.
#include <cmath>

#include "loadout/value.h"
#include "loadout/value_functions.h"
#include "loadout/script_runtime.h"
#include "loadout/value_storage.h"
