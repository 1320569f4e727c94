/*
 * Turns sessions, hunts, encounters, loot items and combat events into the strings that the hunt
 * page's tables show. Each COLUMNS table pairs a column with its heading and a function that makes
 * the cell from one row, and small shared helpers keep the number formats and the "-" for missing
 * figures alike between tables. Costs arrive in PEC and loot in PED, so costs are divided by 100
 * wherever the two meet. Apart from the texts, match_global() finds the encounter that a global
 * announcement belongs to. No state is kept between calls: the current time and the market value
 * totals come in with the row or as arguments.
 */
#include "ui/hunt/hunt_view_texts.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/json_field.h"
#include "core/utf8_text.h"

namespace quillane::hunt_view {

namespace {

std::string name_or(const std::string& name, const char* fallback) { return name.empty() ? fallback : name; }

// Kills divided by the hours since start, no decimals; "-" without kills or elapsed time.
std::string kills_per_hour(std::int64_t kills, const std::optional<HuntTime>& start, HuntTime now) {
    // A missing start and a zero or negative kill count both end here.
    if (!start || kills <= 0) return "-";
    // 30 kills in 45 minutes: 2700 s / 3600 = 0.75 h, and 30 / 0.75 shows as 40.
    const double hours = seconds_between(*start, now) / 3600.0;
    // Written as a negated comparison so that NaN is refused along with zero and with a start that
    // lies after now.
    if (!(hours > 0.0)) return "-";
    return fixed(static_cast<double>(kills) / hours, 0);
}

// A restored session reaches the page long after it began: its rate counts from its first hunt's
// start, not from when the page first saw it.
std::optional<HuntTime> earliest_start(const HuntSessionSummary& summary, std::optional<HuntTime> seen) {
    // If the page first saw the session at 14:00 and its hunts began at 12:30 and 13:10, the
    // result is 12:30. With no hunts the seen time is returned unchanged, and if that is empty too
    // the rate shows "-".
    for (const HuntInfo& hunt : summary.hunts)
        if (!seen || hunt.start_time < *seen) seen = hunt.start_time;
    return seen;
}

// Expects a value that is already a percentage: 87.46 gives "87.5%".
std::string percent_text(double value) { return fixed(value, 1) + "%"; }

// A stored flag: a boolean, or a number where anything but 0 is true.
bool flag_of(const Json& item, const char* key, bool missing) {
    // The boolean reading is tried first, then the numeric one. If neither yields a value, the
    // caller's default decides.
    if (auto flag = json_field<bool>(item, key)) return *flag;
    if (auto number = json_field<double>(item, key)) return *number != 0.0;
    return missing;
}

// Both loot_item_row() overloads end here, so stored and live items get the same texts and
// colours. The order of the tests matters: an item that is both blacklisted and a refining output
// shows as Blacklisted.
LootItemRow loot_row(const std::string& name, std::int64_t quantity, double value, bool blacklisted, bool refining,
                     bool in_loot_table) {
    LootItemRow row{name, std::to_string(quantity), fixed(value, 2)};
    if (blacklisted) {
        row.status = "Blacklisted";
        row.status_color = "#FF4444";
    } else if (refining) {
        row.status = "Refining";
        row.status_color = "#FFA500";
    } else {
        row.status = "Loot";
        row.status_color = "#44CC44";
    }
    if (in_loot_table) {
        row.loot_table = "Yes";
    } else {
        row.loot_table = "Unknown";
        row.loot_table_color = "#FFD700";
    }
    return row;
}

// Expects a name already in lower case. The empty name must be refused because match_global()
// searches for substrings, and an empty string is found in every target.
bool known_mob(const std::string& lowered) { return !lowered.empty() && lowered != "unknown"; }

}  // namespace

// Infinity and NaN become "-" instead of reaching a table. The inner braces of the format take the
// number of decimals from the second argument.
std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    return fmt::format("{:.{}f}", value, decimals);
}

// Converts PEC to PED: 1234 PEC with two decimals gives "12.34". Zero, negative and NaN costs show
// "-". Single encounters are shown with four decimals, since 0.35 PEC is 0.0035 PED and would read
// 0.00 with two.
std::string cost_text(double cost_pec, int decimals) {
    return cost_pec > 0.0 ? fixed(cost_pec / 100.0, decimals) : "-";
}

