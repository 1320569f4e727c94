// The Dashboard tab over a real store file seeded with gains from an hour to a year back, a small
// catalogue with its skill reference file, and an injected clock. Loads run on real threads the
// fixture joins; the tests wait on the dashboard's counters, never on time.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

#include "api/data_client.h"
#include "core/config.h"
#include "core/skill_id_map.h"
#include "core/store/database.h"
#include "core/threads.h"
#include "skills/skill_data_manager.h"
#include "skills/skill_store.h"
#include "support/modal_driver.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/skills/goal_dialog.h"
#include "ui/skills/goal_progress_card.h"
#include "ui/skills/skill_picker_dialog.h"
#include "ui/skills/skills_dashboard.h"
#include "ui/widgets/multi_line_chart.h"

namespace quillane {

namespace {

// 1,800,000,000 is a whole hour, 08:00 UTC, so now is 08:20:34. A raw row keeps its odd seconds,
// while hourly and daily sums start on whole hours and days; the remainder of a time thus tells
// which table it came from.
constexpr std::int64_t DASH_NOW = 1'800'000'000 + 1234;  // not on an hour
constexpr std::int64_t DASH_HOUR = 3600;
constexpr std::int64_t DASH_DAY = 86400;
constexpr std::int64_t DASH_RIFLE = 1;
constexpr std::int64_t DASH_AIM = 2;
constexpr std::int64_t DASH_ANATOMY = 3;
// Not in the reference file, so the dashboard has no name for it and falls back to showing "ID
// 99".
constexpr std::int64_t DASH_UNNAMED = 99;

}  // namespace

class SkillsDashboardTest : public ::testing::Test {
protected:
    SkillsDashboardTest() {
        // The reference path is one setting for the whole process; it is kept here and put back by
        // the destructor, so other tests find it unchanged.
        saved_reference_ = skill_reference_path();
        testing::write_file(dir.path() / "skill_reference.json",
                            R"([{"id": 1, "name": "Rifle"}, {"id": 2, "name": "Aim"}, {"id": 3, "name": "Anatomy"},
                       {"id": 4, "name": "Strength"}])");
        set_skill_reference_path(dir.file("skill_reference.json"));
        config.set(&AppConfig::api_base_url, std::string("http://127.0.0.1:9"));
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        data_client = std::make_unique<DataClient>(config, options);
        manager = std::make_unique<SkillDataManager>(*data_client, nullptr, &db);
        metadata = {{"Rifle", "Combat", std::nullopt, true, false, {}},
                    {"Aim", "Combat", std::nullopt, true, false, {}},
                    {"Anatomy", "Medical", std::nullopt, true, false, {}},
                    {"Strength", "Attributes", std::nullopt, true, false, {}}};
        // Sniper stands before Looter on purpose: the picker sorts by name and the chart follows
        // this order, so a test can tell the two apart.
        professions = {{"Sniper", "Combat", {{"Rifle", 50}, {"Aim", 30}}}, {"Looter", "Misc", {{"Anatomy", 40}}}};
        // Thresholds are the points at which a rank begins: 150 points is Amateur, 1000 is already
        // Grand Master.
        ranks = {{"Newcomer", 0}, {"Amateur", 100}, {"Grand Master", 1000}};
    }
    ~SkillsDashboardTest() override {
        // Clearing the vector joins the threads. A job may still be working for the dashboard, so
        // this comes first, then the dashboard goes, and the reference path is restored when
        // nobody reads it any more.
        jobs.clear();
        dashboard.reset();
        set_skill_reference_path(saved_reference_);
    }

    // Fills the store and has the manager load from it, so the dashboard sees the same values from
    // either side.
    void seed_values(const Json& values) {
        SkillStore(db).upsert_local_skill_values(values, "sync_pull", false);
        manager->load_from_local();
    }
    // Inserts into the raw table only; the hourly and daily sums have to come from the dashboard's
    // own rollup. Plain SQL also takes an id that no skill list knows.
    void gain(std::int64_t ts, std::int64_t id, double amount) {
        db.execute("INSERT INTO skill_gains (ts, skill_id, amount) VALUES (?, ?, ?)", {ts, id, amount});
    }
    // Gains of every skill from an hour to a year back, none on a whole hour.
    void seed_year() {
        // Cumulative counts for each skill: two gains within an hour, four within a day, five
        // within a week, six within 30 days and eight within a year. The expected sums and row
        // counts in the tests follow from these.
        for (std::int64_t back : {std::int64_t{20 * 60}, std::int64_t{50 * 60}, 5 * DASH_HOUR, 20 * DASH_HOUR,
                                  3 * DASH_DAY, 20 * DASH_DAY, 100 * DASH_DAY, 300 * DASH_DAY}) {
            gain(DASH_NOW - back, DASH_RIFLE, 2.0);
            // The few seconds of shift keep the times of the three skills apart, and the amounts
            // 2, 1 and 0.5 fix their order as Rifle, Aim, ID 99 in each period.
            gain(DASH_NOW - back - 7, DASH_AIM, 1.0);
            gain(DASH_NOW - back - 11, DASH_UNNAMED, 0.5);
        }
    }

