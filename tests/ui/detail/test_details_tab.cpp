// The Details tab as the card shows it: the sheet's rows read back from the widgets, the damage
// bars' stretches, links that open entities, the waypoint and map buttons, and data text kept plain.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "support/detail_records.h"
#include "ui/detail/card_builders.h"
#include "ui/detail/details_rows.h"
#include "ui/detail/details_tab.h"

namespace quillane::card {
namespace {

// Runs the real builder for a page type without a card, a client or stores: the context gets just
// the record, a short reference to it and the two optional callbacks. Page types without a builder
// of their own use the generic one. The caller owns the widget.
std::unique_ptr<QWidget> details_for(const Json& record, const std::string& page_type, EntityClick on_entity = {},
                                     MapOpener open_map = {}) {
    const auto shared = std::make_shared<const Json>(record);
    CardContext context;
    context.item = Json{{"Name", record.value("Name", "")}, {"Type", record.value("Type", "")}};
    context.record = shared;
    context.page_type = page_type;
    context.on_entity = std::move(on_entity);
    context.open_map = std::move(open_map);
    const CardBuilders& builders = card_builders();
    const auto found = builders.details.find(page_type);
    const ContentBuilder& build = found != builders.details.end() ? found->second : builders.generic_details;
    EXPECT_TRUE(build) << page_type;
    // A missing builder is reported above and gives null here, because calling an empty function
    // object would throw.
    return std::unique_ptr<QWidget>(build ? build(context) : nullptr);
}

bool has_row(const std::vector<testing::DetailRow>& rows, const testing::DetailRow& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

}  // namespace

TEST(DetailsTab, EveryKindShowsItsSectionsAsRows) {
    struct Case {
        Json record;
        std::string page_type;
        std::vector<testing::DetailRow> rows;
    };
    // Each row is section, label and value, compared exactly. That includes the two leading spaces
    // of "  Loot", which has no value of its own.
    const std::vector<Case> cases = {
        {testing::detail_weapon(), "weapons", {{"PERFORMANCE", "Damage", "12.5 - 25.0"}, {"DAMAGE", "Total", "25.0"}}},
        {testing::detail_amplifier(), "weaponamplifiers", {{"PERFORMANCE", "Total Damage", "6.0"}}},
        {testing::detail_mob(), "mobs", {{"KEY STATS", "Level Range", "1 - 20"}, {"SKILLS", "Scanning", "Zoologist"}}},
        {testing::detail_teleporter(), "locations", {{"GENERAL", "Coordinates", "1235, 2345"}}},
        {testing::detail_blueprint(), "blueprints", {{"MATERIALS", "Material 10", "10"}}},
        {testing::detail_strongbox(), "strongboxes", {{"ECONOMY", "Max TT", "0.50 PED"}, {"EFFECTS", "  Loot", ""}}},
        {testing::detail_fish(),
         "fishes",
         {{"CATCH", "Min Depth", "10 m"},
          {"CLASSIFICATIONS", "Time of Day", "06:00 - 18:00"},
          {"CLASSIFICATIONS", "Biomes", "Sea, Lake"}}},
    };
    for (const Case& c : cases) {
        auto tab = details_for(c.record, c.page_type);
        // Stops the test on a missing tab, since the rows are read from it next.
        ASSERT_NE(tab, nullptr);
        const auto rows = testing::detail_rows(tab.get());
        for (const auto& row : c.rows)
            EXPECT_TRUE(has_row(rows, row)) << c.page_type << ": " << std::get<1>(row) << " = " << std::get<2>(row);
    }
    // The fish's empty lure list leaves its row out.
    auto fish = details_for(testing::detail_fish(), "fishes");
    // Checks that the label is absent altogether, so a row with an empty value would fail too.
    for (const auto& row : testing::detail_rows(fish.get())) EXPECT_NE(std::get<1>(row), "Lures");
}

TEST(DetailsTab, DamageBarsStretchToTheLargestType) {
    // Plain amounts with a total row: this is what the two flags give together. A type with zero
    // damage gets no bar.
    std::unique_ptr<QWidget> bars(overlay_damage_bars(Json{{"Impact", 10}, {"Cut", 5}, {"Burn", 0}}, {}, false, true));
    std::vector<std::pair<QString, int>> shown;
    for (const QWidget* bar : bars->findChildren<QWidget*>("damageBar"))
        shown.emplace_back(bar->property("damageType").toString(), bar->property("fillStretch").toInt());
    // The largest amount fills the bar and the others scale to it: Impact is 10 of 10, so 100, and
    // Cut is 5 of 10, so 50.
    EXPECT_EQ(shown, (std::vector<std::pair<QString, int>>{{"Impact", 100}, {"Cut", 50}}));
    // The total is the sum of the amounts, 10 + 5 + 0, not of the stretches.
    EXPECT_EQ(testing::detail_rows(bars.get()), (std::vector<testing::DetailRow>{{"", "Total", "15.0"}}));
    const auto values = bars->findChildren<QLabel*>("barValue");
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0]->text(), "10.0");

