// The import history against the real web client and a fake service: pages of 20, filters whose
// older results never show, rows that load their changes once, the chart's figures and the texts.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/ui_wait.h"
#include "ui/inventory/inventory_history_dialog.h"
#include "ui/inventory/inventory_history_texts.h"

namespace quillane::testing {
namespace {

// Runs the import history dialog with the real client against a local fake service, so replies are
// handled while the test runs the event loop. A test sets its replies before open(), since opening
// asks for the first page and for the chart's points, and then waits for a state of the dialog
// before it checks the result. Rows ask for their own changes when they are expanded. The chart
// and the text functions are also tested alone, on Json records shaped like the service's.
constexpr const char* IMPORTS = "/api/users/inventory/imports";
constexpr const char* VALUES = "/api/users/inventory/imports/value-history";

// Ids, counts and values rise with the index, so rows can be told apart. total_value differs from
// estimated_value to show which one a row uses, and "updated" is 0 to show that a zero count
// leaves no mark in the header.
Json history_entries(int count, int first_id = 1) {
    Json entries = Json::array();
    for (int i = 0; i < count; ++i) {
        entries.push_back({{"id", first_id + i},
                           {"imported_at", "2026-03-05T14:07:09.5Z"},
                           {"item_count", 1200 + i},
                           {"estimated_value", 10.5 + i},
                           {"total_value", 9},
                           {"summary", {{"added", 2}, {"updated", 0}, {"removed", 1}}}});
    }
    return entries;
}

class HistoryDialogTest : public ::testing::Test {
protected:
    HistoryDialogTest() {
        // client_ already exists when this body runs, so the address reaches it through the shared
        // config.
        config_.set(&AppConfig::quillane_base_url, service_.base_url());
        service_.reply("GET", VALUES, 200, "[]");
    }

    ~HistoryDialogTest() override {
        // Every load has returned before the client and the service go.
        run_events_until([this] { return !dialog_ || dialog_->loads_running() == 0; });
    }

    InventoryHistoryDialog& open() {
        dialog_ = std::make_unique<InventoryHistoryDialog>(client_);
        dialog_->show();
        return *dialog_;
    }

    // Until every load has ended and its result is handled.
    bool settled() {
        if (!run_events_until([this] { return dialog_->loads_running() == 0; })) return false;
        // One more pass lets a result that was queued as its load ended reach the dialog.
        QCoreApplication::processEvents();
        return true;
    }