    // Builds and shows a dashboard over the fixture's data. The services hand out references to
    // the fixture's lists and its live map, so a change made there by a test is seen at the next
    // call. A test that calls this twice clears the jobs in between.
    SkillsDashboard& make(bool with_database = true) {
        dashboard = std::make_unique<SkillsDashboard>(SkillsDashboardServices{
            .manager = *manager,
            .database = with_database ? &db : nullptr,
            .run_job =
                [this](const char* name, std::function<void()> body) {
                    ++jobs_started;
                    // The stop token is ignored, so destroying the thread waits until the body has
                    // run to its end. Finished threads stay in the vector until it is cleared.
                    jobs.push_back(start_jthread(name, [body = std::move(body)](std::stop_token) { body(); }));
                },
            .now = [this] { return clock; },
            .metadata = [this]() -> const std::vector<SkillMeta>& { return metadata; },
            .professions = [this]() -> const std::vector<ProfessionMeta>& { return professions; },
            .thresholds = [this]() -> const std::vector<RankThreshold>& { return ranks; },
            .live_gains = [this]() -> const std::map<std::string, double>& { return live; },
            .show_tab = {},
            .is_current = [] { return true; },
        });
        dashboard->resize(1000, 700);
        dashboard->show();
        return *dashboard;
    }
    // One full load, applied.
    void load(SkillsDashboard& dash) {
        // The count is taken before the refresh and the wait is for a higher one, so the helper
        // works however many loads came earlier.
        const int applied = dash.counters().loads_applied;
        dash.refresh_dashboard();
        ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied > applied; }));
    }
    static std::vector<std::int64_t> times(const DashboardSeries& series) {
        std::vector<std::int64_t> out;
        for (const SkillGainRow& row : series.rows) out.push_back(row.ts);
        return out;
    }

    testing::TempDir dir;
    Database db{dir.file("store.db")};
    SharedConfig config;
    std::unique_ptr<DataClient> data_client;
    std::unique_ptr<SkillDataManager> manager;
    std::vector<SkillMeta> metadata;
    std::vector<ProfessionMeta> professions;
    std::vector<RankThreshold> ranks;
    // The tests put a gain in this map and then call on_live_gain() with the same amount, since
    // the dashboard is told of the gain but reads the sums from here.
    std::map<std::string, double> live;
    // Nothing here moves it, so a load and a live gain get the same now and their times can be
    // compared exactly.
    std::int64_t clock = DASH_NOW;
    std::string saved_reference_;
    int jobs_started = 0;
    std::unique_ptr<SkillsDashboard> dashboard;
    std::vector<std::jthread> jobs;  // joined before the dashboard goes
};

TEST_F(SkillsDashboardTest, WithoutAStoreShowsOnboardingAndStartsNothing) {
    SkillsDashboard& dash = make(false);
    dash.refresh_dashboard();
    EXPECT_TRUE(dash.widgets().onboarding->isVisible());
    EXPECT_TRUE(dash.widgets().onboarding->text().startsWith("No skill data yet."));
    EXPECT_FALSE(dash.widgets().loading->isVisible());
    // Without a store no thread is started at all, so the notice is shown straight away and needs
    // no wait.
    EXPECT_EQ(jobs_started, 0);
}

// A first start: no values, no gains, yet skill gains arrive live. The onboarding notice stays
// the one message: no empty chart ("No data") joins it.
TEST_F(SkillsDashboardTest, LiveGainsWithoutDataLeaveTheOnboardingNoticeAlone) {
    SkillsDashboard& dash = make();
    load(dash);
    ASSERT_TRUE(dash.widgets().onboarding->isVisible());
    live["Rifle"] = 1;
    dash.on_live_gain("Rifle", 1);
    // This would redraw the chart from the live gains; with the notice up it must leave the chart
    // hidden.
    dash.live_refresh();
    EXPECT_TRUE(dash.widgets().onboarding->isVisible());
    EXPECT_FALSE(dash.widgets().chart->isVisible());
    load(dash);  // a load with live gains waiting refreshes them too
    EXPECT_TRUE(dash.widgets().onboarding->isVisible());
    EXPECT_FALSE(dash.widgets().chart->isVisible());
}

