// The mob globals panel over a real data client and a fake "/api/globals/target/<name>" whose
// replies the test holds per period: paging and sorting, the refresh in place, the summary and
// table cells, the four states, and reports of a period the user has left.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>

#include "api/data_client.h"
#include "core/config.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/widgets/fancy_table.h"
#include "ui/widgets/multi_line_chart.h"
#include "ui/wiki/detail_view_probe.h"
#include "ui/wiki/mob_detail_view.h"
#include "ui/wiki/mob_globals_panel.h"

namespace quillane {

using testing::run_events_until;
namespace probe = testing::probe;

namespace {

// Recent globals are stamped 22:00:00Z, 13 minutes 20 seconds before this, which is why their age
// cell reads "13m". Moving either time changes that text.
constexpr double NOW = 1'700'000'000;  // 2023-11-14T22:13:20Z

// Count and best rise with the index while value falls by one every second player, so P0 and P1
// tie at 100 and P24 ends at 88. Sorting by count therefore puts last what sorting by value puts
// first, and the ties show whether the order within equal values is kept.
Json players(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(
            Json{{"player", "P" + std::to_string(i)}, {"count", i}, {"value", 100 - (i / 2)}, {"best_value", i}});
    return list;
}

// The newest-looking entry R0 has value 10, shown as "10.00 PED". All entries share one timestamp,
// so their order can only come from the list itself.
Json recent(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(
            Json{{"player", "R" + std::to_string(i)}, {"value", 10 + i}, {"timestamp", "2023-11-14T22:00:00Z"}});
    return list;
}

Json report(Json top, Json latest, std::int64_t count = 40) {
    return Json{{"summary",
                 {{"total_count", count},
                  {"total_value", 1234567},
                  {"avg_value", 999.994},
                  {"max_value", nullptr},
                  {"hof_count", 1200},
                  {"ath_count", 1}}},
                {"activity", Json::array({{{"bucket", "2023-11-13T00:00:00Z"}, {"count", 3}, {"value", 0}},
                                          {{"bucket", "2023-11-14T00:00:00Z"}, {"count", 5}, {"value", 0}}})},
                {"top_players", std::move(top)},
                {"recent", std::move(latest)}};
}

}  // namespace

class MobGlobalsPanelTest : public ::testing::Test {
protected:
    // The clock is fixed and the transport's waits return at once, so no test depends on real
    // time. The handler runs outside the test's thread, so everything it shares with the tests is
    // touched under the mutex.
    MobGlobalsPanelTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        config.set(&AppConfig::api_base_url, service.base_url());
        config.set(&AppConfig::quillane_base_url, service.base_url());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        options.transport.wait = [](std::chrono::milliseconds) {};
        options.clock = [] { return NOW; };
        client = std::make_unique<DataClient>(config, options);
        service.on("GET", "/api/globals/target/Atrox", [this](const httplib::Request& request, httplib::Response& out) {
            const std::string period = request.get_param_value("period");
            std::unique_lock lock(mutex);
            // Counted before the hold below, so a test can tell that a request has arrived while
            // its reply is still kept back.
            ++asked[period];
            changed.notify_all();
            // Waiting gives up the mutex, so the test can still call asked_for() or release()
            // meanwhile. The predicate is checked again on each wake, which keeps a request
            // blocked until its own period is no longer held.
            changed.wait(lock, [&] { return held.count(period) == 0; });
            auto& queue = replies[period];
            // A period that was never served gets an empty queue from the map lookup and ends here
            // too, which is how a test provokes a failed fetch.
            if (queue.empty()) {
                out.status = 500;
                return;
            }
            const Json body = queue.front();
            // The last body is never removed, so bodies A and B answer successive requests with A,
            // B, B and so on. A timer refresh can then come any number of times without running
            // into the 500.
            if (queue.size() > 1) queue.pop_front();
            out.set_content(body.dump(), "application/json");
        });
    }
    // The order matters: a held request would keep its worker running forever, so the holds go
    // first, then the view, then the wait for the workers. The client and the service are members
    // and still exist during that wait.
    ~MobGlobalsPanelTest() override {
        release();
        view.reset();
        for (auto& running : running_) EXPECT_TRUE(run_events_until([&] { return running->load() == 0; }));
    }

