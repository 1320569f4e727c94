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
    if (!start || kills <= 0) return "-";
    const double hours = seconds_between(*start, now) / 3600.0;
    if (!(hours > 0.0)) return "-";
    return fixed(static_cast<double>(kills) / hours, 0);
}

// A restored session reaches the page long after it began: its rate counts from its first hunt's
// start, not from when the page first saw it.
std::optional<HuntTime> earliest_start(const HuntSessionSummary& summary, std::optional<HuntTime> seen) {
    for (const HuntInfo& hunt : summary.hunts)
        if (!seen || hunt.start_time < *seen) seen = hunt.start_time;
    return seen;
}

std::string percent_text(double value) { return fixed(value, 1) + "%"; }

// A stored flag: a boolean, or a number where anything but 0 is true.
bool flag_of(const Json& item, const char* key, bool missing) {
    if (auto flag = json_field<bool>(item, key)) return *flag;
    if (auto number = json_field<double>(item, key)) return *number != 0.0;
    return missing;
}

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

bool known_mob(const std::string& lowered) { return !lowered.empty() && lowered != "unknown"; }

}  // namespace

std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    return fmt::format("{:.{}f}", value, decimals);
}

std::string cost_text(double cost_pec, int decimals) {
    return cost_pec > 0.0 ? fixed(cost_pec / 100.0, decimals) : "-";
}

std::array<std::string, 8> session_summary_cells(const HuntSessionSummary& summary, double mu_total,
                                                 const std::optional<HuntTime>& session_start, HuntTime now) {
    const EncounterTotals& t = summary.totals;
    const bool has_cost = t.cost > 0.0;
    const double cost_ped = t.cost / 100.0;
    return {std::to_string(t.kill_count),
            std::to_string(summary.hunt_count),
            cost_text(t.cost, 2),
            fixed(t.loot_total, 2),
            mu_total > 0.0 ? fixed(mu_total, 2) : "-",
            has_cost ? percent_text(t.loot_total / cost_ped * 100.0) : "-",
            has_cost ? fixed(t.damage_dealt / t.cost, 1) : "-",
            kills_per_hour(t.kill_count, earliest_start(summary, session_start), now)};
}

std::array<std::string, 10> hunt_summary_cells(const HuntInfo& hunt, double mu_total, HuntTime now) {
    const EncounterTotals& t = hunt.totals;
    const bool has_cost = t.cost > 0.0;
    const double cost_ped = t.cost / 100.0;
    return {std::to_string(t.kill_count),
            cost_text(t.cost, 2),
            fixed(t.loot_total, 2),
            mu_total > 0.0 ? fixed(mu_total, 2) : "-",
            has_cost ? percent_text(t.loot_total / cost_ped * 100.0) : "-",
            has_cost && mu_total > 0.0 ? percent_text(mu_total / cost_ped * 100.0) : "-",
            has_cost ? fixed(t.damage_dealt / t.cost, 1) : "-",
            kills_per_hour(t.kill_count, hunt.start_time, now),
            std::to_string(t.global_count),
            std::to_string(t.hof_count)};
}

std::array<std::string, 7> hunt_tree_row(const HuntInfo& hunt, std::size_t position) {
    const EncounterTotals& t = hunt.totals;
    const std::optional<double> ret = return_pct_of(t);
    return {"Hunt " + std::to_string(position),
            hunt.primary_mob && !hunt.primary_mob->empty() ? *hunt.primary_mob : "?",
            std::to_string(t.kill_count),
            fixed(t.damage_dealt, 1),
            fixed(t.loot_total, 2),
            cost_text(t.cost, 2),
            ret && *ret != 0.0 ? percent_text(*ret) : "-"};
}

std::array<std::string, 9> encounter_row(const MobEncounter& e) {
    return {name_or(e.mob_name, "?"),
            name_or(e.mob_name_source, "?"),
            fixed(e.damage_dealt, 2),
            fixed(e.damage_taken, 2),
            std::to_string(e.shots_fired),
            std::to_string(e.critical_hits),
            fixed(e.effective_loot_ped(), 2),
            cost_text(e.cost, 4),
            fixed(e.confidence * 100.0, 0) + "%"};
}

std::string global_marker_text(const MobEncounter& encounter) {
    if (encounter.is_hof) return "HoF";
    if (encounter.is_global) return "G";
    return "";
}

std::array<std::string, 6> kill_log_row(const MobEncounter& e, std::size_t number) {
    const double loot = e.effective_loot_ped();
    return {std::to_string(number),
            name_or(e.mob_name, "?"),
            fixed(loot, 2),
            cost_text(e.cost, 4),
            e.cost > 0.0 ? fixed(loot / (e.cost / 100.0), 2) + "x" : "-",
            global_marker_text(e)};
}

bool is_multi_mob(const std::vector<const MobEncounter*>& encounters) {
    std::set<std::string> names;
    for (const MobEncounter* e : encounters) {
        names.insert(e->mob_name);
        if (names.size() > 1) return true;
    }
    return false;
}

std::optional<std::size_t> match_global(const std::vector<const MobEncounter*>& encounters, const GlobalEvent& global,
                                        HuntTime now) {
    if (global.global_type != GlobalType::KILL && global.global_type != GlobalType::TEAM_KILL) return std::nullopt;
    const std::string target = utf8_lower(global.target_name);
    if (target.empty()) return std::nullopt;
    for (std::size_t i = encounters.size(); i-- > 0;) {
        const MobEncounter& e = *encounters[i];
        if (e.end_time && seconds_between(*e.end_time, now) > GLOBAL_CORRELATION_WINDOW_S) return std::nullopt;
        const double loot = e.effective_loot_ped();
        if (!(loot > 0.0)) continue;
        if (std::floor(loot) != global.value) continue;
        const std::string mob = utf8_lower(e.mob_name);
        if (!known_mob(mob)) continue;
        if (target.find(mob) != std::string::npos || mob.find(target) != std::string::npos) return i;
    }
    return std::nullopt;
}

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

std::array<std::string, 4> combat_event_row(const Json& event) {
    const std::string stamp = json_field<std::string>(event, "timestamp").value_or("");
    const double amount = json_field<double>(event, "amount").value_or(0.0);
    const std::optional<std::string> tool = json_field<std::string>(event, "tool_name");
    return {stamp.size() > 11 ? stamp.substr(11, 8) : stamp, json_field<std::string>(event, "event_type").value_or(""),
            amount != 0.0 ? fixed(amount, 2) : "-", tool && !tool->empty() ? *tool : "-"};
}

}  // namespace quillane::hunt_view