// Gains stored after the dashboard showed that there was nothing (the chat log's gains got their
// ids when the skill list came): the next live gain reads the store again, and the top gains show
// without a period change or a restart.
TEST_F(SkillsDashboardTest, GainsStoredAfterAnEmptyLoadShowAtTheNextLiveGain) {
    SkillsDashboard& dash = make();
    load(dash);
    ASSERT_TRUE(dash.widgets().onboarding->isVisible());
    // Ten minutes old, so it lies within the default period of a month.
    gain(DASH_NOW - 600, DASH_RIFLE, 2.5);
    live["Rifle"] = 0.5;
    dash.on_live_gain("Rifle", 0.5);
    const int applied = dash.counters().loads_applied;
    // The page calls this when gains have come in. Because the dashboard is showing its empty
    // notice, the call starts a load instead of only redrawing.
    dash.gains_arrived();
    EXPECT_TRUE(dash.widgets().onboarding->isVisible());  // a quiet load: the notice stays until it ends
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied > applied; }));
    EXPECT_FALSE(dash.widgets().onboarding->isVisible());
    ASSERT_EQ(dash.widgets().gains_table->rowCount(), 1);
    EXPECT_EQ(dash.widgets().gains_table->item(0, 0)->text(), "Rifle");
    // The total comes from the stored row alone: 2.50, not 3.00 with the live 0.5 added on top.
    EXPECT_EQ(dash.widgets().gains_table->item(0, 1)->text(), "+2.50");
    EXPECT_TRUE(dash.widgets().chart->isVisible());
}

// A notice that stays after the quiet load (live gains, nothing stored) starts no further load:
// only the next gain refresh reads again.
TEST_F(SkillsDashboardTest, AQuietLoadThatFindsNothingStartsNoOther) {
    SkillsDashboard& dash = make();
    load(dash);
    live["Rifle"] = 0.5;
    const int started = dash.counters().loads_started;
    dash.gains_arrived();
    // The first load made the counter 1, so 2 is the quiet load.
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied == 2; }));
    EXPECT_TRUE(dash.widgets().onboarding->isVisible());
    // A follow-up load would be started from a queued event, so a few rounds of the event loop
    // give it the chance to show up in the counter.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(dash.counters().loads_started, started + 1);
    EXPECT_EQ(dash.counters().loads_applied, 2);
}

// Without the skill list the chat log's gains wait by name: the notice says so, and how many.
TEST_F(SkillsDashboardTest, GainsWaitingForTheSkillListAreCountedInTheNotice) {
    // With no reference file a name cannot be turned into an id, so the gains below are stored
    // under their names and stay out of the charts.
    set_skill_reference_path(dir.file("missing.json"));
    for (int i = 0; i < 3; ++i) db.insert_named_skill_gain(DASH_NOW - 60 * i, "Rifle", 0.1);
    SkillsDashboard& dash = make();
    load(dash);
    ASSERT_TRUE(dash.widgets().onboarding->isVisible());
    EXPECT_EQ(dash.widgets().onboarding->text(),
              "No skill data yet.\n\nThe skill list has not been loaded from the service yet. 3 skill gains from the "
              "chat log are kept and will show once it is.");
    db.insert_named_skill_gain(DASH_NOW, "Aim", 0.1);
    dash.on_shown();  // showing the tab again counts afresh
    // The wait looks at the text, which is what must change: from 3 gains to 4 once the new row is
    // counted.
    ASSERT_TRUE(testing::run_events_until([&] { return dash.widgets().onboarding->text().contains("4 skill gains"); }));
}

// A list on the disk that cannot be read (an entry without an id) is not a list still to come.
TEST_F(SkillsDashboardTest, AnUnreadableSkillListIsSaidAsSuchWithTheKeptGains) {
    // The second entry has no id, which makes the whole list unreadable, even though Rifle's entry
    // is complete.
    testing::write_file(dir.path() / "broken.json", R"([{"id": 1, "name": "Rifle"}, {"name": "Aim"}])");
    set_skill_reference_path(dir.file("broken.json"));
    for (int i = 0; i < 2; ++i) db.insert_named_skill_gain(DASH_NOW - 60 * i, "Aim", 0.1);
    SkillsDashboard& dash = make();
    load(dash);
    ASSERT_TRUE(dash.widgets().onboarding->isVisible());
    EXPECT_EQ(dash.widgets().onboarding->text(),
              "No skill data yet.\n\nThe skill list from the service could not be read. 2 skill gains from the chat "
              "log are kept and will show once a readable list arrives.");
}