    // Replaces whatever was queued for the period instead of adding to it.
    void serve(const std::string& period, std::vector<Json> bodies) {
        std::lock_guard lock(mutex);
        replies[period] = std::deque<Json>(bodies.begin(), bodies.end());
    }
    // Affects requests that reach the handler's wait from now on; one that is already past it
    // still gets its reply.
    void hold(const std::string& period) {
        std::lock_guard lock(mutex);
        held.insert(period);
    }
    // Lets go of every held period at once, not just one.
    void release() {
        std::lock_guard lock(mutex);
        held.clear();
        changed.notify_all();
    }
    int asked_for(const std::string& period) {
        std::lock_guard lock(mutex);
        return asked[period];
    }

    // A mob view whose globals panel refreshes only when told to (or on the interval given).
    MobGlobalsPanel& make(std::chrono::milliseconds interval = std::chrono::hours(1)) {
        MobViewServices services;
        services.data_client = client.get();
        services.clock = [] { return NOW; };
        services.globals_refresh_interval = interval;
        view = std::make_unique<MobDetailView>(Json{{"Name", "Atrox"}}, std::move(services));
        view->resize(1200, 1600);
        view->show();
        MobGlobalsPanel* panel = view->globals_panel();
        // The counter is shared, so the destructor can still read it after the view and its panel
        // are gone.
        running_.push_back(panel->workers_running());
        probe::section(*view, QStringLiteral("Globals"))->toggle();  // expanded, so its tables draw rows
        return *panel;
    }
    // The count runs on over the panel's whole life, so each test passes the total expected so
    // far. It is compared with >= because a short timer may apply more than one report while
    // events run. A failed assertion leaves only this helper, not the calling test.
    void wait_reports(MobGlobalsPanel& panel, int count) {
        ASSERT_TRUE(run_events_until([&] { return panel.reports_applied() >= count; }));
    }
    static std::vector<QString> column(FancyTable* table, std::size_t index) {
        std::vector<QString> texts;
        for (const auto& row : probe::table_texts(table)) texts.push_back(row.at(index));
        return texts;
    }

    testing::TempDir dir;
    SharedConfig config;
    testing::FakeService service;
    std::unique_ptr<DataClient> client;
    std::mutex mutex;  // guards asked, held and replies
    std::condition_variable changed;
    std::map<std::string, int> asked;
    std::set<std::string> held;
    std::map<std::string, std::deque<Json>> replies;
    std::vector<std::shared_ptr<std::atomic<int>>> running_;
    std::unique_ptr<MobDetailView> view;
};

TEST_F(MobGlobalsPanelTest, PagesSortsAndSummaryOfAShownReport) {
    serve("30d", {report(players(25), recent(10))});
    MobGlobalsPanel& panel = make();
    DataSection* section = probe::section(*view, QStringLiteral("Globals"));
    // The globals section has to be the last one of the article.
    ASSERT_EQ(view->article_sections().back(), section);
    EXPECT_TRUE(section->expanded()) << "built collapsed, opened once by the test";
    wait_reports(panel, 1);
    EXPECT_EQ(section->subtitle_text(), QStringLiteral("40 globals"));
    EXPECT_TRUE(panel.refreshing());
    EXPECT_EQ(panel.stat_label("Total")->text(), QStringLiteral("1234.6K PED"));
    EXPECT_EQ(panel.stat_label("Avg")->text(), QStringLiteral("999.99 PED"));
    EXPECT_EQ(panel.stat_label("Highest")->text(), QStringLiteral("0.00 PED"));
    EXPECT_EQ(panel.stat_label("HoF")->text(), QStringLiteral("1,200"));
    auto* chart = panel.content()->findChild<MultiLineChart*>();
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->series().size(), 1U);  // all values 0: only the count
    EXPECT_EQ(chart->series()[0].name, "Count");

    EXPECT_EQ(panel.page_label(false), nullptr) << "exactly ten recent globals need no pages";
    EXPECT_EQ(panel.page_label(true)->text(), QStringLiteral("1 / 3"));
    EXPECT_FALSE(panel.previous_button(true)->isEnabled());
    // 25 players at ten a page make three pages, and the two clicks reach the last one with its
    // five rows.
    panel.next_button(true)->click();
    panel.next_button(true)->click();
    EXPECT_EQ(panel.page_label(true)->text(), QStringLiteral("3 / 3"));
    EXPECT_FALSE(panel.next_button(true)->isEnabled());
    EXPECT_EQ(probe::table_texts(panel.top_table()).size(), 5U);
    panel.previous_button(true)->click();
    // Page two starts with the eleventh player. P10 and P11 tie at 95, so this also holds the
    // order of equal values to that of the report.
    EXPECT_EQ(column(panel.top_table(), 0).front(), QStringLiteral("P10"));

    // A new sort returns to page one and puts the highest count first, so P24 with 24 leads
    // although its value is the lowest.
    panel.sort_button(QStringLiteral("Count"))->click();
    EXPECT_EQ(panel.top_sort(), "count");
    EXPECT_EQ(panel.page_label(true)->text(), QStringLiteral("1 / 3"));
    EXPECT_FALSE(panel.previous_button(true)->isEnabled());
    EXPECT_EQ(column(panel.top_table(), 0).front(), QStringLiteral("P24"));
    EXPECT_EQ(column(panel.recent_table(), 3).front(), QStringLiteral("13m"));
}

