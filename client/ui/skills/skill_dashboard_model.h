#pragma once
// The plain arithmetic of the skills page's Dashboard tab: the period ranges, goal records and
// their progress, the paging of the goal cards, the view choice, the live gains between loads, and
// the chart lines made from stored gains (skill lines in points ending at the current value,
// profession lines in levels). Nothing here touches a widget or the store; any thread may call it.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "skills/skill_data_payloads.h"
#include "skills/skill_metadata.h"
#include "ui/widgets/chart_series.h"

namespace quillane {

struct TimePeriod {
    std::string_view label;
    double days;  // 0: no lower bound
};
// The dashboard's period choices.
inline constexpr std::array<TimePeriod, 8> TIME_PERIODS{{{"1 hour", 1.0 / 24},
                                                         {"24 hours", 1},
                                                         {"1 week", 7},
                                                         {"1 month", 30},
                                                         {"3 months", 90},
                                                         {"6 months", 180},
                                                         {"1 year", 365},
                                                         {"All", 0}}};

inline constexpr std::string_view GOAL_SKILL_POINTS = "skill_points";
inline constexpr std::string_view GOAL_PROFESSION_LEVEL = "profession_level";

inline constexpr std::string_view VIEW_GOALS = "goals";
inline constexpr std::string_view VIEW_TOP_GAINS = "top_gains";
inline constexpr std::string_view VIEW_CUSTOM = "custom";

inline constexpr std::string_view MODE_SKILLS = "skills";
inline constexpr std::string_view MODE_PROFESSIONS = "professions";

inline constexpr int GOAL_CARD_MIN_W = 280;
inline constexpr int GOAL_CARD_MAX_W = 500;
inline constexpr int GOAL_CARD_SPACING = 6;
inline constexpr int GOAL_MAX_ROWS = 2;
inline constexpr int DEFAULT_PERIOD_INDEX = 3;  // "1 month"
inline constexpr int TOP_GAINS_LIMIT = 10;
inline constexpr std::size_t TOP_CHARTED = 5;

// One active goal as the store keeps it.
struct SkillGoal {
    std::int64_t id = 0;
    std::string goal_type{GOAL_SKILL_POINTS};
    std::string target_name;
    double target_value = 0.0;
    std::optional<double> start_value;
    std::string created_at;
    std::optional<std::string> completed_at;
    std::int64_t sort_order = 0;