// Gains stored only before the period: the notice says that none fall in it, how many are stored
// and from when to when, and offers the shortest period that holds the newest of them.
TEST_F(SkillsDashboardTest, AnEmptyPeriodWithOlderGainsSaysSoAndOffersALongerOne) {
    struct Case {
        std::int64_t newest_back;  // the newest gain, days back
        int period;                // shown first
        const char* offered;       // the button, or "" when none
        int offered_period;
    };
    // Worked through: a newest gain 60 days old misses the default month and fits 3 months; one
    // 200 days old needs 1 year; one 2000 days old misses even the year, so only All is left.
    for (const Case& c : {Case{60, DEFAULT_PERIOD_INDEX, "Show 3 months", 4}, Case{200, 0, "Show 1 year", 6},
                          Case{2000, 6, "Show All", 7}}) {
        SCOPED_TRACE(c.newest_back);
        // The sums and the rollup state go with the raw rows. Left behind, they would let the
        // gains of the case before show up in this one.
        db.execute("DELETE FROM skill_gains");
        db.execute("DELETE FROM skill_gains_hourly");
        db.execute("DELETE FROM skill_gains_daily");
        db.execute("DELETE FROM skill_gains_rollup_state");
        // An older second gain makes the stored count 2 and gives the notice a span of dates. The
        // offer goes by the newest gain, not by this one.
        gain(DASH_NOW - (c.newest_back + 30) * DASH_DAY, DASH_RIFLE, 1.0);
        gain(DASH_NOW - c.newest_back * DASH_DAY, DASH_RIFLE, 2.0);
        SkillsDashboard& dash = make();
        // A new dashboard opens on the default period, so that case only needs a load; selecting
        // any other period starts the load by itself.
        if (c.period != DEFAULT_PERIOD_INDEX) {
            const int applied = dash.counters().loads_applied;
            dash.select_period(c.period);
            ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied > applied; }));
        } else {
            load(dash);
        }
        ASSERT_TRUE(dash.widgets().onboarding->isVisible());
        const QString text = dash.widgets().onboarding->text();
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("No skill gains fall in this period (%1).")
                                .arg(QString::fromUtf8(TIME_PERIODS[static_cast<std::size_t>(c.period)].label.data()))))
            << text.toStdString();
        EXPECT_TRUE(text.contains("2 skill gains are stored, from ")) << text.toStdString();
        EXPECT_FALSE(text.contains("No skill data yet"));
        QPushButton* longer = dash.widgets().longer_period;
        ASSERT_TRUE(longer->isVisible());
        EXPECT_EQ(longer->text(), c.offered);
        const int applied = dash.counters().loads_applied;
        longer->click();
        ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied > applied; }));
        EXPECT_EQ(dash.period_index(), c.offered_period);
        EXPECT_FALSE(dash.widgets().onboarding->isVisible());
        EXPECT_FALSE(longer->isVisible());
        ASSERT_EQ(dash.widgets().gains_table->rowCount(), 1);
        EXPECT_EQ(dash.widgets().gains_table->item(0, 0)->text(), "Rifle");
        // The same order as in the destructor: the threads are joined before the dashboard they
        // work for goes, and the next case builds its own.
        jobs.clear();
        dashboard.reset();
    }
}

TEST_F(SkillsDashboardTest, EachPeriodReadsTopGainsFromItsOwnTable) {
    seed_values({{"Rifle", 1000}, {"Aim", 50}});
    seed_year();
    SkillsDashboard& dash = make();
    EXPECT_EQ(dash.period_index(), DEFAULT_PERIOD_INDEX);
    load(dash);
    EXPECT_TRUE(dash.widgets().gains_table->isVisible());
    EXPECT_EQ(dash.widgets().gains_title->text(), "Top Gaining Skills (1 month)");
    QTableWidget* table = dash.widgets().gains_table;
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 0)->text(), "Rifle");
    // 20 and 50 minutes, 5 and 20 hours, 3 and 20 days back: six times 2.0 makes 12.00.
    EXPECT_EQ(table->item(0, 1)->text(), "+12.00");  // six gains within 30 days
    EXPECT_EQ(table->item(0, 2)->text(), "1,000.00");
    EXPECT_EQ(table->item(0, 3)->text(), "Grand Master");
    // The third row is the id without a name; with no name there is no stored value either, so its
    // current value is 0.00.
    EXPECT_EQ(table->item(2, 0)->text(), "ID 99");
    EXPECT_EQ(table->item(2, 2)->text(), "0.00");

    struct Case {
        int period;
        std::int64_t align;  // 1: raw rows
        std::size_t rifle_rows;
    };
    // Rifle's rows traced: the hour has 2 raw gains. The day has 4 gains in 4 different hours. In
    // the third period the gains 20 minutes, 50 minutes and 5 hours back share today, so 5 gains
    // make 3 daily rows. Over the year 8 gains fall on 6 days.
    for (const Case& c : {Case{0, 1, 2}, Case{1, DASH_HOUR, 4}, Case{2, DASH_DAY, 3}, Case{6, DASH_DAY, 6}}) {
        const int applied = dash.counters().loads_applied;
        dash.widgets().periods[static_cast<std::size_t>(c.period)]->click();
        ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied > applied; }));
        std::size_t rifle = 0;
        for (const SkillGainRow& row : dash.top_series().rows) {
            // With an align of 1 this holds for any time, so raw rows pass here and get their own
            // check below.
            EXPECT_EQ(row.ts % c.align, 0) << "period " << c.period;
            if (row.skill_id == DASH_RIFLE) ++rifle;
        }
        EXPECT_EQ(rifle, c.rifle_rows) << "period " << c.period;
        if (c.align == 1) {
            EXPECT_NE(dash.top_series().rows.front().ts % DASH_HOUR, 0) << "1 hour reads raw rows";
        }
    }
    // The chart ends each line at the stored value, at now.
    const auto& lines = dash.widgets().chart->series();
    auto rifle = std::find_if(lines.begin(), lines.end(), [](const ChartSeries& line) { return line.name == "Rifle"; });
    ASSERT_NE(rifle, lines.end());
    // The last point is the stored value at the moment of the load, not at the time of the last
    // gain, so the line reaches the right edge.
    EXPECT_EQ(rifle->data.back(), (std::pair<std::int64_t, double>{DASH_NOW, 1000.0}));

    // No goals: the goals view shows the top gains, and a live refresh redraws them, not the goals.
    ASSERT_EQ(dash.view_mode(), "goals");
    live["Rifle"] = 1;
    dash.on_live_gain("Rifle", 1);
    dash.live_refresh();
    ASSERT_FALSE(dash.widgets().chart->series().empty());
    // Stored 1000 plus the live 1: the table follows live gains without another load.
    EXPECT_EQ(dash.widgets().gains_table->item(0, 2)->text(), "1,001.00");
}