    // Members are destroyed in reverse order: the dialog first, then the client it uses, then what
    // the client refers to. Moving dialog_ above client_ would leave it with a dead client.
    FakeService service_;
    SharedConfig config_;
    EventBus bus_;
    FakeTokenProvider auth_;
    QuillaneClient client_{config_, &auth_, &bus_};
    std::unique_ptr<InventoryHistoryDialog> dialog_;
};

TEST_F(HistoryDialogTest, PagesOfTwentyAndTheirCards) {
    Json first = history_entries(20);
    // An unreadable date shows as written. With both totals null there is no plain PED figure,
    // just the unknown part, and without a summary there are no change counts.
    first[1] = {{"id", 2},
                {"imported_at", "not a date"},
                {"item_count", 3},
                {"estimated_value", nullptr},
                {"total_value", nullptr},
                {"unknown_value", 4.25}};
    first[2] = {{"imported_at", nullptr}};  // no id, no date
    // The replies are used in order. The full first page of 20 keeps the button for more, and the
    // empty second one ends the list.
    service_.script("GET", IMPORTS, {{200, first.dump()}, {200, "[]"}});
    InventoryHistoryDialog& dialog = open();
    ASSERT_TRUE(run_events_until([&] { return dialog.rows().size() == 20; }));
    EXPECT_TRUE(dialog.status_label()->isHidden());
    EXPECT_TRUE(dialog.chart()->isHidden());  // no value points
    EXPECT_TRUE(dialog.load_more_button()->isVisibleTo(&dialog));

    EXPECT_EQ(dialog.rows()[0]->header_texts(),
              QStringList({QString::fromUtf8("\u25b6"), "2026-03-05 14:07", "1,200 items", "10.50 PED", "+2", "-1"}));
    EXPECT_EQ(dialog.rows()[1]->header_texts(),
              QStringList({QString::fromUtf8("\u25b6"), "not a date", "3 items", "(+4.25 unknown)"}));
    EXPECT_EQ(dialog.rows()[2]->header_texts(), QStringList({QString::fromUtf8("\u25b6"), "?", "0 items"}));
    dialog.rows()[2]->toggle_expand();
    EXPECT_EQ(dialog.rows()[2]->detail_status()->text(), "No import ID.");

    dialog.load_more();
    // The event loop has not run since the call, so the reply cannot have been handled yet.
    EXPECT_EQ(dialog.load_more_button()->text(), "Loading...");
    ASSERT_TRUE(run_events_until([&] { return dialog.load_more_button()->isHidden(); }));
    EXPECT_EQ(dialog.rows().size(), 20u);
    EXPECT_EQ(service_.params_sent("GET", IMPORTS, "offset"), (std::vector<std::string>{"0", "20"}));
    EXPECT_EQ(service_.params_sent("GET", IMPORTS, "since"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(service_.count("GET", VALUES), 1u);  // only with the first page
}

// The request for the whole period is held in the service until the 7-day one has been answered
// and shown, which forces the old result to arrive last.
TEST_F(HistoryDialogTest, AFilterChangeDuringALoadNeverShowsTheOldPeriod) {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    // The service's handler runs on another thread than the test, so the count is atomic and the
    // flag is guarded by the mutex.
    std::atomic<int> held{0};
    service_.on("GET", IMPORTS, [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_param_value("since").empty()) {
            ++held;
            std::unique_lock lock(mutex);
            released_cv.wait(lock, [&] { return released; });
            response.set_content(history_entries(3, 100).dump(), "application/json");
        } else {
            response.set_content(history_entries(1, 7).dump(), "application/json");
        }
    });
    service_.on("GET", VALUES, [&](const httplib::Request& request, httplib::Response& response) {
        // Two points are enough for a chart, so a hidden chart at the end shows that the old
        // period's points were dropped.
        Json points = Json::array({{{"imported_at", "2026-03-01T00:00:00Z"}, {"estimated_value", 5}},
                                   {{"imported_at", "2026-03-02T00:00:00Z"}, {"estimated_value", 6}}});
        response.set_content(request.get_param_value("since").empty() ? points.dump() : "[]", "application/json");
    });
    // Setting the flag under the mutex keeps a waiter from missing it between its test and its
    // sleep. A second call changes nothing.
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        released_cv.notify_all();
    };
    // A shared_ptr runs its deleter even for a null pointer, so a failed ASSERT that leaves the
    // test early still frees the handler. Otherwise the handler would wait for good and hold up
    // the teardown.
    const std::shared_ptr<void> free_at_exit(nullptr, [&](void*) { release(); });
    InventoryHistoryDialog& dialog = open();
    // Waiting until the handler holds the request makes sure the filter changes during the load
    // and not before it.
    ASSERT_TRUE(poll_events_until([&] { return held.load() == 1; }));
    dialog.filter_buttons()[1]->click();  // 7d
    EXPECT_EQ(dialog.active_filter(), 1);
    ASSERT_TRUE(run_events_until([&] { return dialog.rows().size() == 1; }));
    // The old reply, with three rows, is let go only after the new single row shows; the count
    // must still be 1 once that reply has been handled.
    release();
    ASSERT_TRUE(settled());
    ASSERT_EQ(dialog.rows().size(), 1u);
    EXPECT_EQ(dialog.entry_count(), 1u);
    EXPECT_TRUE(dialog.chart()->isHidden());
    EXPECT_TRUE(dialog.load_more_button()->isHidden());
    const std::string since = service_.params_sent("GET", IMPORTS, "since").back();
    EXPECT_TRUE(since.ends_with("+00:00")) << since;
    dialog.filter_buttons()[1]->click();  // the active one: nothing
    EXPECT_EQ(service_.count("GET", IMPORTS), 2u);
}

TEST_F(HistoryDialogTest, ARowLoadsItsChangesOnceAndKeepsAFailure) {
    service_.reply("GET", IMPORTS, 200, history_entries(2).dump());
    service_.reply("GET", "/api/users/inventory/imports/1/deltas", 200, R"([
        {"item_name": "belkar Stone", "delta_type": "changed", "old_quantity": 3, "new_quantity": 5, "container": "Calypso"},
        {"item_name": "Shotgun", "delta_type": "added", "old_quantity": null, "new_quantity": 1},
        {"item_name": "Boots", "delta_type": "moved", "old_quantity": 1, "new_quantity": 1}])");
    service_.reply("GET", "/api/users/inventory/imports/2/deltas", 500);
    InventoryHistoryDialog& dialog = open();
    ASSERT_TRUE(run_events_until([&] { return dialog.rows().size() == 2; }));
    ImportRow* row = dialog.rows()[0];
    // Open, closed and open again before the first reply is handled: the row ends up open, and one
    // request serves all three calls.
    row->toggle_expand();
    row->toggle_expand();
    row->toggle_expand();
    EXPECT_EQ(row->arrow()->text(), QString::fromUtf8("\u25bc"));
    ASSERT_TRUE(run_events_until([&] { return row->details_loaded(); }));
    EXPECT_EQ(service_.count("GET", "/api/users/inventory/imports/1/deltas"), 1u);
    const QTreeWidget* table = row->detail_table();
    ASSERT_EQ(table->topLevelItemCount(), 3);
    // Plain character order: capitals first.
    EXPECT_EQ(table->topLevelItem(0)->text(1), "Boots");
    // A kind of change without a label of its own shows as the service wrote it, while "changed"
    // becomes "Changed".
    EXPECT_EQ(table->topLevelItem(0)->text(0), "moved");
    EXPECT_EQ(table->topLevelItem(1)->text(1), "Shotgun");
    EXPECT_EQ(table->topLevelItem(1)->text(2), "-");
    EXPECT_EQ(table->topLevelItem(2)->text(0), "Changed");
    EXPECT_EQ(table->topLevelItem(2)->text(3), "5");

