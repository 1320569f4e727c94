/*
 * Holds the calculations behind the skills dashboard, free of widgets: it reads goals from JSON,
 * picks time ranges and views, words the notices and turns gain rows into chart lines. Goals and
 * picked professions are resolved to skill ids, which select rows; skill_lines and
 * profession_lines then work backwards from the current values, taking off the period's gains to
 * find where each line starts. That only holds while values and rows agree, so add_live_gain
 * updates both together. The functions keep no state and take the current time as an argument, in
 * seconds.
 */
#include "ui/skills/skill_dashboard_model.h"

#include <algorithm>
#include <cmath>

#include "core/json_field.h"
#include "core/text_format.h"
#include "skills/skill_calculations.h"

namespace quillane {

namespace {

constexpr std::int64_t DASH_DAY_SECONDS = 86400;

// Returns a pointer into the given vector, valid only until that vector changes, or nullptr when
// no profession has the name.
const ProfessionMeta* dash_find_profession(const std::vector<ProfessionMeta>& professions, const std::string& name) {
    for (const ProfessionMeta& profession : professions)
        if (profession.name == name) return &profession;
    return nullptr;
}

bool dash_lists_skill(const ProfessionMeta& profession, const std::string& skill) {
    return std::any_of(profession.skills.begin(), profession.skills.end(),
                       [&](const SkillWeight& w) { return w.name == skill; });
}

// The skill ids one goal charts.
void dash_goal_ids(const SkillGoal& goal, const std::vector<ProfessionMeta>& professions,
                   const std::map<std::string, std::int64_t>& name_to_id, std::set<std::int64_t>& out) {
    // Names without a known id are skipped, so a goal can chart fewer skills than it lists, or
    // none.
    auto add = [&](const std::string& name) {
        auto found = name_to_id.find(name);
        if (found != name_to_id.end()) out.insert(found->second);
    };
    // A skill goal charts its own target; a profession goal charts the skills of that profession,
    // and nothing if the profession is unknown.
    if (!goal.profession()) {
        add(goal.target_name);
        return;
    }
    if (const ProfessionMeta* profession = dash_find_profession(professions, goal.target_name))
        for (const SkillWeight& skill : profession->skills) add(skill.name);
}

// Rows grouped by skill id in order of first appearance, each group in time order.
std::vector<std::pair<std::int64_t, std::vector<SkillGainRow>>> dash_group_rows(const std::vector<SkillGainRow>& rows) {
    std::vector<std::pair<std::int64_t, std::vector<SkillGainRow>>> groups;
    std::map<std::int64_t, std::size_t> index;
    for (const SkillGainRow& row : rows) {
        // The candidate index is the position the next group would get. For ids 7, 3, 7 the first
        // two rows open groups 0 and 1, and the third finds 7 at index 0 and joins it.
        auto [it, added] = index.try_emplace(row.skill_id, groups.size());
        if (added) groups.push_back({row.skill_id, {}});
        groups[it->second].second.push_back(row);
    }
    // The stable sort keeps rows with equal times in the order they arrived.
    for (auto& group : groups)
        std::stable_sort(group.second.begin(), group.second.end(),
                         [](const SkillGainRow& a, const SkillGainRow& b) { return a.ts < b.ts; });
    return groups;
}

}  // namespace

// Anything but a JSON object gives a default goal. For an object, fields that json_field cannot
// deliver fall back to zero, an empty string or the skill points type. start_value and
// completed_at stay optional, so that a missing one can be told from a zero or an empty one.
SkillGoal skill_goal_from_json(const Json& goal) {
    SkillGoal out;
    if (!goal.is_object()) return out;
    out.id = json_field<std::int64_t>(goal, "id").value_or(0);
    out.goal_type = json_field<std::string>(goal, "goal_type").value_or(std::string(GOAL_SKILL_POINTS));
    out.target_name = json_field<std::string>(goal, "target_name").value_or("");
    out.target_value = json_field<double>(goal, "target_value").value_or(0.0);
    out.start_value = json_field<double>(goal, "start_value");
    out.created_at = json_field<std::string>(goal, "created_at").value_or("");
    out.completed_at = json_field<std::string>(goal, "completed_at");
    out.sort_order = json_field<std::int64_t>(goal, "sort_order").value_or(0);
    return out;
}

// A custom range wins over the period index. The index is clamped into the table, so -1 picks the
// first period, and a period whose days are zero or less reaches back to time 0.
DashRange dashboard_range(int period_index, const std::optional<DashRange>& custom, std::int64_t now) {
    if (custom) return *custom;
    const int index = std::clamp(period_index, 0, static_cast<int>(TIME_PERIODS.size()) - 1);
    const double days = TIME_PERIODS[static_cast<std::size_t>(index)].days;
    if (days <= 0) return {0, now};
    // Multiplied before the cast, so a fraction of a day counts: 0.5 days would give 43200
    // seconds.
    return {now - static_cast<std::int64_t>(days * static_cast<double>(DASH_DAY_SECONDS)), now};
}

DashRange last_days_range(int days, std::int64_t now) { return {now - std::int64_t{days} * DASH_DAY_SECONDS, now}; }

// Widens two times to whole UTC days, both included: from the first second of from_day's day to
// the last second of to_day's. For 0 and 90000 the result is 0 to 172799, the end of the second
// day.
DashRange date_range(std::int64_t from_day, std::int64_t to_day) {
    auto day_start = [](std::int64_t t) {
        std::int64_t day = t / DASH_DAY_SECONDS;
        // Integer division rounds towards zero, so times before 1970 need one day less: -1 divides
        // to day 0 but belongs to day -1, which starts at -86400.
        if (t % DASH_DAY_SECONDS < 0) --day;
        return day * DASH_DAY_SECONDS;
    };
    return {day_start(from_day), day_start(to_day) + DASH_DAY_SECONDS - 1};
}

// Without values or professions the map is empty, and goal_current_value then reads 0 for a
// profession goal.
ProfessionLevels profession_level_map(const SkillPoints& values, const std::vector<ProfessionMeta>& professions,
                                      const std::vector<SkillMeta>& metadata) {
    ProfessionLevels levels;
    if (values.empty() || professions.empty()) return levels;
    for (ProfessionLevel& level : calculate_all_profession_levels(values, professions, metadata))
        levels[level.name] = level.level;
    return levels;
}

double goal_current_value(const SkillGoal& goal, const SkillPoints& values, const ProfessionLevels& levels) {
    if (goal.profession()) {
        auto found = levels.find(goal.target_name);
        return found == levels.end() ? 0.0 : found->second;
    }
    auto found = values.find(goal.target_name);
    return found == values.end() ? 0.0 : found->second;
}

// The share of the way from start to target, kept within 0 to 100: from 100 to 300, a current
// value of 150 gives 25. If the target is not above the start there is no distance to divide by,
// so the result is 100 once the target is reached and 0 before.
double goal_progress_percent(double start, double target, double current) {
    if (target - start > 0) return std::clamp((current - start) / (target - start) * 100.0, 0.0, 100.0);
    return current >= target ? 100.0 : 0.0;
}

std::string goal_range_text(const SkillGoal& goal) {
    // A goal stored without a start value is shown as starting from 0.
    const double start = goal.start_value.value_or(0.0);
    if (goal.profession()) return "Lv " + format_fixed(start, 1) + " \u2192 " + format_fixed(goal.target_value, 1);
    return format_grouped(start, 0) + " \u2192 " + format_grouped(goal.target_value, 0) + " pts";
}

std::string goal_progress_text(const SkillGoal& goal, double current, double percent) {
    const std::string pct = format_fixed(percent, 1) + "%";
    if (goal.profession()) return "Lv " + format_fixed(current, 1) + "  " + pct;
    return format_grouped(current, 0) + " pts  " + pct;
}

// Works out how many cards fit side by side and which page to show. At least one column and one
// page come out, even for a narrow widget or an empty list. The requested page is clamped, so it
// stays valid when goals are removed or a wider window leaves fewer pages.
GoalPaging goal_paging(int width, std::size_t goals, int page) {
    GoalPaging paging;
    // A width of zero or less says nothing about the room there is, so 800 stands in for it.
    const int room = width > 0 ? width : 800;
    paging.columns = std::max(1, room / (GOAL_CARD_MIN_W + GOAL_CARD_SPACING));
    paging.per_page = paging.columns * GOAL_MAX_ROWS;
    const auto per_page = static_cast<std::size_t>(paging.per_page);
    // Rounds up: with 6 goals a page, 13 goals give (13 + 5) / 6 = 3 pages.
    paging.pages = std::max(1, static_cast<int>((goals + per_page - 1) / per_page));
    paging.page = std::clamp(page, 0, paging.pages - 1);
    return paging;
}

std::string goal_page_text(const GoalPaging& paging) {
    // Pages are counted from 0 internally and from 1 in the text.
    return "Page " + std::to_string(paging.page + 1) + "/" + std::to_string(paging.pages);
}

// Collecting in a set removes skills shared by several goals and returns the ids in ascending
// order.
std::vector<std::int64_t> goal_skill_ids(const std::vector<SkillGoal>& goals,
                                         const std::vector<ProfessionMeta>& professions,
                                         const std::map<std::string, std::int64_t>& name_to_id) {
    std::set<std::int64_t> ids;
    for (const SkillGoal& goal : goals) dash_goal_ids(goal, professions, name_to_id, ids);
    return {ids.begin(), ids.end()};
}

// Goals that are not hidden play no part here: a skill that a hidden and a shown goal have in
// common is in the result.
std::set<std::int64_t> hidden_goal_skill_ids(const std::vector<SkillGoal>& goals,
                                             const std::set<std::int64_t>& hidden_goal_ids,
                                             const std::vector<ProfessionMeta>& professions,
                                             const std::map<std::string, std::int64_t>& name_to_id) {
    std::set<std::int64_t> ids;
    for (const SkillGoal& goal : goals)
        if (hidden_goal_ids.contains(goal.id)) dash_goal_ids(goal, professions, name_to_id, ids);
    return ids;
}

std::vector<SkillGainRow> rows_without(const std::vector<SkillGainRow>& rows, const std::set<std::int64_t>& skill_ids) {
    std::vector<SkillGainRow> kept;
    kept.reserve(rows.size());
    for (const SkillGainRow& row : rows)
        if (!skill_ids.contains(row.skill_id)) kept.push_back(row);
    return kept;
}

// Professions come out in the order the goals first call for them, each name once. A profession
// goal brings its own profession; a skill goal brings every profession that lists the skill.
// Hidden goals bring none.
std::vector<ProfessionMeta> goal_chart_professions(const std::vector<SkillGoal>& goals,
                                                   const std::set<std::int64_t>& hidden_goal_ids,
                                                   const std::vector<ProfessionMeta>& professions) {
    std::vector<ProfessionMeta> chosen;
    auto add = [&](const ProfessionMeta& profession) {
        if (!dash_find_profession(chosen, profession.name)) chosen.push_back(profession);
    };
    for (const SkillGoal& goal : goals) {
        if (hidden_goal_ids.contains(goal.id)) continue;
        if (goal.profession()) {
            if (const ProfessionMeta* profession = dash_find_profession(professions, goal.target_name))
                add(*profession);
            continue;
        }
        for (const ProfessionMeta& profession : professions)
            if (dash_lists_skill(profession, goal.target_name)) add(profession);
    }
    return chosen;
}

// The picked ids are returned as they are unless the mode is professions and names were picked. In
// that case the ids come from the professions' skills, sorted and without duplicates, and
// picked_ids is ignored even if none of the names matches a profession.
std::vector<std::int64_t> custom_skill_ids(std::string_view mode, const std::vector<std::int64_t>& picked_ids,
                                           const std::vector<std::string>& picked_names,
                                           const std::vector<ProfessionMeta>& professions,
                                           const std::map<std::string, std::int64_t>& name_to_id) {
    if (mode != MODE_PROFESSIONS || picked_names.empty()) return picked_ids;
    std::set<std::int64_t> ids;
    const std::set<std::string> names(picked_names.begin(), picked_names.end());
    for (const ProfessionMeta& profession : professions) {
        if (!names.contains(profession.name)) continue;
        for (const SkillWeight& skill : profession.skills) {
            auto found = name_to_id.find(skill.name);
            if (found != name_to_id.end()) ids.insert(found->second);
        }
    }
    return {ids.begin(), ids.end()};
}

std::vector<std::string> dashboard_views(bool has_goals, bool has_custom) {
    std::vector<std::string> views;
    if (has_goals) views.emplace_back(VIEW_GOALS);
    views.emplace_back(VIEW_TOP_GAINS);
    if (has_custom) views.emplace_back(VIEW_CUSTOM);
    return views;
}

// An empty string means there is nothing to report. The wording separates a list that arrived but
// could not be read from one not loaded yet.
std::string waiting_gains_notice(std::int64_t waiting, bool list_unreadable) {
    if (waiting <= 0) return {};
    const std::string count = format_grouped(static_cast<double>(waiting), 0);
    if (list_unreadable)
        return "The skill list from the service could not be read. " + count +
               (waiting == 1 ? " skill gain from the chat log is kept and will show once a readable list arrives."
                             : " skill gains from the chat log are kept and will show once a readable list arrives.");
    return "The skill list has not been loaded from the service yet. " + count +
           (waiting == 1 ? " skill gain from the chat log is kept and will show once it is."
                         : " skill gains from the chat log are kept and will show once it is.");
}

// Finds the first period, in table order, that starts at or before ts: a gain three days old
// passes over a one-day period and stops at a seven-day one. Periods with zero or negative days
// are skipped in the search, and the last entry of the table is the answer when none reaches back
// far enough.
int period_reaching(std::int64_t ts, std::int64_t now) {
    for (std::size_t i = 0; i < TIME_PERIODS.size(); ++i) {
        const double days = TIME_PERIODS[i].days;
        if (days > 0 && now - static_cast<std::int64_t>(days * 86400) <= ts) return static_cast<int>(i);
    }
    return static_cast<int>(TIME_PERIODS.size()) - 1;
}

std::string older_gains_notice(std::string_view period_label, std::int64_t stored, std::string_view first_day,
                               std::string_view last_day) {
    std::string text = "No skill gains fall in this period (" + std::string(period_label) + ").\n\n";
    const std::string count = format_grouped(static_cast<double>(stored), 0);
    if (stored == 1) return text + "1 skill gain is stored, from " + std::string(first_day) + ".";
    text += count + " skill gains are stored, ";
    if (first_day == last_day) return text + "all from " + std::string(first_day) + ".";
    return text + "from " + std::string(first_day) + " to " + std::string(last_day) + ".";
}

ViewChoice choose_view(std::string_view current, bool has_goals, bool has_custom, bool has_data) {
    // The top gains view is always offered; goals and custom add one each.
    const int available = 1 + (has_goals ? 1 : 0) + (has_custom ? 1 : 0);
    ViewChoice choice{false, std::string(current)};
    if (available > 1 && has_data) {
        choice.show_selector = true;
    } else if (has_goals) {
        choice.mode = VIEW_GOALS;
    } else if (!has_data) {
        choice.mode = VIEW_TOP_GAINS;
    }
    return choice;
}

// Records a gain as it happens, both in the stored value and in each series that charts the skill.
// The two have to move together because skill_lines subtracts the rows from the baseline: with 100
// stored and 10 gained in the period a line starts from 90, and after a live gain of 2 it is 102 -
// 12, still 90. The pointers in series must not be null.
void add_live_gain(std::int64_t skill_id, double amount, std::int64_t now, std::map<std::int64_t, double>& baselines,
                   std::initializer_list<DashboardSeries*> series) {
    baselines[skill_id] += amount;
    for (DashboardSeries* one : series)
        if (one->skill_ids.contains(skill_id)) one->rows.push_back({now, skill_id, amount});
}

// Draws one line per skill that has rows, coloured by order of first appearance. The baseline is
// the value now, so the period's gains are taken off first and added back one by one: a baseline
// of 50 with gains of 5 and 10 starts from 35 and plots 40, then 50.
std::vector<ChartSeries> skill_lines(const std::vector<SkillGainRow>& rows,
                                     const std::map<std::int64_t, double>& baselines, std::int64_t now,
                                     const std::map<std::int64_t, std::string>& id_to_name) {
    std::vector<ChartSeries> lines;
    const auto groups = dash_group_rows(rows);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& [id, gains] = groups[i];
        double total = 0;
        for (const SkillGainRow& gain : gains) total += gain.amount;
        // A skill never drops below zero: without a stored value, or with one older than the
        // period's gains, the line climbs from 0 to the sum of the gains.
        auto base = baselines.find(id);
        double running = std::max(0.0, (base == baselines.end() ? 0.0 : base->second) - total);
        ChartSeries line;
        auto name = id_to_name.find(id);
        line.name = name == id_to_name.end() ? "Skill " + std::to_string(id) : name->second;
        line.color = std::string(chart_color(i));
        for (const SkillGainRow& gain : gains) {
            running += gain.amount;
            line.data.emplace_back(gain.ts, running);
        }
        // Carries the last value on to now, so that the line does not stop at the last gain. A
        // group holds at least one row, so back() is valid.
        if (line.data.back().first < now) line.data.emplace_back(now, line.data.back().second);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Draws one line per profession, recalculating its level at every distinct time in the rows. Past
// points are found as in skill_lines, by taking the period's gains off the current values. The
// cost is one pass over the rows plus one over the links for each distinct time.
std::vector<ChartSeries> profession_lines(const std::vector<SkillGainRow>& rows,
                                          const std::vector<ProfessionMeta>& professions, const SkillPoints& values,
                                          const std::vector<SkillMeta>& metadata, std::int64_t now,
                                          const std::map<std::int64_t, std::string>& id_to_name) {
    std::vector<ChartSeries> lines;
    std::vector<SkillGainRow> ordered = rows;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SkillGainRow& a, const SkillGainRow& b) { return a.ts < b.ts; });
    // Without rows there are no lines at all, which also ensures that every line made below
    // receives at least one point.
    if (ordered.empty()) return lines;
    const std::set<std::string> attributes = build_attribute_skill_set(metadata);