    // With the flags left at their defaults the values are shown as percentages and there is no
    // total row.
    std::unique_ptr<QWidget> pct(overlay_damage_bars(Json{{"Cut", 100}}, "Primary (A, B)"));
    EXPECT_EQ(pct->findChild<QLabel*>("barsTitle")->text(), "Primary (A, B)");
    EXPECT_EQ(pct->findChild<QLabel*>("barValue")->text(), "100.0%");
    EXPECT_TRUE(testing::detail_rows(pct.get()).empty());
}

TEST(DetailsTab, LinkedRowsOpenTheirEntityAndAMiddlePressANewCard) {
    // Declared before the tab because the tab's callback writes into it by reference, so it has to
    // live longer.
    std::vector<EntityRef> opened;
    auto tab =
        details_for(testing::detail_blueprint(), "blueprints", [&](const EntityRef& ref) { opened.push_back(ref); });
    QLabel* material = nullptr;
    // The materials share one object name, so the right label is found by its text.
    for (QLabel* label : tab->findChildren<QLabel*>("statLabel"))
        if (label->text() == "Material 3") material = label;
    ASSERT_NE(material, nullptr);
    QTest::mouseClick(material, Qt::LeftButton);
    // The callback here only notes the entity and moves nothing, so the same label is still there
    // for a second click.
    QTest::mouseClick(material, Qt::MiddleButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], (Json{{"Name", "Material 3"}, {"Type", "Material"}}));
    // The middle click differs from the left one by this mark, which asks for a card of its own.
    EXPECT_EQ(opened[1].value("_force_new", false), true);
}

TEST(DetailsTab, WaypointAndMapButtonsOfAPlace) {
    std::vector<std::pair<std::string, std::int64_t>> maps;
    // The entity callback is left empty, since this test follows no links.
    auto tab = details_for(testing::detail_teleporter(), "locations", {},
                           [&](const std::string& planet, std::int64_t id) { maps.emplace_back(planet, id); });
    auto* waypoint = tab->findChild<QPushButton*>("waypointButton");
    auto* map = tab->findChild<QPushButton*>("mapButton");
    ASSERT_NE(waypoint, nullptr);
    ASSERT_NE(map, nullptr);
    waypoint->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "/wp [Planet Calypso, 1235, 2345, 120, Port Atlantis]");
    map->click();
    // The map is given the bare planet name and the place's id, while the waypoint text above says
    // "Planet Calypso".
    EXPECT_EQ(maps, (std::vector<std::pair<std::string, std::int64_t>>{{"Calypso", 42}}));

    // A waypoint can be offered without a map button. This mission's record yields the first but
    // not the second.
    auto no_id = details_for(testing::detail_mission(false), "missions");
    EXPECT_NE(no_id->findChild<QPushButton*>("waypointButton"), nullptr);
    EXPECT_EQ(no_id->findChild<QPushButton*>("mapButton"), nullptr);
}

TEST(DetailsTab, DataTextStaysPlain) {
    Json record = testing::detail_vendor();
    // Tags and an entity together, which Qt's automatic text detection would take for rich text.
    record["Location"]["Name"] = "<b>Port</b> &amp; <img src=x>";
    auto tab = details_for(record, "vendors");
    bool found = false;
    for (QLabel* label : tab->findChildren<QLabel*>()) {
        if (label->text() != "<b>Port</b> &amp; <img src=x>") continue;
        found = true;
        // QLabel returns the string it was given whatever its format, so the matching text proves
        // nothing by itself. The format is what decides whether the tags are drawn as typed.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    // Without this the loop would pass silently if no label carried the name.
    EXPECT_TRUE(found);
}

}  // namespace quillane::card
