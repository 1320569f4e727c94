#pragma once
// Builders of the hunt engine's records as the hunt views receive them: an ended encounter (its
// to_dict shape), a hunt, a session summary, a split and a global. Header-only.
#include <string>
#include <utility>
#include <vector>

#include "chat_parser/chat_records.h"
#include "hunt/hunt_clock.h"
#include "hunt/hunt_session.h"
#include "hunt/mob_encounter.h"

namespace quillane::testing {

// 2026-01-02T03:04:05 UTC.
inline HuntTime hunt_epoch() { return *parse_iso("2026-01-02T03:04:05"); }
inline HuntTime at_seconds(double seconds) {
    return hunt_epoch() + std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
}

inline EncounterLootItem loot(std::string name, double value, std::int64_t quantity = 1) {
    EncounterLootItem item;
    item.item_name = std::move(name);
    item.value_ped = value;
    item.quantity = quantity;
    return item;
}

// A closed kill; loot is the sum of its items unless loot_ped is given and there are no items.
inline MobEncounter kill(std::string id, std::string mob, double cost_pec, std::vector<EncounterLootItem> items = {},
                         double loot_ped = 0.0, double ended_at_s = 0.0) {
    MobEncounter e;
    e.id = std::move(id);
    e.session_id = "s1";
    e.mob_name = std::move(mob);
    e.mob_name_source = "ocr";
    e.start_time = at_seconds(ended_at_s - 5.0);
    e.end_time = at_seconds(ended_at_s);
    e.cost = cost_pec;
    e.loot_items = std::move(items);
    e.loot_total_ped = loot_ped;
    e.damage_dealt = 100.0;
    e.shots_fired = 10;
    return e;
}

inline HuntInfo hunt_info(std::optional<std::string> mob, std::int64_t kills, double cost_pec, double loot_ped,
                          double damage = 0.0) {
    HuntInfo info;
    info.id = "h-" + mob.value_or("none");
    info.session_id = "s1";
    info.primary_mob = std::move(mob);
    info.start_time = hunt_epoch();
    info.totals.kill_count = kills;
    info.totals.cost = cost_pec;
    info.totals.loot_total = loot_ped;
    info.totals.damage_dealt = damage;
    return info;
}

inline HuntSessionSummary session_summary(std::int64_t kills, double cost_pec, double loot_ped, double damage,
                                          std::vector<HuntInfo> hunts = {}) {
    HuntSessionSummary summary;
    summary.session_id = "s1";
    summary.totals.kill_count = kills;
    summary.totals.cost = cost_pec;
    summary.totals.loot_total = loot_ped;
    summary.totals.damage_dealt = damage;
    summary.hunt_count = static_cast<std::int64_t>(hunts.size());
    summary.hunts = std::move(hunts);
    return summary;
}

inline GlobalEvent global(std::string target, double value, GlobalType type = GlobalType::KILL, bool hof = false,
                          bool ath = false) {
    GlobalEvent g;
    g.global_type = type;
    g.target_name = std::move(target);
    g.value = value;
    g.is_hof = hof;
    g.is_ath = ath;
    return g;
}

}  // namespace quillane::testing