namespace {

// A total of zero shows "-", not "0.00".
std::string market_value_text(double mu_total) { return mu_total > 0.0 ? fixed(mu_total, 2) : "-"; }

// Loot (or its market value) as a share of the cost in PED.
std::string return_text(double loot, const EncounterTotals& t) {
    // 45 PED of loot for 5000 PEC: 5000 / 100 = 50 PED, and 45 / 50 × 100 gives "90.0%". The check
    // on the cost also prevents a division by zero.
    return t.cost > 0.0 ? percent_text(loot / (t.cost / 100.0) * 100.0) : "-";
}

// Damage per PEC, so the cost is not converted here: 6000 damage for 2000 PEC gives "3.0".
std::string dpp_text(const EncounterTotals& t) { return t.cost > 0.0 ? fixed(t.damage_dealt / t.cost, 1) : "-"; }

}  // namespace

constexpr TableColumns<session_figures::Column, session_figures::Row> session_figures::COLUMNS{{
    {Column::KILLS, "Kills", [](const Row& r) { return std::to_string(r.summary.totals.kill_count); }},
    {Column::HUNTS, "Hunts", [](const Row& r) { return std::to_string(r.summary.hunt_count); }},
    {Column::COST, "Cost", [](const Row& r) { return cost_text(r.summary.totals.cost, 2); }},
    {Column::LOOT, "Loot Total", [](const Row& r) { return fixed(r.summary.totals.loot_total, 2); }},
    {Column::VALUE_MU, "Value (MU)", [](const Row& r) { return market_value_text(r.mu_total); }},
    {Column::RETURN, "Return %",
     [](const Row& r) { return return_text(r.summary.totals.loot_total, r.summary.totals); }},
    {Column::DPP, "DPP", [](const Row& r) { return dpp_text(r.summary.totals); }},
    {Column::KILLS_PER_HOUR, "Kills/h",
     [](const Row& r) {
         // session_start is only the first candidate; any hunt of the session that began earlier
         // replaces it.
         return kills_per_hour(r.summary.totals.kill_count, earliest_start(r.summary, r.session_start), r.now);
     }},
}};
// Evaluated at compile time, so a table that fails the order check does not build. The same check
// follows each table below.
static_assert(columns_in_order(session_figures::COLUMNS));

// The two returns treat zero differently. A hunt with costs and no loot shows a TT Return of
// "0.0%", while MU Return tests mu_total first and shows "-" when there is no market value to
// compare.
constexpr TableColumns<hunt_figures::Column, hunt_figures::Row> hunt_figures::COLUMNS{{
    {Column::KILLS, "Kills", [](const Row& r) { return std::to_string(r.hunt.totals.kill_count); }},
    {Column::COST, "Cost", [](const Row& r) { return cost_text(r.hunt.totals.cost, 2); }},
    {Column::LOOT_TT, "Loot (TT)", [](const Row& r) { return fixed(r.hunt.totals.loot_total, 2); }},
    {Column::LOOT_MU, "Loot (MU)", [](const Row& r) { return market_value_text(r.mu_total); }},
    {Column::TT_RETURN, "TT Return", [](const Row& r) { return return_text(r.hunt.totals.loot_total, r.hunt.totals); }},
    {Column::MU_RETURN, "MU Return",
     [](const Row& r) { return r.mu_total > 0.0 ? return_text(r.mu_total, r.hunt.totals) : std::string("-"); }},
    {Column::DPP, "DPP", [](const Row& r) { return dpp_text(r.hunt.totals); }},
    {Column::KILLS_PER_HOUR, "Kills/h",
     [](const Row& r) { return kills_per_hour(r.hunt.totals.kill_count, r.hunt.start_time, r.now); }},
    {Column::GLOBALS, "Globals", [](const Row& r) { return std::to_string(r.hunt.totals.global_count); }},
    {Column::HOFS, "HoFs", [](const Row& r) { return std::to_string(r.hunt.totals.hof_count); }},
}};
static_assert(columns_in_order(hunt_figures::COLUMNS));

constexpr TableColumns<hunt_tree::Column, hunt_tree::Row> hunt_tree::COLUMNS{{
    {Column::HUNT, "Hunt / Encounter", [](const Row& r) { return "Hunt " + std::to_string(r.position); }},
    {Column::MOB, "Mob",
     [](const Row& r) {
         // The mob may be absent or present but empty; both show "?".
         return r.hunt.primary_mob && !r.hunt.primary_mob->empty() ? *r.hunt.primary_mob : std::string("?");
     }},
    {Column::KILLS, "Kills", [](const Row& r) { return std::to_string(r.hunt.totals.kill_count); }},
    {Column::DAMAGE, "Damage", [](const Row& r) { return fixed(r.hunt.totals.damage_dealt, 1); }},
    {Column::LOOT, "Loot (PED)", [](const Row& r) { return fixed(r.hunt.totals.loot_total, 2); }},
    {Column::COST, "Cost", [](const Row& r) { return cost_text(r.hunt.totals.cost, 2); }},
    {Column::RETURN, "Return %",
     [](const Row& r) {
         // A return of exactly zero shows "-" here, like a missing one, whereas the TT Return of
         // hunt_figures shows "0.0%" for a hunt with costs and no loot.
         const std::optional<double> ret = return_pct_of(r.hunt.totals);
         return ret && *ret != 0.0 ? percent_text(*ret) : std::string("-");
     }},
}};
static_assert(columns_in_order(hunt_tree::COLUMNS));