TEST_F(MobGlobalsPanelTest, ARefreshRewritesInPlaceAndKeepsWhatItDoesNotBring) {
    // The second report brings no top players but five recent globals and a new total, so one
    // refresh shows both what is replaced and what is kept.
    Json small = report(Json::array(), recent(5), 45);
    small["recent"][0]["player"] = "Kim";
    small["recent"][0]["type"] = "team_kill";
    small["recent"][0]["hof"] = true;
    small["recent"][0]["ath"] = true;
    serve("30d", {report(players(25), recent(15)), small});
    MobGlobalsPanel& panel = make();
    wait_reports(panel, 1);
    // Page two of 15 entries no longer exists once the refresh brings only five, so the panel has
    // to fall back to page one.
    panel.next_button(false)->click();
    EXPECT_EQ(panel.page_label(false)->text(), QStringLiteral("2 / 2"));
    const auto top_before = probe::table_texts(panel.top_table());
    QWidget* content = panel.content();

    panel.refresh();
    wait_reports(panel, 2);
    EXPECT_EQ(panel.content(), content) << "a refresh never rebuilds";
    // The pager built for 15 entries stays and reads "1 / 1", because the content is not rebuilt;
    // a panel first built with ten or fewer has no page label.
    EXPECT_EQ(panel.page_label(false)->text(), QStringLiteral("1 / 1"));
    EXPECT_FALSE(panel.previous_button(false)->isEnabled());
    EXPECT_FALSE(panel.next_button(false)->isEnabled());
    // The entry is both a HoF and an ATH, and the cell names only the ATH. The team kill shows as
    // the "[T]" before the name.
    EXPECT_EQ(probe::table_texts(panel.recent_table())[0],
              (std::vector<QString>{"[T] Kim", "10.00 PED", "ATH", "13m"}));
    EXPECT_EQ(probe::table_texts(panel.top_table()), top_before);
    EXPECT_EQ(panel.stat_label("Globals")->text(), QStringLiteral("45"));
    EXPECT_EQ(probe::section(*view, QStringLiteral("Globals"))->subtitle_text(), QStringLiteral("45 globals"));
}

TEST_F(MobGlobalsPanelTest, TheTimerRefreshesWhileThereAreGlobals) {
    serve("30d", {report(players(3), recent(3)), report(players(2), recent(1), 50)});
    MobGlobalsPanel& panel = make(std::chrono::milliseconds(5));
    wait_reports(panel, 2);
    EXPECT_EQ(panel.stat_label("Globals")->text(), QStringLiteral("50"));
    EXPECT_GE(asked_for("30d"), 2);

    // A refresh under way when the view goes reaches nothing, and no tick follows.
    hold("30d");
    // Read after the hold, so any request counted beyond this number is certain to be blocked in
    // the handler when the view is destroyed.
    const int before = asked_for("30d");
    ASSERT_TRUE(run_events_until([&] { return asked_for("30d") > before; }));
    std::shared_ptr<std::atomic<int>> running = panel.workers_running();
    view.reset();
    release();
    ASSERT_TRUE(run_events_until([&] { return running->load() == 0; }));
    // Delivers whatever the finished worker may have posted, so that a late report would have to
    // show up here, with its panel already gone.
    QCoreApplication::processEvents();
}

