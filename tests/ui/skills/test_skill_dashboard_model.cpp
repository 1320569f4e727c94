// The dashboard's plain arithmetic: ranges, goal progress and texts, paging, view choice, live
// gains and the chart lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "skills/skill_calculations.h"
#include "ui/skills/skill_dashboard_model.h"

namespace quillane {
namespace {

// A fixed time stands in for the clock, so the expected points and ranges can be written out
// exactly.
constexpr std::int64_t MODEL_NOW = 1'800'000'000;

// Without a start the goal keeps an empty start_value, which the range text counts as 0. The goal
// type stays at the default of SkillGoal.
SkillGoal skill_goal(std::int64_t id, std::string name, double target, std::optional<double> start = std::nullopt) {
    SkillGoal goal;
    goal.id = id;
    goal.target_name = std::move(name);
    goal.target_value = target;
    goal.start_value = start;
    return goal;
}

// Differs from skill_goal in its type and in its start, which is 0.0 unless given.
SkillGoal profession_goal(std::int64_t id, std::string name, double target, std::optional<double> start = 0.0) {
    SkillGoal goal = skill_goal(id, std::move(name), target, start);
    goal.goal_type = GOAL_PROFESSION_LEVEL;
    return goal;
}

TEST(SkillDashboardModel, RangesFollowThePeriodOrTheCustomRange) {
    EXPECT_EQ(dashboard_range(0, std::nullopt, MODEL_NOW), (DashRange{MODEL_NOW - 3600, MODEL_NOW}));
    EXPECT_EQ(dashboard_range(1, std::nullopt, MODEL_NOW), (DashRange{MODEL_NOW - 86400, MODEL_NOW}));
    EXPECT_EQ(dashboard_range(3, std::nullopt, MODEL_NOW), (DashRange{MODEL_NOW - 30 * 86400, MODEL_NOW}));
    EXPECT_EQ(dashboard_range(7, std::nullopt, MODEL_NOW), (DashRange{0, MODEL_NOW})) << "All reaches back to 0";
    const DashRange custom{100, 200};
    // Period -1 stands for the custom range, which comes back unchanged.
    EXPECT_EQ(dashboard_range(-1, custom, MODEL_NOW), custom);
    EXPECT_EQ(last_days_range(14, MODEL_NOW), (DashRange{MODEL_NOW - 14 * 86400, MODEL_NOW}));
    // Whole UTC days, and a reversed range stays reversed.
    EXPECT_EQ(date_range(86400 * 10 + 5000, 86400 * 12 + 7), (DashRange{86400 * 10, 86400 * 13 - 1}));
    // Each end is rounded by itself: day 12 begins at 86400 * 12, and day 10 ends one second
    // before day 11, so the end lies before the start.
    EXPECT_EQ(date_range(86400 * 12, 86400 * 10), (DashRange{86400 * 12, 86400 * 11 - 1}));
}

TEST(SkillDashboardModel, GoalProgressAndTexts) {
    struct Case {
        double start, target, current, percent;
    };
    // With the start below the target, progress is the share covered, held between 0 and 100:
    // (1500 - 1000) / (2000 - 1000) gives 50. With the start at or above the target there is no
    // distance to measure, so it is 100 once the current value reaches the target and 0 before.
    // That is why 800 to 500 gives 100 at 600 but 0 at 400.
    for (const Case& c :
         {Case{1000, 2000, 1500, 50.0}, Case{1000, 2000, 900, 0.0}, Case{1000, 2000, 2600, 100.0},
          Case{500, 500, 500, 100.0}, Case{500, 500, 499, 0.0}, Case{800, 500, 600, 100.0}, Case{800, 500, 400, 0.0}})
        EXPECT_DOUBLE_EQ(goal_progress_percent(c.start, c.target, c.current), c.percent)
            << c.start << " -> " << c.target << " at " << c.current;

    const SkillGoal points = skill_goal(1, "Rifle", 2500, 1200);
    EXPECT_EQ(goal_range_text(points), "1,200 \u2192 2,500 pts");
    EXPECT_EQ(goal_progress_text(points, 1850, 50.0), "1,850 pts  50.0%");
    const SkillGoal level = profession_goal(2, "Laser Sniper (Hit)", 20, 12);
    EXPECT_EQ(goal_range_text(level), "Lv 12.0 \u2192 20.0");
    // Levels and percentages print with one decimal, so 28.75 appears as 28.8.
    EXPECT_EQ(goal_progress_text(level, 14.3, 28.75), "Lv 14.3  28.8%");
    EXPECT_EQ(goal_range_text(skill_goal(3, "Rifle", 10)), "0 \u2192 10 pts") << "an absent start counts 0";

    EXPECT_DOUBLE_EQ(goal_current_value(points, {{"Rifle", 1500}}, {}), 1500);
    // A skill without a stored value counts as 0.
    EXPECT_DOUBLE_EQ(goal_current_value(points, {}, {}), 0);
    // Both maps hold the same name; the goal's type decides that the level 14.5 is read and not
    // the 99 points.
    EXPECT_DOUBLE_EQ(goal_current_value(level, {{"Laser Sniper (Hit)", 99}}, {{"Laser Sniper (Hit)", 14.5}}), 14.5);
}

TEST(SkillDashboardModel, GoalCardsPageTwoRowsOfWhatTheWidthHolds) {
    // 600 wide holds 2 columns, and two rows of them make 4 cards a page, so 9 goals fill pages of
    // 4, 4 and 1.
    GoalPaging paging = goal_paging(600, 9, 0);
    EXPECT_EQ(paging.columns, 2);
    EXPECT_EQ(paging.per_page, 4);
    EXPECT_EQ(paging.pages, 3);
    EXPECT_EQ(goal_page_text(paging), "Page 1/3");
    // Page indexes start at 0 while the page text counts from 1, so the last of three pages is
    // index 2.
    EXPECT_EQ(goal_paging(600, 9, 7).page, 2) << "a page past the end shows the last";
    EXPECT_EQ(goal_paging(600, 8, 2).page, 1) << "deleting the last goal of the last page moves back";
    EXPECT_EQ(goal_paging(0, 9, 0).columns, 2) << "no width yet counts as 800";
    // However narrow the width, one column remains, and no goals at all still make one page.
    EXPECT_EQ(goal_paging(100, 0, 0).columns, 1);
    EXPECT_EQ(goal_paging(100, 0, 0).pages, 1);
}

// After the current view, the flags tell whether there are goals, picks and data, in that order.
TEST(SkillDashboardModel, ViewChoiceFollowsGoalsPicksAndData) {
    // goals, no data: hidden selector, goals view.
    EXPECT_EQ(choose_view("top_gains", true, false, false).mode, "goals");
    EXPECT_FALSE(choose_view("top_gains", true, false, false).show_selector);
    // picks but no data: top gains.
    EXPECT_EQ(choose_view("custom", false, true, false).mode, "top_gains");
    // data, no goals, no picks: the view stays.
    EXPECT_EQ(choose_view("custom", false, false, true).mode, "custom");
    // With everything present the selector appears and the current view is kept.
    ViewChoice both = choose_view("custom", true, true, true);
    EXPECT_TRUE(both.show_selector);
    EXPECT_EQ(both.mode, "custom");
    // Top gains is offered even with neither goals nor picks; the other two views depend on the
    // flags.
    EXPECT_EQ(dashboard_views(true, true), (std::vector<std::string>{"goals", "top_gains", "custom"}));
    EXPECT_EQ(dashboard_views(false, false), (std::vector<std::string>{"top_gains"}));
}

TEST(SkillDashboardModel, SkillLinesStepBackFromTheBaseline) {
    const std::map<std::int64_t, std::string> names{{7, "Rifle"}};
    // Out of time order, one unnamed skill without a baseline.
    const std::vector<SkillGainRow> rows{{200, 7, 3}, {100, 7, 5}, {150, 9, 2}};
    // The baseline is the value at the end of the period, so the line is worked out backwards.
    // Skill 7 gained 5 and 3, which puts its start at 1000 - 8 = 992; the points are then 997 at
    // time 100 and 1000 at time 200. The last value is repeated at MODEL_NOW so that the line runs
    // up to the present.
    const std::vector<ChartSeries> lines = skill_lines(rows, {{7, 1000}}, MODEL_NOW, names);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "Rifle");
    EXPECT_EQ(lines[0].data,
              (std::vector<std::pair<std::int64_t, double>>{{100, 997}, {200, 1000}, {MODEL_NOW, 1000}}));
    EXPECT_EQ(lines[0].color, std::string(chart_color(0)));
    // An id missing from the names is labelled by its number.
    EXPECT_EQ(lines[1].name, "Skill 9");
    EXPECT_EQ(lines[1].data, (std::vector<std::pair<std::int64_t, double>>{{150, 2}, {MODEL_NOW, 2}}))
        << "no stored value: the line climbs from 0, never below it";
    EXPECT_EQ(lines[1].color, std::string(chart_color(1)));
    // A stored value older than the period's gains (smaller than their sum) starts at 0 too.
    EXPECT_EQ(skill_lines({{100, 7, 5}, {200, 7, 3}}, {{7, 6}}, MODEL_NOW, names)[0].data,
              (std::vector<std::pair<std::int64_t, double>>{{100, 5}, {200, 8}, {MODEL_NOW, 8}}));
    // Thirteen lines reuse the palette from its start.
    std::vector<SkillGainRow> many;
    // Thirteen different ids make thirteen lines, so index 12 is the first one past the end of the
    // palette.
    for (int i = 0; i < 13; ++i) many.push_back({100, i, 1});
    EXPECT_EQ(skill_lines(many, {}, MODEL_NOW, {})[12].color, std::string(chart_color(0)));
}

TEST(SkillDashboardModel, HiddenGoalsRemoveTheirSkillsEvenWhenShared) {
    const std::vector<ProfessionMeta> professions{{"Sniper", std::nullopt, {{"Rifle", 50}, {"Aim", 30}}},
                                                  {"Looter", std::nullopt, {{"Anatomy", 40}}}};
    const std::map<std::string, std::int64_t> ids{{"Rifle", 1}, {"Aim", 2}, {"Anatomy", 3}};
    const std::vector<SkillGoal> goals{profession_goal(10, "Sniper", 5), skill_goal(11, "Rifle", 100),
                                       skill_goal(12, "Anatomy", 100), skill_goal(13, "Unknown", 5)};
    // Ids come in goal order without repeats: Sniper gives 1 and 2, the Rifle goal adds nothing
    // new, Anatomy gives 3, and Unknown has no id to give.
    EXPECT_EQ(goal_skill_ids(goals, professions, ids), (std::vector<std::int64_t>{1, 2, 3}));
    // Goal 10 is the Sniper goal. Goal 11 stays visible and is about Rifle too, but that does not
    // keep skill 1 out of the hidden set.
    const std::set<std::int64_t> hidden = hidden_goal_skill_ids(goals, {10}, professions, ids);
    EXPECT_EQ(hidden, (std::set<std::int64_t>{1, 2})) << "Rifle goes with the hidden profession goal";
    const std::vector<SkillGainRow> rows{{1, 1, 1}, {1, 2, 1}, {1, 3, 1}};
    const auto kept = rows_without(rows, hidden);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].skill_id, 3);

    // Profession lines for the visible goals: Rifle brings Sniper, Anatomy Looter.
    const auto chosen = goal_chart_professions(goals, {10}, professions);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].name, "Sniper");
    EXPECT_EQ(chosen[1].name, "Looter");
    // With every goal hidden, no profession is left to draw.
    EXPECT_TRUE(goal_chart_professions(goals, {10, 11, 12, 13}, professions).empty());

    // Picked professions that share skills load each skill once.
    const std::vector<ProfessionMeta> sharing{{"A", std::nullopt, {{"Rifle", 1}, {"Aim", 1}}},
                                              {"B", std::nullopt, {{"Aim", 1}, {"Nameless", 1}}}};
    // Aim belongs to both professions but is listed once, and Nameless is dropped because it has
    // no id.
    EXPECT_EQ(custom_skill_ids("professions", {}, {"A", "B"}, sharing, ids), (std::vector<std::int64_t>{1, 2}));
    // In skills mode the picked professions are ignored and the ids keep the order they were
    // picked in, not numeric order.
    EXPECT_EQ(custom_skill_ids("skills", {9, 4}, {"A"}, sharing, ids), (std::vector<std::int64_t>{9, 4}));
}