TEST_F(SkillsDashboardTest, QuickPeriodSwitchesEndOnTheLastChosenWithItsOwnData) {
    seed_values({{"Rifle", 1000}});
    seed_year();
    SkillsDashboard& dash = make();
    // Every period in a row without waiting; only the last one's result is applied.
    for (std::size_t i = 0; i < TIME_PERIODS.size(); ++i) dash.widgets().periods[i]->click();
    // Goes back to the first period after all the others, so the expected result belongs to a
    // period that was also asked for earlier.
    dash.widgets().periods[0]->click();
    ASSERT_TRUE(testing::run_events_until([&] {
        // A load ends either applied or dropped, so when the two add up to the loads started, none
        // is still under way and the counters are final.
        return dash.counters().loads_applied + dash.counters().loads_dropped == dash.counters().loads_started;
    }));
    EXPECT_EQ(dash.counters().loads_applied, 1);
    EXPECT_EQ(dash.period_index(), 0);
    EXPECT_EQ(dash.widgets().gains_title->text(), "Top Gaining Skills (1 hour)");
    ASSERT_EQ(dash.top_gains().size(), 3u);
    // Two gains of 2.0 within the hour. A late result from a longer period would give more, such
    // as 8.0 for the day.
    EXPECT_DOUBLE_EQ(dash.top_gains()[0].total_amount, 4.0) << "the two gains of the last hour";
}

TEST_F(SkillsDashboardTest, GoalCardsShowProgressPageAndHideTheirLines) {
    seed_values({{"Rifle", 1500}, {"Aim", 40}, {"Anatomy", 10}});
    seed_year();
    // seed_year() has no gains for Anatomy; this one gives it a line on the chart.
    gain(DASH_NOW - 600, DASH_ANATOMY, 1);
    SkillStore store(db);
    store.add_goal("skill_points", "Rifle", 2000, 1000.0);
    store.add_goal("profession_level", "Sniper", 50, 0.0);
    // Seven more goals make nine, enough for three pages at this width.
    for (int i = 0; i < 7; ++i) store.add_goal("skill_points", "Anatomy", 100 + i, 10.0);
    SkillsDashboard& dash = make();
    dash.resize(620, 700);  // about 600 px for the cards: two columns
    load(dash);
    EXPECT_EQ(dash.view_mode(), "goals");
    EXPECT_TRUE(dash.widgets().view_box->isVisible());
    EXPECT_EQ(dash.widgets().view_box->count(), 2);
    EXPECT_TRUE(dash.widgets().graph_mode->isVisible()) << "a profession goal offers profession lines";

    // The expected paging is worked out from the width the cards really got, so the test does not
    // depend on the platform's margins.
    const GoalPaging paging = goal_paging(dash.widgets().goals->width(), 9, 0);
    ASSERT_EQ(paging.pages, 3);
    ASSERT_NE(dash.widgets().page_label, nullptr);
    EXPECT_EQ(dash.widgets().page_label->text(), "Page 1/3");
    EXPECT_FALSE(dash.widgets().page_back->isEnabled());
    ASSERT_EQ(dash.goal_cards().size(), static_cast<std::size_t>(paging.per_page));
    GoalProgressCard* rifle = dash.goal_cards()[0];
    // From 1000 to 2000 with 1500 reached is 500 of 1000 points, so 50.0%. The bar counts in
    // thousandths and stands at 500.
    EXPECT_EQ(rifle->progress_label()->text(), "1,500 pts  50.0%");
    EXPECT_EQ(rifle->bar()->value(), 500);
    EXPECT_EQ(rifle->range_label()->text(), "1,000 \u2192 2,000 pts");

    // Hiding the profession goal takes Rifle and Aim off the chart, though Rifle has a goal of its own.
    auto names = [&] {
        std::set<std::string> out;
        for (const ChartSeries& line : dash.widgets().chart->series()) out.insert(line.name);
        return out;
    };
    EXPECT_EQ(names(), (std::set<std::string>{"Rifle", "Aim", "Anatomy"}));
    dash.goal_cards()[1]->eye_button()->click();
    EXPECT_FALSE(dash.goal_cards()[1]->is_chart_visible());
    EXPECT_EQ(names(), (std::set<std::string>{"Anatomy"}));
    // Shown again first, so the profession lines below are drawn with no goal hidden.
    dash.goal_cards()[1]->eye_button()->click();
    dash.toggle_graph_mode();
    // The button names the mode it leads to, so it says Skills while profession lines are drawn.
    EXPECT_EQ(dash.widgets().graph_mode->text(), "Skills");
    // Looter has no goal of its own; it appears because it builds on Anatomy, which the other
    // goals chart.
    EXPECT_EQ(names(), (std::set<std::string>{"Sniper", "Looter"}));

    // The last page, then deleting its goals moves back a page at the next display.
    dash.set_goal_page(paging.pages - 1);
    EXPECT_FALSE(dash.widgets().page_next->isEnabled());
    const int applied = dash.counters().loads_applied;
    // The goals beyond the first page are copied out before the loop, so deleting them does not
    // depend on the dashboard's own list staying as it is.
    for (const SkillGoal& goal :
         std::vector<SkillGoal>(dash.active_goals().begin() + paging.per_page, dash.active_goals().end()))
        store.delete_goal(goal.id);
    dash.refresh_dashboard();
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied > applied; }));
    EXPECT_EQ(dash.goal_page(), 0);
    // With the remaining goals on a single page the paging row is not built, so the pointer is
    // null and not merely a hidden label.
    EXPECT_EQ(dash.widgets().page_label, nullptr);
}