    // The named skills with gains, each in a slot of its own, with its total.
    std::map<std::int64_t, double> totals;
    for (const SkillGainRow& row : ordered) totals[row.skill_id] += row.amount;
    std::map<std::string, std::size_t> named;  // skill name -> slot
    std::map<std::int64_t, std::size_t> slot_of;
    std::vector<double> slot_totals;
    for (const auto& [id, total] : totals) {
        auto name = id_to_name.find(id);
        // Professions list skills by name, so gains of an id without a name cannot be matched and
        // count towards no profession.
        if (name == id_to_name.end()) continue;
        slot_of[id] = slot_totals.size();
        named[name->second] = slot_totals.size();
        slot_totals.push_back(total);
    }

    // Each profession's skills, in its order, worked out once: the points before the period's
    // gains (its total taken off a named skill), the slot of the skill's gains, its weight, and
    // whether it is an attribute. A level is then the same sum calculate_profession_level makes,
    // without a look-up by name at every time of the period.
    struct Link {
        // Points before the period's first gain, or simply the current points for a skill without
        // gains.
        double base;
        std::size_t slot;  // slot_of.size() when the skill has no gains of its own
        double weight;
        bool attribute;
    };
    // One past the last slot, so it can never be mistaken for a real one. It must be taken after
    // slot_of is filled.
    const std::size_t no_slot = slot_of.size();
    std::vector<std::vector<Link>> links(professions.size());
    for (std::size_t i = 0; i < professions.size(); ++i) {
        for (const SkillWeight& skill : professions[i].skills) {
            auto value = values.find(skill.name);
            double points = value == values.end() ? 0.0 : value->second;
            auto slot = named.find(skill.name);
            if (slot != named.end()) points -= slot_totals[slot->second];
            links[i].push_back(
                {points, slot == named.end() ? no_slot : slot->second, skill.weight, attributes.count(skill.name) > 0});
        }
        // Lines are added in step with professions, so lines[i] and links[i] below belong to
        // professions[i].
        lines.push_back({.name = professions[i].name, .color = std::string(chart_color(i)), .data = {}});
    }