TEST(SkillDashboardModel, LiveGainsJoinOnlyTheSeriesReadForTheirSkill) {
    std::map<std::int64_t, double> baselines{{1, 100}};
    // Each series holds its rows and the skill ids it was read for; the ids decide which live
    // gains it accepts.
    DashboardSeries goals{{}, {1, 2}};
    DashboardSeries top{{}, {3}};
    DashboardSeries custom{{}, {}};
    // Skill 1 is listed by the goals series alone, so one row is added there, and its baseline
    // grows from 100 to 102.5 to stay the value as of now.
    add_live_gain(1, 2.5, MODEL_NOW, baselines, {&goals, &top, &custom});
    add_live_gain(4, 1.0, MODEL_NOW, baselines, {&goals, &top, &custom});
    EXPECT_DOUBLE_EQ(baselines[1], 102.5);
    // Skill 4 belongs to no series and had no baseline, yet its gain is still counted, starting
    // from 0.
    EXPECT_DOUBLE_EQ(baselines[4], 1.0);
    ASSERT_EQ(goals.rows.size(), 1u);
    EXPECT_EQ(goals.rows[0].ts, MODEL_NOW);
    EXPECT_TRUE(top.rows.empty());
    EXPECT_TRUE(custom.rows.empty());
}

TEST(SkillDashboardModel, ProfessionLinesEndAtTheStoredLevel) {
    // The category puts Strength into the attribute set, which the level calculation receives as a
    // separate argument.
    const std::vector<SkillMeta> metadata{{"Rifle", "Combat", std::nullopt, true, false, {}},
                                          {"Strength", "Attributes", std::nullopt, true, false, {}}};
    const std::vector<ProfessionMeta> professions{{"Sniper", std::nullopt, {{"Rifle", 50}, {"Strength", 10}}}};
    const std::map<std::int64_t, std::string> names{{1, "Rifle"}, {2, "Strength"}};
    const SkillPoints values{{"Rifle", 2000}, {"Strength", 10}};
    // Taking these gains off the stored values gives the values before the period: Rifle 2000 -
    // 1000 = 1000 and Strength 10 - 6 = 4. At time 100 Strength is at 9 while Rifle is still at
    // 1000; at time 200 both reach their stored values.
    const std::vector<SkillGainRow> rows{{200, 1, 1000}, {100, 2, 5}, {200, 2, 1}};
    const auto lines = profession_lines(rows, professions, values, metadata, MODEL_NOW, names);
    ASSERT_EQ(lines.size(), 1u);
    const auto attributes = build_attribute_skill_set(metadata);
    auto level = [&](double rifle, double strength) {
        return calculate_profession_level({{"Rifle", rifle}, {"Strength", strength}}, professions[0].skills,
                                          attributes);
    };
    // Two gains share time 200 and make one point, so there are two times and the closing point at
    // MODEL_NOW.
    ASSERT_EQ(lines[0].data.size(), 3u);
    EXPECT_EQ(lines[0].data[0].first, 100);
    EXPECT_DOUBLE_EQ(lines[0].data[0].second, level(1000, 9));
    EXPECT_DOUBLE_EQ(lines[0].data[1].second, level(2000, 10));
    EXPECT_EQ(lines[0].data[2], (std::pair<std::int64_t, double>{MODEL_NOW, level(2000, 10)}));
    // Without gains there are no lines at all, not flat ones.
    EXPECT_TRUE(profession_lines({}, professions, values, metadata, MODEL_NOW, names).empty());
}