TEST_F(SkillsDashboardTest, GoalCheckCompletesReachedGoalsFromStoredValues) {
    seed_values({{"Rifle", 1500}, {"Aim", 10}});
    SkillStore store(db);
    store.add_goal("skill_points", "Rifle", 1200, 1000.0);  // reached
    store.add_goal("skill_points", "Aim", 20, 0.0);         // reached only with the live gain
    // 10 stored plus 50 live would pass Aim's target of 20, but the check goes by the stored value
    // and must leave the goal active.
    live["Aim"] = 50;
    SkillsDashboard& dash = make();
    dash.check_goal_completion();
    // The check runs as a job, so its own counter tells when the goals in the store can be read.
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().goal_checks == 1; }));
    const std::vector<Json> left = store.get_active_goals();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["target_name"], "Aim");
}

// The chat log stores each gain before the page hears of it: a load finds this run's live gains
// among its rows, so they raise the baseline and add no second row at the moment of the load.
TEST_F(SkillsDashboardTest, ALoadCountsTheLiveGainsItReadsOnce) {
    seed_values({{"Rifle", 1000}});
    gain(DASH_NOW - 100, DASH_RIFLE, 5);  // the live gain, as stored
    live["Rifle"] = 5;
    SkillsDashboard& dash = make();
    dash.select_period(0);
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied == 1; }));
    ASSERT_EQ(dash.top_series().rows.size(), 1u);
    // 1000 stored plus the live 5 gives 1005. The stored row is that same gain, so it must not be
    // counted a second time.
    EXPECT_DOUBLE_EQ(dash.baselines().at(DASH_RIFLE), 1005);
    const auto& lines = dash.widgets().chart->series();
    ASSERT_EQ(lines.size(), 1u);
    // The line reaches 1005 at the gain's own time and stays level until now. Counting the gain
    // twice would add a step at the end.
    EXPECT_EQ(lines[0].data, (std::vector<std::pair<std::int64_t, double>>{{DASH_NOW - 100, 1005}, {DASH_NOW, 1005}}));
    EXPECT_EQ(dash.widgets().gains_table->item(0, 2)->text(), "1,005.00");  // the same value as the line's end
}

TEST_F(SkillsDashboardTest, LiveGainsJoinOnlyTheSeriesOfTheirSkill) {
    seed_values({{"Rifle", 1000}, {"Anatomy", 5}});
    gain(DASH_NOW - 100, DASH_RIFLE, 5);
    gain(DASH_NOW - 50, DASH_RIFLE, 3);
    SkillStore(db).add_goal("skill_points", "Anatomy", 100, 0.0);
    SkillsDashboard& dash = make();
    // Loaded while the live map is still empty, so the baseline starts at the stored 1000 and the
    // rows keep their exact times.
    dash.select_period(0);  // raw rows
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied == 1; }));
    ASSERT_EQ(dash.view_mode(), "goals");
    EXPECT_TRUE(dash.goal_series().rows.empty());

    live["Rifle"] = 2;
    dash.on_live_gain("Rifle", 2);
    EXPECT_TRUE(dash.goal_series().rows.empty()) << "Rifle is no goal's skill";
    // The two stored gains plus one row for the live gain, which gets the current time.
    ASSERT_EQ(dash.top_series().rows.size(), 3u);
    EXPECT_EQ(dash.top_series().rows.back().ts, DASH_NOW);
    EXPECT_DOUBLE_EQ(dash.baselines().at(DASH_RIFLE), 1002);
    live["Anatomy"] = 1;
    dash.on_live_gain("Anatomy", 1);
    // Anatomy is a goal's skill but not among the top gainers, so its row goes into the goal
    // series and the top series stays at three.
    EXPECT_EQ(dash.goal_series().rows.size(), 1u);
    EXPECT_EQ(dash.top_series().rows.size(), 3u);
    dash.live_refresh();
    // 5 stored plus 1 live makes 6 points; with a start of 0 and a target of 100 that is 6.0%.
    EXPECT_EQ(dash.goal_cards()[0]->progress_label()->text(), "6 pts  6.0%");

    // The top chart steps back from the baseline: 1000 stored, live +2, gains 5 and 3.
    dash.widgets().view_box->setCurrentIndex(dash.widgets().view_box->findData(QStringLiteral("top_gains")));
    ASSERT_EQ(dash.view_mode(), "top_gains");
    const auto& lines = dash.widgets().chart->series();
    ASSERT_EQ(lines.size(), 1u);
    // Traced backwards: 1002 at now; taking off the live 2 gives 1000 at the gain of 3; taking off
    // that 3 gives 997 at the gain of 5. Each point shows the value after its own gain.
    EXPECT_EQ(lines[0].data, (std::vector<std::pair<std::int64_t, double>>{
                                 {DASH_NOW - 100, 997}, {DASH_NOW - 50, 1000}, {DASH_NOW, 1002}}))
        << "the live row lands at now";
}