// Confidence is stored as a fraction, so 0.85 shows as "85%". An empty mob name or source shows
// "?".
constexpr TableColumns<encounter_table::Column, encounter_table::Row> encounter_table::COLUMNS{{
    {Column::MOB, "Mob", [](const Row& e) { return name_or(e.mob_name, "?"); }},
    {Column::SOURCE, "Source", [](const Row& e) { return name_or(e.mob_name_source, "?"); }},
    {Column::DAMAGE_DEALT, "Damage Dealt", [](const Row& e) { return fixed(e.damage_dealt, 2); }},
    {Column::DAMAGE_TAKEN, "Damage Taken", [](const Row& e) { return fixed(e.damage_taken, 2); }},
    {Column::SHOTS, "Shots", [](const Row& e) { return std::to_string(e.shots_fired); }},
    {Column::CRITS, "Crits", [](const Row& e) { return std::to_string(e.critical_hits); }},
    {Column::LOOT, "Loot (PED)", [](const Row& e) { return fixed(e.effective_loot_ped(), 2); }},
    {Column::COST, "Cost", [](const Row& e) { return cost_text(e.cost, 4); }},
    {Column::CONFIDENCE, "Confidence", [](const Row& e) { return fixed(e.confidence * 100.0, 0) + "%"; }},
}};
static_assert(columns_in_order(encounter_table::COLUMNS));

// The HoF flag is tested first, so an encounter with both flags shows "HoF".
std::string global_marker_text(const MobEncounter& encounter) {
    if (encounter.is_hof) return "HoF";
    if (encounter.is_global) return "G";
    return "";
}

constexpr TableColumns<kill_log::Column, kill_log::Row> kill_log::COLUMNS{{
    {Column::NUMBER, "#", [](const Row& r) { return std::to_string(r.number); }},
    {Column::MOB, "Mob", [](const Row& r) { return name_or(r.encounter.mob_name, "?"); }},
    {Column::LOOT, "Loot (TT)", [](const Row& r) { return fixed(r.encounter.effective_loot_ped(), 2); }},
    {Column::COST, "Cost", [](const Row& r) { return cost_text(r.encounter.cost, 4); }},
    {Column::MULTIPLIER, "Multiplier",
     [](const Row& r) {
         // Loot over cost, both in PED: 12 PED for 400 PEC is 12 / 4 and shows "3.00x". Without a
         // cost there is nothing to divide by, and the cell shows "-".
         const MobEncounter& e = r.encounter;
         return e.cost > 0.0 ? fixed(e.effective_loot_ped() / (e.cost / 100.0), 2) + "x" : std::string("-");
     }},
    {Column::GLOBAL, "Global", [](const Row& r) { return global_marker_text(r.encounter); }},
}};
static_assert(columns_in_order(kill_log::COLUMNS));

// Names are compared exactly, so a difference in letter case counts as a second mob, and so does
// an empty name beside a filled one. An empty list gives false. The pointers must not be null.
bool is_multi_mob(const std::vector<const MobEncounter*>& encounters) {
    std::set<std::string> names;
    for (const MobEncounter* e : encounters) {
        names.insert(e->mob_name);
        if (names.size() > 1) return true;
    }
    return false;
}