    ImportRow* failing = dialog.rows()[1];
    failing->header()->pressed();
    // A failure counts as loaded as well, which is why opening the row again shows the same
    // message and sends no second request.
    ASSERT_TRUE(run_events_until([&] { return failing->details_loaded(); }));
    EXPECT_EQ(failing->detail_status()->text(), "Failed to load details.");
    failing->toggle_expand();
    failing->toggle_expand();
    EXPECT_EQ(failing->detail_status()->text(), "Failed to load details.");
    EXPECT_EQ(service_.count("GET", "/api/users/inventory/imports/2/deltas"), 1u);
}

TEST_F(HistoryDialogTest, ChartNeedsTwoPointsAndScalesFlatTotals) {
    service_.reply("GET", IMPORTS, 200, history_entries(1).dump());
    service_.reply("GET", VALUES, 200, R"([{"imported_at": "2026-03-01T00:00:00Z", "estimated_value": 5}])");
    InventoryHistoryDialog& one = open();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(one.chart()->isHidden());
    EXPECT_EQ(one.rows().size(), 1u);

    ValueChart chart;
    chart.resize(600, 180);
    // All three come to 1000: the second has no estimate and adds 999 + 1. Equal totals alone
    // would leave a range of 0 to divide by, so the scale is stretched by 1.
    chart.set_points({Json{{"estimated_value", 1000}, {"imported_at", "2026-03-01T10:00:00Z"}, {"item_count", 5}},
                      Json{{"estimated_value", nullptr}, {"total_value", 999}, {"unknown_value", 1}},
                      Json{{"total_value", 1000}}});
    EXPECT_EQ(chart.grid_labels(), (std::vector<std::string>{"1.0k", "1.0k", "1.0k", "1.0k", "1.0k"}));
    // The five lines stand at 2.5, 2.75, 3, 3.25 and 3.5. The lowest is the value itself, so the
    // point lies on the bottom edge.
    chart.set_points({Json{{"estimated_value", 2.5}}, Json{{"estimated_value", 2.5}}});
    EXPECT_EQ(chart.grid_labels(), (std::vector<std::string>{"2", "3", "3", "3", "4"}));  // 2.5 to 3.5, halves to even
    EXPECT_DOUBLE_EQ(chart.point_position(0).y(), chart.plot_area().bottom());

    // The second total is the estimate plus the unknown part, 9 + 2.5 = 11.50.
    chart.set_points({Json{{"estimated_value", 1}, {"imported_at", "2026-03-01T10:00:00Z"}, {"item_count", 5}},
                      Json{{"estimated_value", 9}, {"unknown_value", 2.5}, {"item_count", 1500}}});
    EXPECT_EQ(chart.readout_lines(1), (std::vector<std::string>{"11.50 PED", "1,500 items", "Unknown: 2.50 PED"}));
    // The last point is at the right edge and the top: its read-out goes left of it and below.
    const QRectF box = chart.readout_rect(1);
    const QPointF last = chart.point_position(1);
    EXPECT_LT(box.right(), last.x());
    EXPECT_GT(box.top(), last.y());
    // The first point, at the bottom left, has its read-out above and to its right.
    const QRectF first_box = chart.readout_rect(0);
    EXPECT_GT(first_box.left(), chart.point_position(0).x());
    EXPECT_LT(first_box.bottom(), chart.point_position(0).y());

    // x = 590 in a chart 600 wide is nearest the last point. sendEvent delivers at once, so the
    // result can be read on the next line.
    QMouseEvent move(QEvent::MouseMove, QPointF(590, 90), QPointF(590, 90), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &move);
    EXPECT_EQ(chart.hovered(), 1);
    // Clearing the points must clear the hover too, or index 1 would point past an empty list.
    chart.set_points({});
    EXPECT_EQ(chart.hovered(), -1);
}

TEST(InventoryHistoryTexts, ValuesSinceAndDates) {
    const std::vector<std::pair<double, std::string>> values{{1500, "1.5k"}, {2'000'000, "2.0M"}, {2.5, "2"},
                                                             {3.5, "4"},     {999.4, "999"},      {0, "0"}};
    for (const auto& [value, text] : values) EXPECT_EQ(format_chart_value(value), text) << value;

    const auto noon = WallClock::from_time_t(1772712000);  // 2026-03-05 12:00:00 UTC
    EXPECT_EQ(since_iso(std::chrono::hours(24), noon), "2026-03-04T12:00:00+00:00");
    // The fraction is written when there is one, with six digits; the whole second above has none.
    EXPECT_EQ(since_iso(std::chrono::hours(24), noon + std::chrono::microseconds(123456)),
              "2026-03-04T12:00:00.123456+00:00");
    EXPECT_EQ(since_iso(std::nullopt, noon), std::nullopt);

    const std::vector<std::pair<std::string, std::string>> dates{
        {"2026-03-05T14:07:09.123Z", "2026-03-05 14:07"},  // the time as written, in its own offset
        {"2026-03-05T14:07:09+05:30", "2026-03-05 14:07"},
        {"2026-03-05 14:07", "2026-03-05 14:07"},
        {"2026-03-05", "2026-03-05 00:00"},
    };
    for (const auto& [text, shown] : dates) EXPECT_EQ(entry_date_text(Json(text)), shown) << text;
    // The first text has the right shape but names a day that does not exist, and the last an hour
    // that does not.
    for (const char* bad : {"2026-02-30T10:00:00", "yesterday", "2026-03-05T25:00"})
        EXPECT_FALSE(parse_history_date(bad)) << bad;
    EXPECT_EQ(chart_date_text(*parse_history_date("2026-03-05T14:07:09Z")), "Mar 05");
    // Null totals count as 0 and the unknown part is still added: 0 + 3 = 3.
    EXPECT_DOUBLE_EQ(display_total(Json{{"estimated_value", nullptr}, {"total_value", nullptr}, {"unknown_value", 3}}),
                     3.0);
}

}  // namespace
}  // namespace quillane::testing