TEST_F(SkillsDashboardTest, GoalDialogAddsAndEditsThroughTheStore) {
    seed_values({{"Rifle", 150}, {"Strength", 12}});
    SkillsDashboard& dash = make();
    load(dash);
    // Set up before the click, because the click opens a modal dialog and does not return until it
    // is closed.
    testing::when_modal<GoalDialog>([](GoalDialog* dialog) {
        dialog->target_box()->setCurrentText("Rifle");
        // Choosing the target fills in the current value, the rank it stands for (150 is past
        // Amateur's 100) and the same value as the start.
        EXPECT_EQ(dialog->current_label()->text(), "Current: 150.00 points (Amateur)");
        EXPECT_DOUBLE_EQ(dialog->start_field()->value(), 150);
        dialog->rank_box()->setCurrentIndex(3);
        // Qt sends activated only when a user picks an entry, not for setCurrentIndex(), so the
        // test sends it itself. Entry 3 is Grand Master, as the three ranks come after a first
        // entry that is none of them.
        emit dialog->rank_box()->activated(3);
        EXPECT_DOUBLE_EQ(dialog->target_field()->value(), 1000);
        dialog->ok_button()->click();
    });
    const int applied = dash.counters().loads_applied;
    dash.widgets().add_goal->click();
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied > applied; }));
    ASSERT_EQ(dash.active_goals().size(), 1u);
    EXPECT_EQ(dash.active_goals()[0].target_name, "Rifle");
    EXPECT_DOUBLE_EQ(dash.active_goals()[0].target_value, 1000);
    EXPECT_EQ(dash.active_goals()[0].start_value, 150.0);

    testing::when_modal<GoalDialog>([](GoalDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Edit Goal");
        // An existing goal keeps its target skill; only its values can be edited.
        EXPECT_FALSE(dialog->target_box()->isEnabled());
        dialog->target_field()->setValue(500);
        dialog->ok_button()->click();
    });
    const int edited = dash.counters().loads_applied;
    dash.goal_cards()[0]->edit_button()->click();
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied > edited; }));
    EXPECT_DOUBLE_EQ(dash.active_goals()[0].target_value, 500);

    const int deleted = dash.counters().loads_applied;
    dash.goal_cards()[0]->delete_button()->click();
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied > deleted; }));
    // No modal handler was set up for this click: the goal is deleted without a dialog, and the
    // reload shows the empty list.
    EXPECT_TRUE(dash.active_goals().empty());
}

TEST_F(SkillsDashboardTest, CustomPicksChartSkillsOrProfessionsAndClearBackToTop) {
    seed_values({{"Rifle", 1000}, {"Aim", 50}, {"Anatomy", 5}});
    seed_year();
    SkillsDashboard& dash = make();
    load(dash);
    testing::when_modal<SkillPickerDialog>([](SkillPickerDialog* picker) {
        // Switches the list to professions before the rows are clicked, so rows 0 and 1 below are
        // professions and not skills.
        picker->professions_radio()->setChecked(true);
        picker->table()->cellClicked(0, 0);  // Looter, first by name
        picker->table()->cellClicked(1, 0);  // Sniper
        picker->accept();
    });
    dash.widgets().pick->click();
    // Custom picks have a counter of their own, because they load their series without a full
    // dashboard load.
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().custom_applied == 1; }));
    EXPECT_EQ(dash.view_mode(), "custom");
    EXPECT_EQ(dash.custom_mode(), "professions");
    // Picked professions are loaded as the skills behind them: Rifle and Aim for Sniper, Anatomy
    // for Looter.
    EXPECT_EQ(dash.custom_series().skill_ids, (std::set<std::int64_t>{DASH_RIFLE, DASH_AIM, DASH_ANATOMY}));
    EXPECT_TRUE(dash.widgets().view_box->isVisible());
    std::vector<std::string> names;
    for (const ChartSeries& line : dash.widgets().chart->series()) names.push_back(line.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Sniper", "Looter"})) << "in the catalogue's order";

    // A period change reloads the custom series for the new range.
    const int applied = dash.counters().loads_applied;
    dash.widgets().periods[0]->click();
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied > applied; }));
    // Two gains each for Rifle and Aim; Anatomy is in the series' skills but has no stored gains.
    EXPECT_EQ(times(dash.custom_series()).size(), 4u) << "Rifle and Aim in the last hour";

    testing::when_modal<SkillPickerDialog>([](SkillPickerDialog* picker) {
        // The picker opens again in the mode of the last choice.
        EXPECT_TRUE(picker->profession_mode());
        picker->clear_button()->click();
        picker->accept();
    });
    dash.widgets().pick->click();
    // Dropping the picks reads nothing from the store, so the view is back on the top gains as
    // soon as the click returns.
    EXPECT_FALSE(dash.has_custom_picks());
    EXPECT_EQ(dash.view_mode(), "top_gains");
}

