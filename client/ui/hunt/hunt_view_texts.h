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
#include "gui_base/column_list.h"
#include "hunt/hunt_clock.h"
#include "hunt/hunt_session.h"
#include "hunt/mob_encounter.h"

namespace quillane::hunt_view {

// "%.Nf"; "-" for a value that is not finite.
std::string fixed(double value, int decimals);
// The cost in PED with the decimals, "-" when the PEC cost is not above 0.
std::string cost_text(double cost_pec, int decimals);

// The session summary's cells. mu_total is the session loot table's market-value sum;
// session_start the moment the page saw the session start.
namespace session_figures {
enum class Column { KILLS, HUNTS, COST, LOOT, VALUE_MU, RETURN, DPP, KILLS_PER_HOUR, COUNT };
struct Row {
    const HuntSessionSummary& summary;
    double mu_total;
    const std::optional<HuntTime>& session_start;
    HuntTime now;
};
extern const TableColumns<Column, Row> COLUMNS;
}  // namespace session_figures

// The hunt summary's cells. mu_total is the hunt loot table's market-value sum.
namespace hunt_figures {
enum class Column { KILLS, COST, LOOT_TT, LOOT_MU, TT_RETURN, MU_RETURN, DPP, KILLS_PER_HOUR, GLOBALS, HOFS, COUNT };
struct Row {
    const HuntInfo& hunt;
    double mu_total;
    HuntTime now;
};
extern const TableColumns<Column, Row> COLUMNS;
}  // namespace hunt_figures

// The hunt tree's hunt rows: "Hunt N", mob, kills, damage, loot, cost, return. position counts from 1.
namespace hunt_tree {
enum class Column { HUNT, MOB, KILLS, DAMAGE, LOOT, COST, RETURN, COUNT };
struct Row {
    const HuntInfo& hunt;
    std::size_t position;
};
extern const TableColumns<Column, Row> COLUMNS;
}  // namespace hunt_tree

// The "All Encounters" table: each encounter's mob, its source, damage dealt and taken, shots,
// crits, loot, cost and confidence.
namespace encounter_table {
enum class Column { MOB, SOURCE, DAMAGE_DEALT, DAMAGE_TAKEN, SHOTS, CRITS, LOOT, COST, CONFIDENCE, COUNT };
using Row = MobEncounter;
extern const TableColumns<Column, Row> COLUMNS;
}  // namespace encounter_table

// "HoF" for a HoF, "G" for a global, else "".
std::string global_marker_text(const MobEncounter& encounter);

// The kill log: "#" (number counts from 1, from the oldest), "Mob", "Loot (TT)", "Cost",
// "Multiplier" (hidden while the log holds more than one mob) and "Global" (the marker).
namespace kill_log {
enum class Column { NUMBER, MOB, LOOT, COST, MULTIPLIER, GLOBAL, COUNT };
struct Row {
    const MobEncounter& encounter;
    std::size_t number;
};
extern const TableColumns<Column, Row> COLUMNS;
}  // namespace kill_log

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

// Kill Details' loot items, a row a LootItemRow; the status and loot-table cells take its colours.
namespace loot_items {
enum class Column { ITEM, QUANTITY, VALUE, STATUS, LOOT_TABLE, COUNT };
using Row = LootItemRow;
extern const TableColumns<Column, Row> COLUMNS;
}  // namespace loot_items

// Kill Details' tool breakdown, a row a tool of the encounter: "Tool", "Shots", "Damage", "Crits".
namespace tool_breakdown {
enum class Column { TOOL, SHOTS, DAMAGE, CRITS, COUNT };
using Row = ToolStatsMap::value_type;
extern const TableColumns<Column, Row> COLUMNS;
}  // namespace tool_breakdown

// Kill Details' combat log, a row a stored combat event: "Time", "Event", "Amount", "Tool".
namespace combat_log {
enum class Column { TIME, EVENT, AMOUNT, TOOL, COUNT };
using Row = Json;
extern const TableColumns<Column, Row> COLUMNS;
}  // namespace combat_log

}  // namespace quillane::hunt_view
