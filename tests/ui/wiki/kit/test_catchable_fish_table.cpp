// The catchable fish table over a real data client and a fake "/fishes": the rows a lure lists,
// the required tint, the time-of-day box with its Reset, row activation and a failed fetch.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "api/data_client.h"
#include "core/config.h"
#include "support/fake_service.h"
#include "support/fish_records.h"
#include "support/label_text.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/kit/catchable_fish_table.h"
#include "ui/wiki/kit/day_cycle_slider.h"

namespace quillane {

using testing::fish_record;
using testing::run_events_until;
using testing::window;

// Joins a temporary directory, a config, a fake service and a real DataClient for one test. The
// member order matters: config's initializer uses dir, and the client is destroyed before the
// service, config and dir it was set up with. Widgets made by a test are its locals, so they go
// before the client whose pointer they were given.
class CatchableFishTableTest : public ::testing::Test {
protected:
    CatchableFishTableTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        config.set(&AppConfig::api_base_url, service.base_url());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        // A wait that returns at once, so pauses the transport makes through this hook cost the
        // tests no time.
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<DataClient>(config, options);
    }

    // Shows the widget and runs events until it says its fish are loaded, so a test must script
    // the "/fishes" reply before calling this. The wait is an EXPECT: on a timeout the test is
    // marked failed but still gets its widget. Every reference the widget hands to its callback
    // lands in opened.
    std::unique_ptr<CatchableFishTable> make(const Json& lure) {
        auto widget = std::make_unique<CatchableFishTable>(lure, client.get(),
                                                           [this](const Json& ref) { opened.push_back(ref); });
        widget->resize(1300, 700);
        widget->show();
        EXPECT_TRUE(run_events_until([&] { return widget->fish_loaded(); }));
        return widget;
    }

    // The shown rows' cells, in display order.
    static std::vector<std::vector<QString>> shown(CatchableFishTable& widget) {
        FancyTable* table = widget.table();
        // Rows get their widgets only as events run. The total_count() == 0 part ends the wait for
        // an empty table, which would never have a row widget.
        run_events_until([&] { return table->total_count() == 0 || !table->row_widgets().empty(); });
        std::vector<std::vector<QString>> rows;
        for (const auto& [index, row] : table->row_widgets()) {
            auto labels = row->findChildren<QLabel*>();
            // findChildren gives no promise about positions on screen, so the labels are sorted by
            // x to read the cells from left to right.
            std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
            std::vector<QString> texts;
            for (QLabel* label : labels) texts.push_back(label->text());
            rows.push_back(texts);
        }
        return rows;
    }

    testing::TempDir dir;
    SharedConfig config;
    testing::FakeService service;
    std::unique_ptr<DataClient> client;
    std::vector<Json> opened;
};