    bool profession() const { return goal_type == GOAL_PROFESSION_LEVEL; }
};
// From the store's goal object; missing or mistyped members keep their defaults.
SkillGoal skill_goal_from_json(const Json& goal);

// A load's time range in whole Unix seconds.
struct DashRange {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool operator==(const DashRange&) const = default;
};
// The custom range when one is set, else now back by the period's days (0 for "All").
DashRange dashboard_range(int period_index, const std::optional<DashRange>& custom, std::int64_t now);
// "Last N days" and the date range of the custom range dialog; days are UTC days given as
// Unix seconds of any time of the day.
DashRange last_days_range(int days, std::int64_t now);
DashRange date_range(std::int64_t from_day, std::int64_t to_day);

using ProfessionLevels = std::map<std::string, double>;
using SkillPoints = std::map<std::string, double>;

// Every profession's level from the values; none without values or professions.
ProfessionLevels profession_level_map(const SkillPoints& values, const std::vector<ProfessionMeta>& professions,
                                      const std::vector<SkillMeta>& metadata);
// The skill's points or the profession's level, 0 when absent.
double goal_current_value(const SkillGoal& goal, const SkillPoints& values, const ProfessionLevels& levels);
// Percent of the way from start to target, 0 to 100; with no room between them 100 once the
// target is reached, else 0.
double goal_progress_percent(double start, double target, double current);
// "Lv 12.0 → 20.0" or "1,200 → 2,500 pts".
std::string goal_range_text(const SkillGoal& goal);
// "Lv 14.3  28.8%" or "1,850 pts  50.0%".
std::string goal_progress_text(const SkillGoal& goal, double current, double percent);

struct GoalPaging {
    int columns = 1;
    int per_page = GOAL_MAX_ROWS;
    int pages = 1;
    int page = 0;  // clamped into the pages
};
// Cards of at least 280 px plus 6 px spacing across width (800 when it is 0 or less), two rows a page.
GoalPaging goal_paging(int width, std::size_t goals, int page);
// "Page 2/3".
std::string goal_page_text(const GoalPaging& paging);

// The skill ids the goals chart: a skill goal its skill's, a profession goal all of its
// profession's skills'; skills without an id are left out. Sorted.
std::vector<std::int64_t> goal_skill_ids(const std::vector<SkillGoal>& goals,
                                         const std::vector<ProfessionMeta>& professions,
                                         const std::map<std::string, std::int64_t>& name_to_id);
// The same for the hidden goals only.
std::set<std::int64_t> hidden_goal_skill_ids(const std::vector<SkillGoal>& goals,
                                             const std::set<std::int64_t>& hidden_goal_ids,
                                             const std::vector<ProfessionMeta>& professions,
                                             const std::map<std::string, std::int64_t>& name_to_id);
std::vector<SkillGainRow> rows_without(const std::vector<SkillGainRow>& rows, const std::set<std::int64_t>& skill_ids);
// The professions of the visible goals' profession lines, in goal order then profession order.
std::vector<ProfessionMeta> goal_chart_professions(const std::vector<SkillGoal>& goals,
                                                   const std::set<std::int64_t>& hidden_goal_ids,
                                                   const std::vector<ProfessionMeta>& professions);
// The picked skill ids, or in profession mode the ids of the picked professions' skills, each once.
std::vector<std::int64_t> custom_skill_ids(std::string_view mode, const std::vector<std::int64_t>& picked_ids,
                                           const std::vector<std::string>& picked_names,
                                           const std::vector<ProfessionMeta>& professions,
                                           const std::map<std::string, std::int64_t>& name_to_id);

// The views the selector offers, in order: "goals" with goals, "top_gains", "custom" with picks.
std::vector<std::string> dashboard_views(bool has_goals, bool has_custom);
struct ViewChoice {
    bool show_selector = false;
    std::string mode;
};
ViewChoice choose_view(std::string_view current, bool has_goals, bool has_custom, bool has_data);

// What the Skills tab and the Dashboard say while skill gains from the chat log wait for the
// service's skill list (they are kept by name until it gives them ids); empty when none wait.
// A list on the disk that could not be read (an entry without id or name) is said as such.
std::string waiting_gains_notice(std::int64_t waiting, bool list_unreadable = false);

// The shortest period that reaches back to ts ("All" when none does).
int period_reaching(std::int64_t ts, std::int64_t now);
// What an empty period says when gains are stored outside it: "No skill gains fall in this period
// (1 month).", then how many are stored and the days of the first and the last.
std::string older_gains_notice(std::string_view period_label, std::int64_t stored, std::string_view first_day,
                               std::string_view last_day);

// What one load's charts rest on between loads: each series with the skills it was read for.
struct DashboardSeries {
    std::vector<SkillGainRow> rows;
    std::set<std::int64_t> skill_ids;
};
// A live gain: its id's baseline grows by it, and a row (now, id, amount) joins each series that
// was read for that skill.
void add_live_gain(std::int64_t skill_id, double amount, std::int64_t now, std::map<std::int64_t, double>& baselines,
                   std::initializer_list<DashboardSeries*> series);

// One line per skill in order of first appearance: it ends at the skill's baseline (0 without one)
// and steps back through the gains, reaching now with its last value; it never starts below 0, so
// a skill whose gains exceed its baseline climbs from 0 to their sum. Named after the skill, or
// "Skill <id>"; line i takes colour i.
std::vector<ChartSeries> skill_lines(const std::vector<SkillGainRow>& rows,
                                     const std::map<std::int64_t, double>& baselines, std::int64_t now,
                                     const std::map<std::int64_t, std::string>& id_to_name);
// One line of levels per profession over the distinct times of the rows: the values less the gains
// after each time; the last point is the level of the values. Line i takes colour i.
std::vector<ChartSeries> profession_lines(const std::vector<SkillGainRow>& rows,
                                          const std::vector<ProfessionMeta>& professions, const SkillPoints& values,
                                          const std::vector<SkillMeta>& metadata, std::int64_t now,
                                          const std::map<std::int64_t, std::string>& id_to_name);

}  // namespace quillane
