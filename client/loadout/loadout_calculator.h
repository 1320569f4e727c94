#pragma once
// Entry point of the loadout engine: a loadout record evaluated against a catalogue into its
// figures. Pure computation that keeps no state, so any number of threads may evaluate at once.
// An error inside the evaluation reaches the caller, who treats the evaluation as failed.
#include "loadout/entity_catalog.h"
#include "loadout/loadout_record.h"
#include "loadout/loadout_stats.h"

namespace quillane::loadout {

class LoadoutCalculator {
public:
    // The first one in a process runs the formula bootstrap (formula_bootstrap.h).
    LoadoutCalculator();

    LoadoutStats evaluate(const LoadoutRecord& loadout, const EntityCatalog& catalog) const;
};

}  // namespace quillane::loadout
