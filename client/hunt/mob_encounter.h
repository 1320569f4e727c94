#pragma once
// One fight with one mob, from the first shot to loot, death or timeout, with its per-tool
// breakdown and its attributed loot. Costs are PEC, loot PED, times naive UTC.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "hunt/hunt_clock.h"
#include "hunt/hunt_records.h"

namespace quillane {

struct EncounterToolStats {
    std::string tool_name;  // "Unknown" when no tool was known
    std::optional<std::int64_t> tool_id;
    std::int64_t shots_fired = 0;
    double damage_dealt = 0.0;
    std::int64_t critical_hits = 0;
};

// The per-tool breakdown of an encounter, keyed by tool name and kept in the order the tools
// were first used (a sorted map would list them alphabetically). An encounter uses a few tools,
// so look-ups scan.
class ToolStatsMap {
public:
    using value_type = std::pair<std::string, EncounterToolStats>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

    iterator find(const std::string& name) {
        return std::find_if(entries_.begin(), entries_.end(), [&](const value_type& e) { return e.first == name; });
    }
    const_iterator find(const std::string& name) const {
        return std::find_if(entries_.begin(), entries_.end(), [&](const value_type& e) { return e.first == name; });
    }
    std::size_t count(const std::string& name) const { return find(name) == end() ? 0 : 1; }
    const EncounterToolStats& at(const std::string& name) const {
        auto it = find(name);
        if (it == end()) throw std::out_of_range("no tool stats for " + name);
        return it->second;
    }
    // The entry of that tool, appended (default-constructed) when the tool is new.
    std::pair<iterator, bool> try_emplace(const std::string& name) {
        if (auto it = find(name); it != end()) return {it, false};
        entries_.emplace_back(name, EncounterToolStats{});
        return {std::prev(entries_.end()), true};
    }
    EncounterToolStats& operator[](const std::string& name) { return try_emplace(name).first->second; }
    iterator erase(const_iterator at) { return entries_.erase(at); }

private:
    std::vector<value_type> entries_;
};

// Whether a loot item counts as loot: neither blacklisted, refining output nor enhancer shrapnel.
// (EncounterLootItem, shared with the store, lives in hunt/hunt_records.h.)
inline bool counts_as_loot(const EncounterLootItem& item) {
    return !item.is_blacklisted && !item.is_refining_output && !item.is_enhancer_shrapnel;
}

struct MobEncounter {
    std::string id;
    std::string session_id;
    std::string mob_name;
    std::string mob_name_source;  // "interpolated", "user", the reading's source ("ocr"), "death_message"
    HuntTime start_time{};
    std::optional<HuntTime> end_time;
    std::optional<std::string> hunt_id;
    std::optional<std::int64_t> mob_id;
    double damage_dealt = 0.0;
    double damage_taken = 0.0;
    double heals_received = 0.0;
    std::int64_t shots_fired = 0;
    std::int64_t critical_hits = 0;
    std::int64_t player_avoids = 0;
    std::int64_t target_avoids = 0;
    std::int64_t mob_misses = 0;
    std::int64_t deflects = 0;
    std::int64_t blocks = 0;
    double loot_total_ped = 0.0;  // raw: every item counted
    std::vector<EncounterLootItem> loot_items;
    double cost = 0.0;                   // PEC
    std::int64_t enhancer_breaks = 0;    // memory only
    double enhancer_shrapnel_ped = 0.0;  // memory only
    bool is_global = false;
    bool is_hof = false;
    std::optional<bool> is_shared_loot;
    double confidence = 1.0;
    ToolStatsMap tool_stats;       // in first-use order
    std::string outcome = "kill";  // kill, timeout, death, force_closed, abandoned, merged
    std::int64_t death_count = 0;
    std::optional<std::string> killed_by_mob;
    bool is_open_ended = false;
    std::optional<std::string> merged_into;
    std::vector<std::string> merged_from;

    // Loot that counts; the stored raw total when the encounter never had item lines (an
    // encounter read back from a row without item rows).
    double effective_loot_ped() const;

    // The encounter form of the hunt events; loot_total_ped is the effective loot.
    Json to_dict() const;
};
// The JSON form of the encounter-ended event's record is the encounter form.
inline void to_json(Json& json, const MobEncounter& encounter) { json = encounter.to_dict(); }

}  // namespace quillane