// The lines as the rules say, level by level through calculate_profession_level over the values
// of each time: the lines worked out once per profession must give the very same numbers.
TEST(SkillDashboardModel, ProfessionLinesAgreeWithTheLevelOfEveryTime) {
    const std::vector<std::string> skills{"Rifle", "Strength", "Agility", "Aim", "Botany", "Unnamed"};
    const std::vector<SkillMeta> metadata{{"Strength", "Attributes", std::nullopt, true, false, {}},
                                          {"Agility", "Attributes", std::nullopt, true, false, {}},
                                          {"Rifle", "Combat", std::nullopt, true, false, {}}};
    // A skill twice in one profession, a skill no row names, two ids of one name, an unnamed id.
    const std::vector<ProfessionMeta> professions{
        {"Sniper", std::nullopt, {{"Rifle", 50}, {"Strength", 10}, {"Aim", 35.5}, {"Rifle", 5}}},
        {"Gardener", std::nullopt, {{"Botany", 70}, {"Agility", 3}, {"Laser", 20}}},
        {"Empty", std::nullopt, {}}};
    const std::map<std::int64_t, std::string> names{{1, "Rifle"}, {2, "Strength"}, {3, "Agility"},
                                                    {4, "Aim"},   {5, "Botany"},   {7, "Aim"}};
    // Laser has points but no id, so no gain moves it. Botany has an id but no stored value and is
    // taken as 0.
    const SkillPoints values{{"Rifle", 2345.7}, {"Strength", 12.9}, {"Agility", 8.4}, {"Aim", 1500.2}, {"Laser", 77}};
    // The fixed seed draws the same rows on every run, so a failure can be repeated.
    std::mt19937 random(1203);
    std::vector<SkillGainRow> rows;
    // The times fall on 60 hourly steps, so many of the 400 rows share one. Ids run from 1 to 8,
    // of which 6 and 8 have no name, and amounts from 0 to 27. Braces evaluate their entries from
    // left to right, which keeps the order of the draws fixed.
    for (int i = 0; i < 400; ++i)
        rows.push_back({static_cast<std::int64_t>(1000 + random() % 60 * 3600),
                        static_cast<std::int64_t>(1 + random() % 8), static_cast<double>(random() % 1000) / 37.0});
    const auto lines = profession_lines(rows, professions, values, metadata, MODEL_NOW, names);

    // The plain way: the values before the period, then at each time the gains up to it added.
    std::vector<SkillGainRow> ordered = rows;
    // A stable sort keeps rows of equal time in their drawn order. Sums of doubles depend on that
    // order, and the comparison at the end is exact.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.ts < b.ts; });
    std::map<std::int64_t, double> totals;
    for (const auto& row : ordered) totals[row.skill_id] += row.amount;
    std::map<std::string, std::int64_t> named;
    // Ids are visited in rising order and a later one overwrites an earlier one of the same name.
    // Aim therefore ends up with id 7, and the gains of id 4 do not count towards it.
    for (const auto& [id, total] : totals)
        if (names.contains(id)) named[names.at(id)] = id;
    const auto attributes = build_attribute_skill_set(metadata);
    ASSERT_EQ(lines.size(), professions.size());
    for (std::size_t p = 0; p < professions.size(); ++p) {
        SkillPoints base;
        for (const auto& skill : professions[p].skills) {
            double points = values.contains(skill.name) ? values.at(skill.name) : 0.0;
            // The stored value already includes the period's gains, so removing their total gives
            // the value before the first of them.
            if (named.contains(skill.name)) points -= totals[named[skill.name]];
            // Rifle appears twice in Sniper; both passes write the same number, so the repeat does
            // no harm here.
            base[skill.name] = points;
        }
        std::map<std::int64_t, double> running;
        std::vector<std::pair<std::int64_t, double>> expected;
        for (std::size_t r = 0; r < ordered.size(); ++r) {
            running[ordered[r].skill_id] += ordered[r].amount;
            // Skips to the last row of each time, so that a point includes all gains of its time
            // and no time appears twice.
            if (r + 1 < ordered.size() && ordered[r + 1].ts == ordered[r].ts) continue;
            SkillPoints at = base;
            // Starts from a fresh copy of the base at every time and adds the running sum once;
            // reusing the previous copy would count earlier gains again.
            for (auto& [name, points] : at)
                if (named.contains(name) && running.contains(named[name])) points += running[named[name]];
            expected.emplace_back(ordered[r].ts, calculate_profession_level(at, professions[p].skills, attributes));
        }
        // The line is carried on at its last level to the present.
        expected.emplace_back(MODEL_NOW, expected.back().second);
        EXPECT_EQ(lines[p].name, professions[p].name);
        // Compares doubles without a tolerance, so a change in the order in which profession_lines
        // adds the gains can fail here through rounding alone.
        EXPECT_EQ(lines[p].data, expected) << professions[p].name;
    }
}

}  // namespace
// Zero or fewer waiting gains give an empty text. One gain takes the singular wording, and larger
// counts get thousands separators.
TEST(SkillDashboardModel, WaitingGainsNoticeCountsTheKeptGains) {
    const struct {
        std::int64_t waiting;
        const char* text;
    } cases[] = {
        {0, ""},
        {-1, ""},
        {1,
         "The skill list has not been loaded from the service yet. 1 skill gain from the chat log is kept and will "
         "show once it is."},
        {36535,
         "The skill list has not been loaded from the service yet. 36,535 skill gains from the chat log are kept and "
         "will show once it is."},
    };
    for (const auto& c : cases) EXPECT_EQ(waiting_gains_notice(c.waiting), c.text) << c.waiting;
    // The second argument selects the wording for a list that arrived but could not be read.
    EXPECT_EQ(waiting_gains_notice(6288, true),
              "The skill list from the service could not be read. 6,288 skill gains from the chat log are kept and "
              "will show once a readable list arrives.");
    // With nothing waiting the text stays empty, even when the list was unreadable.
    EXPECT_EQ(waiting_gains_notice(0, true), "");
}