// Returns the index of the newest encounter that fits in loot value and name, or nothing. The list
// must run from oldest to newest and hold no null pointers.
std::optional<std::size_t> match_global(const std::vector<const MobEncounter*>& encounters, const GlobalEvent& global,
                                        HuntTime now) {
    if (global.global_type != GlobalType::KILL && global.global_type != GlobalType::TEAM_KILL) return std::nullopt;
    const std::string target = utf8_lower(global.target_name);
    // An empty target would be found inside every mob name and match the first encounter with the
    // right value.
    if (target.empty()) return std::nullopt;
    // The test lowers i before the body runs, so the body sees size - 1 down to 0 and the unsigned
    // index never wraps inside it. An empty list skips the loop.
    for (std::size_t i = encounters.size(); i-- > 0;) {
        const MobEncounter& e = *encounters[i];
        // Stops the search instead of skipping one entry, because everything before it in the list
        // is older still. An encounter without an end time is not held to the window.
        if (e.end_time && seconds_between(*e.end_time, now) > GLOBAL_CORRELATION_WINDOW_S) return std::nullopt;
        const double loot = e.effective_loot_ped();
        if (!(loot > 0.0)) continue;
        // The global's value is compared with the loot rounded down to whole PED: loot of 57.83
        // fits a global of 57 but not one of 58.
        if (std::floor(loot) != global.value) continue;
        const std::string mob = utf8_lower(e.mob_name);
        if (!known_mob(mob)) continue;
        // Either name may be the longer one: target "atrox young" contains mob "atrox", and mob
        // "atrox young" contains target "atrox".
        if (target.find(mob) != std::string::npos || mob.find(target) != std::string::npos) return i;
    }
    return std::nullopt;
}

// Missing fields fall back to an empty name, zero amounts and false flags, except that an item
// without is_in_loot_table counts as being in the table. Only a stored false or 0 marks it
// Unknown.
LootItemRow loot_item_row(const Json& item) {
    return loot_row(json_field<std::string>(item, "item_name").value_or(""),
                    json_field<std::int64_t>(item, "quantity", Fraction::Truncate).value_or(0),
                    json_field<double>(item, "value_ped").value_or(0.0), flag_of(item, "is_blacklisted", false),
                    flag_of(item, "is_refining_output", false), flag_of(item, "is_in_loot_table", true));
}

LootItemRow loot_item_row(const EncounterLootItem& item) {
    return loot_row(item.item_name, item.quantity, item.value_ped, item.is_blacklisted, item.is_refining_output,
                    item.is_in_loot_table);
}

// The cells were already formatted by loot_row(), so the columns just pick them out. The colours
// stay in the row and are not part of any cell text.
constexpr TableColumns<loot_items::Column, loot_items::Row> loot_items::COLUMNS{{
    {Column::ITEM, "Item", [](const Row& r) { return r.item; }},
    {Column::QUANTITY, "Qty", [](const Row& r) { return r.quantity; }},
    {Column::VALUE, "Value (PED)", [](const Row& r) { return r.value; }},
    {Column::STATUS, "Status", [](const Row& r) { return r.status; }},
    {Column::LOOT_TABLE, "Loot Table", [](const Row& r) { return r.loot_table; }},
}};
static_assert(columns_in_order(loot_items::COLUMNS));

constexpr TableColumns<tool_breakdown::Column, tool_breakdown::Row> tool_breakdown::COLUMNS{{
    {Column::TOOL, "Tool", [](const Row& r) { return r.first; }},
    {Column::SHOTS, "Shots", [](const Row& r) { return std::to_string(r.second.shots_fired); }},
    {Column::DAMAGE, "Damage", [](const Row& r) { return fixed(r.second.damage_dealt, 2); }},
    {Column::CRITS, "Crits", [](const Row& r) { return std::to_string(r.second.critical_hits); }},
}};
static_assert(columns_in_order(tool_breakdown::COLUMNS));

constexpr TableColumns<combat_log::Column, combat_log::Row> combat_log::COLUMNS{{
    {Column::TIME, "Time",
     [](const Row& event) {
         // In a stamp of the form YYYY-MM-DDThh:mm:ss, the date and separator fill the first 11
         // characters and the next 8 are the time. A shorter stamp is shown whole; the length test
         // also keeps substr() from throwing on a start past the end.
         const std::string stamp = json_field<std::string>(event, "timestamp").value_or("");
         return stamp.size() > 11 ? stamp.substr(11, 8) : stamp;
     }},
    {Column::EVENT, "Event",
     [](const Row& event) { return json_field<std::string>(event, "event_type").value_or(""); }},
    {Column::AMOUNT, "Amount",
     [](const Row& event) {
         // A missing amount is read as 0 and shows "-", the same as a stored zero.
         const double amount = json_field<double>(event, "amount").value_or(0.0);
         return amount != 0.0 ? fixed(amount, 2) : std::string("-");
     }},
    {Column::TOOL, "Tool",
     [](const Row& event) {
         // An event without a tool and one with an empty tool name both show "-".
         const std::optional<std::string> tool = json_field<std::string>(event, "tool_name");
         return tool && !tool->empty() ? *tool : std::string("-");
     }},
}};
static_assert(columns_in_order(combat_log::COLUMNS));

}  // namespace quillane::hunt_view
