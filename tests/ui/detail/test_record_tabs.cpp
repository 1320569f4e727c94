// The tabs built from a loaded record, as widgets: maturity rows and the boss colour, the loot
// list or the strongbox grid, a fish's planets opening the map overlay, a spawn's map button,
// and the kind tabs' rows and their links.
#include <string>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "tab_fixture.h"
#include "ui/detail/kind_tabs.h"
#include "ui/detail/mob_tabs.h"

namespace quillane::card {
namespace {

using testing_tabs::label_texts;

// Presses the first label with that text under the widget.
bool press_label(QWidget* root, const QString& text, Qt::MouseButton button = Qt::LeftButton) {
    // Only the first match in child order is pressed, so a text that occurs twice reaches one
    // label. The comparison is exact and runs on the raw label text, markup included. A press
    // without a release is sent, so what the tests see happens on the press alone. False means no
    // label had the text, which the callers turn into an assertion failure.
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text) {
            QTest::mousePress(label, button);
            return true;
        }
    return false;
}

class RecordTabsTest : public testing_tabs::TabFixture {
protected:
    // The identity stays "Atrox" of type "Mob" while the record varies, so each test passes only
    // the fields its tab reads; an empty object stands for a loaded record with nothing in it.
    CardContext mob(const Json& record) {
        return context(Json{{"Name", "Atrox"}, {"Type", "Mob"}}, shared(record), "mobs");
    }
};

TEST_F(RecordTabsTest, MaturitiesPutBossesLastInTheirOwnColour) {
    // The record names the boss first, so a tab that kept the record's order would fail: Queen has
    // to move behind Young.
    std::unique_ptr<QWidget> tab(build_maturities_content(mob(Json::parse(R"json({"Maturities": [
        {"Name": "Queen", "Properties": {"Level": 60, "Health": 9000, "Boss": true}},
        {"Name": "Young", "Properties": {"Level": 0, "Health": 100}}]})json"))));
    const QList<QWidget*> rows = tab->findChildren<QWidget*>("maturityRow");
    ASSERT_EQ(rows.size(), 2);
    // Young's level of 0 shows as "0" while the three values the record leaves out show "-", so a
    // zero must not be treated as missing.
    EXPECT_EQ(label_texts(rows[0]), (std::vector<std::string>{"Young", "0", "100", "-", "-", "-"}));
    // The colour sits on the row's first label, and rows[1] is the boss only because of the
    // ordering checked above.
    EXPECT_TRUE(rows[1]->findChildren<QLabel*>().front()->styleSheet().contains("#fbbf24"));
    std::unique_ptr<QWidget> empty(build_maturities_content(mob(Json::object())));
    EXPECT_EQ(label_texts(empty.get()), (std::vector<std::string>{"No maturity data"}));
}

TEST_F(RecordTabsTest, LootsAreAListUntilOneEntryHasARarityAndOpenWithTheirOwnType) {
    // Loot entries carry a name but no type, so opening one asks the service. Both replies have to
    // be in place before the first press; Oil is listed among the materials, Hide only in the
    // general item list.
    service.reply("GET", "/materials", 200, R"json([{"Name": "Oil", "Type": "Material"}])json");
    service.reply("GET", "/items", 200, R"json([{"Name": "Hide", "Type": "Consumable"}])json");
    // Neither entry has a "Rarity", which is what keeps this tab a list. One has a maturity and
    // the other a frequency, and both still get a row.
    const Json loots = Json::parse(R"json([{"Item": {"Name": "Hide"}, "Maturity": {"Name": "Old"}},
                                           {"Item": {"Name": "Oil"}, "Frequency": "Always"}])json");
    std::unique_ptr<QWidget> list(build_loots_content(mob(Json{{"Loots", loots}})));
    EXPECT_EQ(list->findChildren<QWidget*>("acqRow").size(), 2);
    ASSERT_TRUE(press_label(list.get(), "Oil", Qt::MiddleButton));
    // The type arrives with a service reply, so the entity is recorded only after events have run.
    // Waiting for the size also guards the index on the next line.
    ASSERT_TRUE(testing::run_events_until([&] { return opened.size() == 1; }));
    // The middle button adds "_force_new"; the left press on Hide below yields the same shape
    // without that key.
    EXPECT_EQ(opened[0], (Json{{"Name", "Oil"}, {"Type", "Material"}, {"_force_new", true}}));
    // Not a material: the general item list names its kind.
    ASSERT_TRUE(press_label(list.get(), "Hide"));
    ASSERT_TRUE(testing::run_events_until([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1], (Json{{"Name", "Hide"}, {"Type", "Consumable"}}));

    // A rarity on the second entry alone switches the whole tab to the grid, although the first
    // entry still has none.
    Json graded = loots;
    graded[1]["Rarity"] = "Rare";
    std::unique_ptr<QWidget> grid(build_loots_content(mob(Json{{"Loots", graded}})));
    EXPECT_TRUE(grid->findChildren<QWidget*>("acqRow").isEmpty());
}

TEST_F(RecordTabsTest, AFishsPlanetOpensTheMapOverlayAndASpawnsMapButtonTheMapAtTheSpawn) {
    // Two biomes show how the intro joins them: "Ocean" and "River" become "Ocean / River waters"
    // in one sentence.
    const Json fish =
        Json::parse(R"json({"Properties": {"Biomes": ["Ocean", "River"]}, "Planets": [{"Name": "Calypso"}]})json");
    std::unique_ptr<QWidget> waters(
        build_where_to_fish_content(context(Json{{"Name", "Cod"}, {"Type", "Fish"}}, shared(fish), "fishes")));
    EXPECT_EQ(label_texts(waters.get(), "fishingIntro"),
              (std::vector<std::string>{"Caught in <b>Ocean / River waters</b> on:"}));
    ASSERT_TRUE(press_label(waters.get(), "Calypso"));
    // No wait is needed here, unlike the loot links: the type "Map" is known without asking the
    // service. A plain left press already carries "_force_new".
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (Json{{"Name", "Calypso"}, {"Type", "Map"}, {"_force_new", true}}));

    std::unique_ptr<QWidget> places(build_locations_content(mob(Json::parse(R"json({"Name": "Atrox", "Spawns": [
        {"Id": 42, "Planet": {"Name": "Calypso"}, "Properties": {"Coordinates": {"Longitude": 1, "Latitude": 2}, "Density": 4}},
        {"Id": 43, "Planet": {"Name": "Calypso"}, "Properties": {}}]})json"))));
    // The second spawn's properties are empty, so it adds no info label; one text for two spawns
    // is the expected result.
    EXPECT_EQ(label_texts(places.get(), "spawnInfo"), (std::vector<std::string>{"Density: 4"}));
    QList<QPushButton*> buttons = places->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);  // the second spawn has no coordinates, so no buttons
    // The two buttons differ by tooltip, so the map button is found by that and not by its
    // position. What it passes on is the planet and the spawn's id, 42, not the coordinates.
    for (QPushButton* button : buttons)
        if (button->toolTip() == "Open on map") button->click();
    EXPECT_EQ(maps, (std::vector<std::pair<std::string, std::int64_t>>{{"Calypso", 42}}));
}

TEST_F(RecordTabsTest, KindTabsListTheirRowsAndOpenWhatTheyName) {
    // Each entry of "Rewards" is one alternative, so two entries give two numbered sections. The
    // first holds items, the second skills.
    std::unique_ptr<QWidget> rewards(build_rewards_content(context(
        Json{{"Name", "M"}, {"Type", "Mission"}},
        shared(Json::parse(
            R"json({"Rewards": [{"Items": [{"Name": "Oil", "Amount": 5}]}, {"Skills": [{"Name": "Aim"}]}]})json")),
        "missions")));
    EXPECT_EQ(label_texts(rewards.get(), "detailSection"), (std::vector<std::string>{"CHOICE 1", "CHOICE 2"}));
    ASSERT_TRUE(press_label(rewards.get(), "Aim"));
    // The type "Skill" follows from the list the name was found in, so the link opens at once with
    // no reply set up for it.
    EXPECT_EQ(opened.back(), (Json{{"Name", "Aim"}, {"Type", "Skill"}}));

    std::unique_ptr<QWidget> unlocks(build_unlocks_content(context(
        Json{{"Name", "Aim"}, {"Type", "Skill"}},
        shared(Json::parse(R"json({"Unlocks": [{"Profession": {"Name": "Sniper"}, "Level": 30}]})json")), "skills")));
    EXPECT_EQ(label_texts(unlocks.get(), "detailSection"), (std::vector<std::string>{"UNLOCKED BY"}));
    EXPECT_EQ(label_texts(unlocks.get(), "statValue"), (std::vector<std::string>{"Level 30"}));

    // The loop variable is deduced from the braced list, which compiles only while the three
    // builders share one signature.
    for (auto* build : {build_steps_content, build_offers_content, build_effects_content}) {
        // The record is present but empty, so each builder has to answer with exactly one centred
        // label and not with an empty widget.
        std::unique_ptr<QWidget> empty(build(context(Json{{"Name", "X"}, {"Type", "Vendor"}}, shared(Json::object()))));
        EXPECT_EQ(label_texts(empty.get(), "centeredLabel").size(), 1u);
    }
}

}  // namespace
}  // namespace quillane::card
