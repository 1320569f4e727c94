#pragma once
// What the hunt page writes in its cells, as plain functions over the hunt engine's records: the
// session and hunt summaries, the hunt tree, the encounter table, the kill log and its Kill
// Details, and the page's own matching of globals to the kills in its log. Costs arrive in PEC and
// are shown in PED; returns and multipliers divide loot (PED) by cost in PED, DPP divides damage
// by cost in PEC. No Qt here, so every rule is tested as a table.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "chat_parser/chat_records.h"
#include "core/json.h"
#include "hunt/hunt_clock.h"
#include "hunt/hunt_session.h"
#include "hunt/mob_encounter.h"

namespace quillane::hunt_view {

// "%.Nf"; "-" for a value that is not finite.
std::string fixed(double value, int decimals);
// The cost in PED with the decimals, "-" when the PEC cost is not above 0.
std::string cost_text(double cost_pec, int decimals);

inline constexpr std::array<const char*, 8> SESSION_SUMMARY_TITLES{"Kills",      "Hunts",    "Cost", "Loot Total",
                                                                   "Value (MU)", "Return %", "DPP",  "Kills/h"};
inline constexpr std::array<const char*, 10> HUNT_SUMMARY_TITLES{
    "Kills", "Cost", "Loot (TT)", "Loot (MU)", "TT Return", "MU Return", "DPP", "Kills/h", "Globals", "HoFs"};

// The session summary cells, in SESSION_SUMMARY_TITLES order. mu_total is the session loot
// table's market-value sum; session_start the moment the page saw the session start.
std::array<std::string, 8> session_summary_cells(const HuntSessionSummary& summary, double mu_total,
                                                 const std::optional<HuntTime>& session_start, HuntTime now);

// The hunt summary cells, in HUNT_SUMMARY_TITLES order. mu_total is the hunt loot table's market-value sum.
std::array<std::string, 10> hunt_summary_cells(const HuntInfo& hunt, double mu_total, HuntTime now);

// One row of the hunt tree: "Hunt N", mob, kills, damage, loot, cost, return. position counts from 1.
std::array<std::string, 7> hunt_tree_row(const HuntInfo& hunt, std::size_t position);

// One row of the "All Encounters" table.
std::array<std::string, 9> encounter_row(const MobEncounter& encounter);

// "HoF" for a HoF, "G" for a global, else "".
std::string global_marker_text(const MobEncounter& encounter);

// One kill-log row: "#", "Mob", "Loot (TT)", "Cost", "Multiplier", "Global". number counts from 1.
std::array<std::string, 6> kill_log_row(const MobEncounter& encounter, std::size_t number);

// Whether the encounters carry more than one distinct mob name (compared exactly).
bool is_multi_mob(const std::vector<const MobEncounter*>& encounters);

// How far back a global may find its kill.
inline constexpr double GLOBAL_CORRELATION_WINDOW_S = 10.0;

// The kill a global belongs to, as an index into encounters (oldest first), visiting them newest
// first: a kill that ended more than GLOBAL_CORRELATION_WINDOW_S before now ends the search;
// kills without loot are skipped; a kill matches when its loot rounded down equals the value and
// its mob and the global's target contain one another without regard to case. A kill whose mob
// is not known ("" or "Unknown"), or a global without a target, never matches: an empty name is
// contained in every other. Globals other than kills and team kills match nothing.
std::optional<std::size_t> match_global(const std::vector<const MobEncounter*>& encounters, const GlobalEvent& global,
                                        HuntTime now);

// One Kill Details loot row from a loot record (the ended encounter's item or a stored row):
// "Item", "Qty", "Value (PED)", status and loot-table texts with their colours ("" for none).
struct LootItemRow {
    std::string item;
    std::string quantity;
    std::string value;
    std::string status;
    std::string status_color;
    std::string loot_table;
    std::string loot_table_color;
};
// Stored flags (0 or 1) count as booleans; a missing flag as false, the loot-table flag as true.
LootItemRow loot_item_row(const Json& item);
LootItemRow loot_item_row(const EncounterLootItem& item);

// One combat-log row from a stored combat event: "Time", "Event", "Amount", "Tool".
std::array<std::string, 4> combat_event_row(const Json& event);

}  // namespace quillane::hunt_view
