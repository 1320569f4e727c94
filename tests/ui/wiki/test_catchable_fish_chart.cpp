// The catchable fish chart: the lit segments of each row, the highlight picked on the strip and
// cleared by a right click, Escape or "Clear time", the order it gives, the filter combos, the
// search, the chart without a lure and a fetch through a real data client.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "api/data_client.h"
#include "core/config.h"
#include "support/fake_service.h"
#include "support/fish_records.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/wiki/catchable_fish_chart.h"

namespace quillane {

using testing::fish_record;
using testing::window;

namespace {

// Windows are fractions of a day, and the Angler's runs past midnight, from 0.9 to 0.1. The Angler
// alone names the lure used in the tests, which makes it the required fish. The fish are listed
// out of name order, so an ordered result must come from the chart.
Json chart_fish() {
    return Json::array({
        fish_record("Zander", {{"MinDepth", 5}, {"TimeOfDay", window(0.5, 0.55)}, {"Biomes", {"River"}}},
                    Json::array({{{"Name", "HELL"}}}), "Pike"),
        fish_record("Angler",
                    {{"PreferredLures", Json::array({{{"Name", "Glow Lure"}}})},
                     {"TimeOfDay", window(0.9, 0.1)},
                     {"Biomes", {"Ocean"}}},
                    Json::array({{{"Name", "Calypso"}}}), "Cod"),
        fish_record("Bream", {{"MinDepth", 5}, {"TimeOfDay", window(0.25, 0.5)}, {"Biomes", {"Lake"}}},
                    Json::array({{{"Name", "Arkadia"}}}), "Carp"),
    });
}

// The fish listed, top to bottom; the row widgets in view must show the same.
std::vector<QString> names(const CatchableFishChart& chart) {
    std::vector<QString> listed;
    for (const wiki::FishChartRow& row : chart.listed())
        listed.push_back(QString::fromStdString(chart.pool_entry(row.entry).name));
    std::vector<QString> shown;
    for (FishRow* row : chart.shown_rows()) shown.push_back(row->name());
    // The check sits in the helper, so each call also compares the row widgets with the model, not
    // just the places that test rows.
    EXPECT_EQ(shown, listed);
    return listed;
}

QStringList items(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// The x position is in the widget's own coordinates and y is its middle, so the header and the
// rows can share this helper.
void press(QWidget* widget, double x, Qt::MouseButton button) {
    const QPointF point(x, widget->height() / 2.0);
    QMouseEvent event(QEvent::MouseButtonPress, point, widget->mapToGlobal(point), button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Sending the event straight to the widget means it needs no keyboard focus.
void key(QWidget* widget, int code) {
    QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

TEST(CatchableFishChart, TheHighlightOrdersTheRowsAndEveryWayClearsIt) {
    std::vector<Json> opened;
    // No client is passed because the fish are handed over through set_fish.
    CatchableFishChart chart(testing::lure_record("Glow Lure", 10), nullptr,
                             [&opened](const Json& ref) { opened.push_back(ref); });
    chart.resize(1200, 600);
    chart.show();
    chart.set_fish(std::make_shared<const Json>(chart_fish()));
    EXPECT_EQ(chart.banner(), nullptr);
    EXPECT_EQ(names(chart), (std::vector<QString>{"Angler", "Bream", "Zander"}));
    EXPECT_TRUE(chart.shown_rows()[0]->required());
    const auto& angler = chart.shown_rows()[0]->segments();
    // The day has 20 segments of 0.05 each. The window from 0.9 to 0.1 starts at segment 18, wraps
    // after 19 and ends before segment 2, because the end of a window is not included.
    EXPECT_TRUE(angler[0] && angler[1] && angler[18] && angler[19] && !angler[2]);

    ChartHeader* header = chart.header();
    const QRectF strip = header->strip_rect();
    // Adding half a segment aims at the middle of segment 10, away from its edges. Ten segments of
    // 72 minutes make 720 minutes, which is noon.
    press(header, strip.x() + strip.width() * 10.5 / 20, Qt::LeftButton);  // segment 10: 12:00
    EXPECT_EQ(header->highlight(), std::optional<int>(10));
    EXPECT_TRUE(chart.clear_button()->isEnabled());
    // Zander's window from 0.5 to 0.55 is exactly segment 10. Bream's ends at 0.5 and so misses
    // it. Among the two that do not match, the required Angler comes first.
    EXPECT_EQ(names(chart), (std::vector<QString>{"Zander", "Angler", "Bream"}))
        << "a matching fish that is not required lists above a required one that does not match";
    EXPECT_TRUE(chart.shown_rows()[0]->matches_highlight());

    press(header, 50, Qt::LeftButton);  // the name column is no segment
    EXPECT_EQ(header->highlight(), std::optional<int>(10));
    // A right click clears the highlight even on a segment that a left click would pick.
    press(header, strip.center().x(), Qt::RightButton);
    EXPECT_FALSE(header->highlight());
    EXPECT_FALSE(chart.clear_button()->isEnabled());

    key(header, Qt::Key_Right);  // none highlighted: Right picks segment 1
    EXPECT_EQ(header->highlight(), std::optional<int>(1));
    key(header, Qt::Key_End);
    // End picks the last segment, 19, and Up leaves it there, without wrapping round to 0.
    key(header, Qt::Key_Up);
    EXPECT_EQ(header->highlight(), std::optional<int>(19));
    key(header, Qt::Key_Escape);
    EXPECT_FALSE(header->highlight());
    // Sets a highlight again, because click() does nothing on a disabled button.
    key(header, Qt::Key_Home);
    chart.clear_button()->click();
    EXPECT_FALSE(header->highlight());
    EXPECT_FALSE(chart.clear_button()->isEnabled());

    // With the highlight gone the rows are back in their first order, so index 1 is Bream.
    press(chart.shown_rows()[1], 10, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0]["Name"], "Bream");
    EXPECT_EQ(opened[0]["Type"], "Fish");
}

TEST(CatchableFishChart, FiltersKeepEveryOptionAndTheSearchNarrowsByName) {
    CatchableFishChart chart(testing::lure_record("Glow Lure", 10), nullptr);
    chart.set_fish(std::make_shared<const Json>(chart_fish()));
    // The options are copied before a filter is set, so that later checks can show that filtering
    // does not shrink them.
    const QStringList biomes = items(chart.biome_combo());
    const QStringList planets = items(chart.planet_combo());
    const QStringList families = items(chart.family_combo());
    EXPECT_EQ(biomes, (QStringList{"All water types", "Lake", "Ocean", "River"}));
    // The planet "HELL" in the record is listed as "ROCKtropia", and the options after the first
    // are sorted.
    EXPECT_EQ(planets, (QStringList{"All planets", "Arkadia", "Calypso", "ROCKtropia"}));

    chart.planet_combo()->setCurrentIndex(chart.planet_combo()->findText(QStringLiteral("ROCKtropia")));
    EXPECT_EQ(names(chart), std::vector<QString>{"Zander"});
    EXPECT_EQ(items(chart.family_combo()), families);
    // The leading space and the lower case show that the search ignores both.
    chart.search_field()->setText(QStringLiteral(" zan"));
    EXPECT_EQ(names(chart), std::vector<QString>{"Zander"});
    // The filters add up: Zander is the one fish on the chosen planet and it lives in a river, so
    // "Ocean" leaves nothing.
    chart.biome_combo()->setCurrentIndex(chart.biome_combo()->findText(QStringLiteral("Ocean")));
    EXPECT_TRUE(names(chart).empty());
    // The chart is not shown in this test, so isVisible() would be false whatever the label's
    // state. isHidden() reads the label's own flag.
    EXPECT_FALSE(chart.empty_label()->isHidden());
    EXPECT_EQ(chart.empty_label()->text(), QString::fromUtf8(CatchableFishChart::NO_MATCH_TEXT));
    EXPECT_EQ(items(chart.biome_combo()), biomes);
    EXPECT_EQ(items(chart.planet_combo()), planets);

    // Taken while the list is empty, to show that bringing three rows back makes no widgets beyond
    // those already made.
    const int made = chart.rows_made();
    chart.search_field()->clear();
    chart.biome_combo()->setCurrentIndex(0);
    chart.planet_combo()->setCurrentIndex(0);
    EXPECT_EQ(names(chart).size(), 3U);
    EXPECT_EQ(chart.rows_made(), std::max(made, 3)) << "rows are reused from one refresh to the next";
}

TEST(CatchableFishChart, OnlyTheRowsInViewHaveWidgetsAsTheListScrolls) {
    CatchableFishChart chart(Json(), nullptr);
    chart.resize(1200, 700);
    chart.show();
    chart.set_fish(std::make_shared<const Json>(testing::generated_fish(300)));
    ASSERT_EQ(chart.listed().size(), 300U);
    EXPECT_LT(chart.rows_made(), 40);
    QScrollBar* bar = chart.scroll_area()->verticalScrollBar();
    // The scroll range is zero until the layout has run, and setting the value to a maximum of
    // zero would not scroll.
    ASSERT_TRUE(testing::run_events_until([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    const auto shown = chart.shown_rows();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back()->name(), QString::fromStdString(chart.pool_entry(chart.listed().back().entry).name));
    // Rows have a fixed height and are placed by their index, so the last of 300 sits at 299 row
    // heights.
    EXPECT_EQ(shown.back()->y(), 299 * FishRow::ROW_HEIGHT);
}

TEST(CatchableFishChart, WithoutALureEveryFishShowsWithTheBanner) {
    testing::TempDir dir;
    SharedConfig config(AppConfig{}, (dir.path() / "config.json").string());
    testing::FakeService service;
    config.set(&AppConfig::api_base_url, service.base_url());
    // The reply has to be in place before the chart is built, because the chart starts its fetch
    // without a further call.
    service.reply("GET", "/fishes", 200, chart_fish().dump());
    DataClient::Options options;
    // The cache goes into the fresh temporary directory, so no earlier data can stand in for the
    // fetch.
    options.cache_dir = dir.path() / "cache";
    DataClient client(config, options);
    auto chart = std::make_unique<CatchableFishChart>(Json(), &client);
    ASSERT_TRUE(testing::run_events_until([&] { return chart->fish_loaded(); }));
    ASSERT_NE(chart->banner(), nullptr);
    EXPECT_EQ(chart->banner()->text(), QString::fromUtf8(CatchableFishChart::NO_LURE_TEXT));
    EXPECT_EQ(names(*chart), (std::vector<QString>{"Angler", "Bream", "Zander"}));
    // Without a lure no fish is required, not even the Angler, which has a preferred one.
    for (FishRow* row : chart->shown_rows()) EXPECT_FALSE(row->required());
}

TEST(CatchableFishChart, FontsAdjustByPointsOrPixels) {
    QFont points;
    points.setPointSizeF(9);
    EXPECT_DOUBLE_EQ(adjusted_font(points, -2).pointSizeF(), 7);
    // 9 - 20 would be negative, so the size stops at 1.
    EXPECT_DOUBLE_EQ(adjusted_font(points, -20).pointSizeF(), 1);
    QFont pixels;
    // A font set in pixels reports a point size of -1, so the step has to be turned into pixels.
    // Three points are four pixels, and 12 - 4 gives the 8 below.
    pixels.setPixelSize(12);
    EXPECT_EQ(adjusted_font(pixels, -1).pixelSize(), 11);  // 12 - 1.33 rounds to 11
    EXPECT_EQ(adjusted_font(pixels, -3).pixelSize(), 8);
}

}  // namespace quillane