TEST(SkillDashboardModel, AnEmptyPeriodNamesTheStoredGainsAndTheShortestPeriodWithThem) {
    const struct {
        std::int64_t back;  // seconds before now of the newest gain
        int period;
    } reaching[] = {{0, 0},          {3599, 0},        {3601, 1},        {2 * 86400, 2},
                    {60 * 86400, 4}, {100 * 86400, 5}, {364 * 86400, 6}, {400 * 86400, 7}};
    // The result is the index of the shortest period that still includes the newest gain: 3599
    // seconds back fits into the hour of period 0, while 3601 needs the day of period 1. At 400
    // days just period 7, which has no lower limit, reaches far enough.
    for (const auto& c : reaching) EXPECT_EQ(period_reaching(MODEL_NOW - c.back, MODEL_NOW), c.period) << c.back;

    EXPECT_EQ(older_gains_notice("1 month", 25208, "2026-03-01", "2026-03-31"),
              "No skill gains fall in this period (1 month).\n\n25,208 skill gains are stored, from 2026-03-01 to "
              "2026-03-31.");
    // When the first and last day are the same the text names one date, and a single gain also
    // loses the word "all".
    EXPECT_EQ(older_gains_notice("1 hour", 3, "2026-03-01", "2026-03-01"),
              "No skill gains fall in this period (1 hour).\n\n3 skill gains are stored, all from 2026-03-01.");
    EXPECT_EQ(older_gains_notice("Custom", 1, "2026-03-01", "2026-03-01"),
              "No skill gains fall in this period (Custom).\n\n1 skill gain is stored, from 2026-03-01.");
}

}  // namespace quillane
