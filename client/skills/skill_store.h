#pragma once
// The skill store in the one store: the gains from the chat log with their hourly and daily sums
// for long chart spans, the latest known points of each skill with a flag for values not yet sent,
// their history, and the user's goals.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/store/store_tables.h"

namespace quillane {

// One point of a skill-gain series: a gain, or an hourly or daily sum.
struct SkillGainPoint {
    std::int64_t ts = 0;
    std::int64_t skill_id = 0;
    double amount = 0.0;
};
QUILLANE_JSON_FIELDS(SkillGainPoint, ts, skill_id, amount)

// How many gains the store holds and the times of the first and the last (Unix seconds).
struct SkillGainSpan {
    std::int64_t count = 0;
    std::int64_t first_ts = 0;
    std::int64_t last_ts = 0;
};

struct TopSkillEntry {
    std::int64_t skill_id = 0;
    double total_amount = 0.0;
};
QUILLANE_JSON_FIELDS(TopSkillEntry, skill_id, total_amount)

// Points as the store takes them: a number, a boolean (1 or 0) or numeric text; else null.
std::optional<double> skill_points_from_json(const Json& value);

class SkillStore : public StoreTables {
public:
    explicit SkillStore(Database& db) : StoreTables(db) {}

    // Gains and their hourly and daily sums use Unix seconds; days are UTC days. The gains are
    // written as the chat log tells them (ChatTables::insert_skill_gain).

    std::map<std::int64_t, double> get_skill_gains_since(std::int64_t since_ts);
    std::map<std::int64_t, double> get_skill_gains_before(std::int64_t before_ts);
    std::vector<SkillGainPoint> get_skill_gains_raw(std::int64_t since_ts = 0);
    // Adds the gains above the saved mark to the hourly sums and re-sums the days from the last
    // rolled-up day on.
    void refresh_skill_rollups();
    // Spans below a day read raw gains, below a week hourly sums, longer spans daily sums. An absent
    // or empty skill list means every skill; to_ts absent means now.
    std::vector<SkillGainPoint> get_skill_gains_timeseries(const std::optional<std::vector<std::int64_t>>& skill_ids,
                                                           std::int64_t from_ts,
                                                           std::optional<std::int64_t> to_ts = std::nullopt);
    std::vector<TopSkillEntry> get_top_gaining_skills(std::int64_t from_ts,
                                                      std::optional<std::int64_t> to_ts = std::nullopt, int limit = 10);
    // Gains read from the chat log while the skill list was not loaded: kept by skill name until
    // the list gives them ids.
    std::int64_t count_waiting_skill_gains();
    // All stored gains, whatever their period: what an empty period has outside it.
    SkillGainSpan get_skill_gain_span();
    std::optional<std::int64_t> get_last_scan_timestamp();
    std::optional<std::int64_t> get_last_sync_timestamp();

    // Merges values into the local skill values (map order), writing history rows for new and
    // changed values; returns how many were new or changed. Values are numbers (or numeric text);
    // others are skipped.
    std::int64_t upsert_local_skill_values(const Json& values, const std::string& source = "local", bool dirty = false,
                                           const std::optional<std::string>& imported_at = std::nullopt);
    std::map<std::string, double> get_local_skill_values();
    std::map<std::string, double> get_latest_skill_values();
    std::map<std::string, double> get_dirty_local_skill_values();
    void mark_local_skill_values_clean(const std::optional<std::vector<std::string>>& skill_names = std::nullopt);
    // {imported_at, skill_name, new_value}, newest first.
    std::vector<Json> get_local_skill_history(const std::optional<std::vector<std::string>>& skill_names = std::nullopt,
                                              const std::optional<std::string>& from_date = std::nullopt,
                                              const std::optional<std::string>& to_date = std::nullopt);

    // Goals: {id, goal_type, target_name, target_value, start_value, created_at, completed_at,
    // sort_order}.
    std::vector<Json> get_active_goals();
    std::int64_t add_goal(const std::string& goal_type, const std::string& target_name, double target_value,
                          std::optional<double> start_value = std::nullopt);
    // Applies only is_active, sort_order, start_value, completed_at and target_value.
    void update_goal(std::int64_t goal_id, const Json& values);
    void delete_goal(std::int64_t goal_id);
    void complete_goal(std::int64_t goal_id);
};

}  // namespace quillane