TEST_F(MobGlobalsPanelTest, EmptyFailedAndCellStates) {
    // The total of 0 decides on the empty state even though the report still lists players and
    // recent globals.
    Json none = report(players(3), recent(3), 0);
    serve("30d", {none});
    // A zero value, a zero count and a missing best value must all come out as "-". The single
    // non-zero activity value brings the chart's second series.
    Json zero = report(Json::array({{{"player", "Zed"}, {"value", 0}, {"count", 0}}}), Json::array());
    zero["activity"][0]["value"] = 12.5;
    serve("7d", {zero});
    MobGlobalsPanel& panel = make();
    wait_reports(panel, 1);
    EXPECT_EQ(panel.content()->findChild<QLabel*>(QStringLiteral("globalsMessage"))->text(),
              QString::fromUtf8(MobGlobalsPanel::EMPTY_TEXT));
    EXPECT_EQ(panel.top_table(), nullptr);
    EXPECT_EQ(panel.stat_label("Globals"), nullptr);
    EXPECT_EQ(probe::section(*view, QStringLiteral("Globals"))->subtitle_text(), QStringLiteral("No globals"));
    EXPECT_FALSE(panel.refreshing());

    panel.period_button(QStringLiteral("7d"))->click();
    wait_reports(panel, 2);
    EXPECT_EQ(probe::table_texts(panel.top_table())[0], (std::vector<QString>{"Zed", "-", "-", "-"}));
    // With no recent entries in the first report of a period the table is not built at all, unlike
    // in a refresh, where an existing table stays.
    EXPECT_EQ(panel.recent_table(), nullptr);
    EXPECT_EQ(panel.content()->findChild<MultiLineChart*>()->series().size(), 2U);

    panel.period_button(QStringLiteral("24h"))->click();  // nothing served: the service fails
    // A failed fetch counts as an applied report too, otherwise this wait would time out.
    wait_reports(panel, 3);
    EXPECT_EQ(panel.content()->findChild<QLabel*>(QStringLiteral("globalsMessage"))->text(),
              QString::fromUtf8(MobGlobalsPanel::FAILED_TEXT));
    ASSERT_NE(panel.period_button(QStringLiteral("90d")), nullptr) << "the periods stay to pick a shorter one";
}

TEST_F(MobGlobalsPanelTest, AReportOfALeftPeriodIsDroppedAndTheCurrentOneFetchesAgain) {
    serve("30d", {report(players(25), recent(3))});
    serve("7d", {report(players(1), recent(1), 7)});
    serve("all", {report(players(2), recent(2), 999)});
    MobGlobalsPanel& panel = make();
    wait_reports(panel, 1);
    panel.period_button(QStringLiteral("7d"))->click();
    wait_reports(panel, 2);
    hold("all");
    panel.period_button(QStringLiteral("all"))->click();
    // The request has to be inside the handler before the period changes, or there would be no
    // late report to drop.
    ASSERT_TRUE(run_events_until([&] { return asked_for("all") == 1; }));
    panel.period_button(QStringLiteral("7d"))->click();  // from the data client's cache
    wait_reports(panel, 3);
    release();
    ASSERT_TRUE(run_events_until([&] { return panel.workers_running()->load() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.period(), "7d");
    EXPECT_EQ(panel.stat_label("Globals")->text(), QStringLiteral("7"));
    // The late report, with its 999 globals, was neither shown nor counted: the three are the
    // first 30d load and the two of 7d.
    EXPECT_EQ(panel.reports_applied(), 3);

    panel.period_button(QStringLiteral("30d"))->click();
    wait_reports(panel, 4);
    // Moves both the sort and the page off their defaults, so the reset checked below is visible.
    panel.sort_button(QStringLiteral("Best"))->click();
    panel.next_button(true)->click();
    panel.period_button(QStringLiteral("30d"))->click();  // the current one again: sort and pages reset
    wait_reports(panel, 5);
    EXPECT_EQ(panel.top_sort(), "value");
    EXPECT_EQ(panel.page_label(true)->text(), QStringLiteral("1 / 3"));
}

}  // namespace quillane
