/*
 * Builds loot items for the hunt tests: one helper fills in name, quantity and value, and the
 * others take an item by value, set one flag and hand it back, so calls can be nested around the
 * first.
 */
#pragma once
// Short forms of loot items for the hunt tests.
#include <string>

#include "hunt/mob_encounter.h"

namespace quillane::testing {

inline EncounterLootItem loot(std::string name, std::int64_t quantity, double value) {
    EncounterLootItem item;
    item.item_name = std::move(name);
    item.quantity = quantity;
    item.value_ped = value;
    return item;
}

inline EncounterLootItem blacklisted(EncounterLootItem item) {
    item.is_blacklisted = true;
    return item;
}

inline EncounterLootItem refining(EncounterLootItem item) {
    item.is_refining_output = true;
    return item;
}

inline EncounterLootItem shrapnel_refund(EncounterLootItem item) {
    item.is_enhancer_shrapnel = true;
    return item;
}

}  // namespace quillane::testing