    // The gain of each slot up to and including each distinct time, in the rows' order.
    std::vector<double> gained(no_slot, 0.0);
    std::vector<char> has_gained(no_slot, 0);
    for (std::size_t r = 0; r < ordered.size(); ++r) {
        if (auto slot = slot_of.find(ordered[r].skill_id); slot != slot_of.end()) {
            gained[slot->second] += ordered[r].amount;
            has_gained[slot->second] = 1;
        }
        // Rows sharing a time are all added before the level is worked out, so each time gives a
        // single point. The last row always passes this test.
        if (r + 1 < ordered.size() && ordered[r + 1].ts == ordered[r].ts) continue;
        for (std::size_t i = 0; i < professions.size(); ++i) {
            double total = 0.0;
            // The no_slot test has to come first, since that value lies outside has_gained and
            // gained.
            for (const Link& link : links[i]) {
                const double points =
                    link.slot != no_slot && has_gained[link.slot] ? link.base + gained[link.slot] : link.base;
                // Only whole points count. With 100.4 points now and gains of 0.3 and 0.5, the
                // base is 99.6: the first gain gives 99.9, which counts as 99, and the second
                // gives 100.4, which counts as 100.
                const double whole = std::trunc(points);
                total += (link.attribute ? whole * ATTRIBUTE_MULTIPLIER : whole) * link.weight;
            }
            lines[i].data.emplace_back(ordered[r].ts, total / PROFESSION_DIVISOR);
        }
    }
    // Extends each line level to now, as skill_lines does.
    for (ChartSeries& line : lines)
        if (line.data.back().first < now) line.data.emplace_back(now, line.data.back().second);
    return lines;
}

}  // namespace quillane
