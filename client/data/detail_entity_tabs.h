#pragma once
// The rows of the detail overlay's kind-specific tabs, from the loaded record: a mob's
// maturities, loots and spawns, a fish's waters, a mob's globals messages, a mission's steps and
// rewards, a vendor's offers, the unlocks of a skill or profession and a pet's effects. Every
// text is plain text unless its name says HTML. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "data/detail_sources.h"
#include "maps/mob_area.h"

namespace quillane::wiki {

// ---- mob ----

// The loot frequencies of the game in their order (the order of loot rows), each with its colour.
struct FrequencyColor {
    std::string_view frequency;
    std::string_view color;
};
extern const std::vector<FrequencyColor> FREQ_COLORS;

// The maturities sorted non-bosses first, then by level and health (absent counting 0), equal
// ones in the record's order.
std::vector<Json> sorted_maturities(const Json& mob);
struct MaturityCells {
    std::string name, level, health, hp_per_level, damage, defense;
    bool boss = false;
    bool operator==(const MaturityCells&) const = default;
};
MaturityCells maturity_cells(const Json& maturity);

// The loot list is the strongbox grid's when the card shows a strongbox or any entry has Rarity.
bool loots_as_grid(const Json& loots, const std::string& entity_type);
// One row per loot ordered by frequency (unknown last, equal in the record's order): the item,
// the frequency and "<maturity>+" two blanks apart, the frequency's colour, the item as a
// Material.
std::vector<LinkRow> mob_loot_rows(const Json& loots);

// One spawn as the Locations tab shows it.
struct SpawnEntry {
    std::string title;                     // the mob's maturities there, "All" for none
    std::optional<Difficulty> difficulty;  // the badge
    std::string info;                      // "Also: ..." and "Density: ..." joined by " | "
    bool has_coordinates = false;          // both Longitude and Latitude
    Json coordinates;
    std::string waypoint_planet;  // the planet's technical name, else its name
    std::string planet;           // the planet's name
    std::optional<std::int64_t> id;
    std::string waypoint_name;  // the mob, and the maturities unless "All"
};
std::vector<SpawnEntry> spawn_entries(const Json& mob);

// "Caught in <b>Ocean / River waters</b> on:" (HTML, names escaped); empty without biomes.
std::string fishing_intro_html(const Json& fish);
// The planets' names, empty ones left out.
std::vector<std::string> fishing_planets(const Json& fish);
// "Requires lure: <b>A</b>" or "Requires lures: <b>A, B</b>" (HTML); empty without lures.
std::string fishing_lures_html(const Json& fish);

// A report has data when its summary is not empty and its total_count is above 0.
bool globals_have_data(const Json& report);
// Without data: "Failed to load — try a shorter period" for an empty report, else "No globals
// recorded"; with data, "".
std::string globals_message(const Json& report);

// ---- mission, vendor, skill, pet ----

struct StepEntry {
    std::string header;              // "#2  Title"
    std::vector<std::string> lines;  // each starts with two blanks
    bool operator==(const StepEntry&) const = default;
};
// The steps of Steps, else Objectives.
std::vector<StepEntry> mission_steps(const Json& mission);

// The packages of Rewards (one, or the list's objects), each as rows: items, skills, unlocks.
std::vector<std::vector<LinkRow>> reward_packages(const Json& mission);
// The offers of a vendor: item and prices ("[L] " or "[Limited]" for a limited offer).
std::vector<LinkRow> offer_rows(const Json& vendor);

// The unlocks ordered by level: label (profession of a skill, skill of a profession), value
// "Level N" or "-", ref to what the label names.
std::vector<LinkRow> unlock_rows(const Json& record, bool is_skill);

struct EffectBlock {
    std::string title;
    std::vector<std::pair<std::string, std::string>> rows;  // label, value
    bool operator==(const EffectBlock&) const = default;
};
// The pet's Effects (else EffectsOnEquip) ordered by unlock level.
std::vector<EffectBlock> pet_effect_blocks(const Json& pet);

}  // namespace quillane::wiki