TEST_F(CatchableFishTableTest, TheLureListsRequiredFishFirstTintedAndTheTimeBoxNarrowsThem) {
    // The reply's order is deliberately not the table's. Glowfin comes third here but is listed
    // first, because its PreferredLures names the lure, and it stays despite a MinDepth of 500.
    // Deep Pike, with a MinDepth of 80 and no such preference, is left out for a lure made with
    // 30.
    const Json fish = Json::array({
        fish_record("Swamp <b>Eel</b>", {{"MinDepth", 12.5}, {"TimeOfDay", window(0.45, 0.55)}, {"Biomes", {"Swamp"}}},
                    Json::array({{{"Name", "Secret Island"}}, {{"Name", "ROCKtropia"}}}), "Eel"),
        fish_record("Cod", {{"MinDepth", 10}, {"TimeOfDay", window(0.5, 0.6)}, {"Difficulty", "Easy"}}),
        fish_record("Glowfin", {{"PreferredLures", Json::array({{{"Name", "Glow Lure"}}})}, {"MinDepth", 500}}),
        fish_record("Deep Pike", {{"MinDepth", 80}}),
    });
    service.reply("GET", "/fishes", 200, fish.dump());
    auto widget = make(testing::lure_record("Glow Lure", 30));
    // Times are fractions of a day: 0.45 * 24 = 10.8 hours gives 10:48 and 0.55 * 24 = 13.2 gives
    // 13:12. Of the Eel's two places only ROCKtropia is shown.
    EXPECT_EQ(shown(*widget),
              (std::vector<std::vector<QString>>{
                  {"Glowfin", "-", "Calypso", "Cod", "500 m", "-", "-", "-"},
                  {"Cod", "-", "Calypso", "Cod", "10 m", "Easy", "-", "12:00\u201314:24"},
                  {"Swamp <b>Eel</b>", "Swamp", "ROCKtropia", "Eel", "12.5 m", "-", "-", "10:48\u201313:12"}}));
    // The Eel's name holds tags on purpose: a label must show them as typed characters and not
    // render them as bold text.
    EXPECT_TRUE(testing::labels_showing_markup(widget.get(), QStringLiteral("Eel</b>")).isEmpty());
    const auto rows = widget->table()->row_widgets();
    EXPECT_EQ(rows.at(0)->property("rowClass").toString(), QStringLiteral("required"));
    EXPECT_FALSE(rows.at(1)->property("rowClass").isValid());
    EXPECT_EQ(widget->state_label()->text(), QStringLiteral("All times"));
    EXPECT_TRUE(widget->reset_button()->isHidden());
    EXPECT_FALSE(widget->table()->filter_inputs().empty());

    // A quarter to a half of the day is 06:00 to 12:00. The Eel's window of 0.45 to 0.55 overlaps
    // that and stays, while the list shrinks from three rows to two.
    widget->slider()->set_values(0.25, 0.5);
    EXPECT_EQ(widget->state_label()->text(), QStringLiteral("06:00\u201312:00"));
    EXPECT_FALSE(widget->reset_button()->isHidden());
    ASSERT_EQ(widget->rows().size(), 2U);
    EXPECT_EQ(widget->rows()[1]["name"], "Swamp <b>Eel</b>");

    widget->reset_button()->click();
    EXPECT_EQ(widget->slider()->values(), (std::pair<std::optional<double>, std::optional<double>>{0.0, 1.0}));
    EXPECT_EQ(widget->state_label()->text(), QStringLiteral("All times"));
    EXPECT_EQ(widget->rows().size(), 3U);

    // The row widgets are read again because the map taken earlier dates from before the slider
    // and the Reset changed the rows.
    const auto first = widget->table()->row_widgets().at(0);
    // The three events follow the order of a real double click, and sendEvent delivers each before
    // it returns. Together they must open the fish once, not once per event.
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
        QMouseEvent event(type, QPointF(5, 5), QPointF(first->mapToGlobal(QPoint(5, 5))), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(first, &event);
    }
    ASSERT_EQ(opened.size(), 1U);
    // Row 0 of the table is fish[2] of the reply, so the Id checked here shows that activation
    // follows the displayed order.
    EXPECT_EQ(opened[0], (Json{{"Name", "Glowfin"}, {"Type", "Fish"}, {"Id", fish[2]["Id"]}}));
}

// The first reply is valid JSON with status 200 but an object instead of an array. make() still
// expects fish_loaded() to turn true, so an unusable reply ends the loading and leaves the empty
// text.
TEST_F(CatchableFishTableTest, AFailedFetchOrAReplyThatIsNoListLeavesTheTableEmpty) {
    service.reply("GET", "/fishes", 200, R"({"not": "a list"})");
    auto widget = make(testing::lure_record("Glow Lure"));
    EXPECT_TRUE(widget->rows().empty());
    EXPECT_EQ(widget->table()->empty_label()->text(), QString::fromUtf8(CatchableFishTable::EMPTY_TEXT));

    // With a null client there is nothing to fetch from, so fish_loaded() stays false, unlike
    // after a bad reply.
    CatchableFishTable offline(testing::lure_record("Glow Lure"), nullptr);
    EXPECT_FALSE(offline.fish_loaded());
    offline.slider()->set_values(0.2, 0.4);  // before any list: an empty table, no fault
    EXPECT_TRUE(offline.rows().empty());
}

}  // namespace quillane