TEST_F(SkillsDashboardTest, ACustomRangeReplacesThePeriod) {
    seed_values({{"Rifle", 1000}});
    seed_year();
    SkillsDashboard& dash = make();
    testing::when_modal<QDialog>([](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Custom Time Range");
        // The fields are found by object name, as this dialog has no class of its own to offer
        // accessors.
        dialog->findChild<QSpinBox*>("days")->setValue(2);
        dialog->findChild<QPushButton*>("ok")->click();
    });
    dash.widgets().custom_range->click();
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().loads_applied == 1; }));
    // An index of -1 means that no preset period is chosen and the custom range applies.
    EXPECT_EQ(dash.period_index(), -1);
    EXPECT_EQ(dash.custom_range(), (DashRange{DASH_NOW - 2 * DASH_DAY, DASH_NOW}));
    EXPECT_EQ(dash.widgets().gains_title->text(), "Top Gaining Skills (Custom)");
    ASSERT_FALSE(dash.top_gains().empty());
    // Within two days lie the gains 20 and 50 minutes and 5 and 20 hours back: four times 2.0 is
    // 8.0. The one three days back stays out.
    EXPECT_DOUBLE_EQ(dash.top_gains()[0].total_amount, 8.0);
}

TEST_F(SkillsDashboardTest, ProfessionChartDrawsItsSkillsAndItsLevel) {
    seed_values({{"Rifle", 1000}, {"Aim", 50}});
    seed_year();
    SkillsDashboard& dash = make();
    // A name that is not in the catalogue is turned down before any job starts.
    dash.show_profession_chart("Nobody");
    EXPECT_EQ(jobs_started, 0);
    dash.show_profession_chart("Sniper");
    ASSERT_TRUE(testing::run_events_until([&] { return dash.counters().profession_charts == 1; }));
    std::vector<std::string> names;
    for (const ChartSeries& line : dash.widgets().chart->series()) names.push_back(line.name);
    ASSERT_EQ(names.size(), 3u);
    // The skill lines are compared as a set, so their order is left open; only the profession's
    // level has a fixed place, the last.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2), (std::set<std::string>{"Rifle", "Aim"}));
    EXPECT_EQ(names[2], "Sniper");
    EXPECT_EQ(dash.widgets().chart->series().back().color, theme::ACCENT);
}

TEST_F(SkillsDashboardTest, TheRollupReloadsTheCurrentTab) {
    seed_values({{"Rifle", 1000}});
    gain(DASH_NOW - 3 * DASH_DAY, DASH_RIFLE, 4);
    SkillsDashboard& dash = make();
    // The rollup runs as a job and then sets off a load, so both counters have to reach 1 before
    // the series can be checked.
    dash.refresh_rollups_bg();
    ASSERT_TRUE(
        testing::run_events_until([&] { return dash.counters().rollups == 1 && dash.counters().loads_applied == 1; }));
    ASSERT_EQ(dash.top_series().rows.size(), 1u);
    EXPECT_EQ(dash.top_series().rows[0].ts % DASH_DAY, 0) << "a month reads the daily sums the rollup made";
}

TEST_F(SkillsDashboardTest, WithoutTheReferenceFileGoalsAndTopGainsStillShow) {
    set_skill_reference_path(dir.file("missing.json"));
    seed_values({{"Rifle", 1500}});
    gain(DASH_NOW - 600, DASH_RIFLE, 2);
    SkillStore(db).add_goal("skill_points", "Rifle", 2000, 1000.0);
    SkillsDashboard& dash = make();
    load(dash);
    ASSERT_EQ(dash.goal_cards().size(), 1u);
    // Goals are stored by skill name and need no id, so the progress is right even without the
    // reference file.
    EXPECT_EQ(dash.goal_cards()[0]->progress_label()->text(), "1,500 pts  50.0%");
    dash.widgets().view_box->setCurrentIndex(dash.widgets().view_box->findData(QStringLiteral("top_gains")));
    // Stored gains carry only the id, so without the reference file the table can show nothing
    // better than "ID 1".
    EXPECT_EQ(dash.widgets().gains_table->item(0, 0)->text(), "ID 1");
}

}  // namespace quillane
