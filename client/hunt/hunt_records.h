#pragma once
// The fixed record shapes the hunt engine's tables (hunt_tables.h, markup_tables.h) take in. Their
// reads return row records (RowRecord, core/store/database.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/store/combat_lines.h"

namespace quillane {

// One looted item of an encounter as the hunt engine hands it to the store (its item id is not
// stored).
struct EncounterLootItem {
    std::string item_name;
    std::int64_t quantity = 0;
    double value_ped = 0.0;
    bool is_blacklisted = false;
    bool is_refining_output = false;
    bool is_in_loot_table = true;
    bool is_enhancer_shrapnel = false;
    std::optional<std::int64_t> item_id;  // the data API id; kept in memory by the hunt engine only
};
QUILLANE_JSON_FIELDS(EncounterLootItem, item_name, quantity, value_ped, is_blacklisted, is_refining_output,
                     is_in_loot_table, is_enhancer_shrapnel)

// A stored damage line of an encounter, as a recalculation prices it again.
// Every column of an encounter's row that its persist writes (all but its keys and start).
struct EncounterFigures {
    std::optional<std::string> hunt_id;
    std::optional<std::string> end_time;
    std::string mob_name;
    std::string mob_name_source;
    std::optional<std::int64_t> mob_id;
    double damage_dealt = 0.0;
    double damage_taken = 0.0;
    double heals_received = 0.0;
    double loot_total_ped = 0.0;
    std::int64_t shots_fired = 0;
    std::int64_t critical_hits = 0;
    double cost = 0.0;
    double confidence = 1.0;
    std::int64_t player_avoids = 0;
    std::int64_t target_avoids = 0;
    std::int64_t mob_misses = 0;
    std::int64_t deflects = 0;
    std::int64_t blocks = 0;
    std::string outcome;
    std::int64_t death_count = 0;
    std::optional<std::string> killed_by_mob;
    bool is_open_ended = false;
    std::optional<bool> is_shared_loot;
    std::optional<std::string> merged_into;
    std::optional<std::string> merged_from;  // JSON list text
};

struct StoredShot {
    std::size_t encounter = 0;  // the encounter's place in the list asked for
    bool critical = false;
    double amount = 0.0;
    std::optional<std::string> tool_name;
};

// The crash-recovery blobs of a hunt session (JSON texts). In a write, an absent field leaves the
// stored column as it is.
struct SessionRecoveryState {
    std::optional<std::string> enhancer_inference_state;
    std::optional<std::string> shrapnel_buffer;
    std::optional<std::string> break_buffer;
    std::optional<std::string> config_signature;
};
QUILLANE_JSON_FIELDS(SessionRecoveryState, enhancer_inference_state, shrapnel_buffer, break_buffer, config_signature)

// The optional columns of a gear-change event of a hunt session.
struct LoadoutEventDetails {
    std::optional<std::string> description;
    std::optional<std::string> loadout_data;
    std::optional<std::string> enhancer_delta;
    std::optional<std::string> tool_name;
    std::optional<double> cost_per_shot;
    std::optional<double> damage_min;
    std::optional<double> damage_max;
};

// The user's corrections of a gear item's economy; an absent field is stored as null.
struct GearOverride {
    std::optional<double> decay_pec_per_use;
    std::optional<double> ammo_use_per_shot;
    std::optional<double> custom_markup;
    std::optional<std::string> custom_markup_type;
    std::optional<std::string> note;
};

}  // namespace quillane
