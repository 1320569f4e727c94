// The loot grid: rarity order then code-point order of names, badges and their colours, and names
// that lead somewhere only with a callback.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>

#include "support/label_text.h"
#include "ui/wiki/kit/wiki_loot_grid.h"

namespace quillane {

namespace {

// A null rarity leaves the "Rarity" key out altogether instead of storing a JSON null, which gives
// the sort test an entry with no rarity at all.
Json loot(const char* name, const char* rarity, const char* type = "Material") {
    Json entry{{"Item", {{"Name", name}, {"Type", type}}}};
    if (rarity != nullptr) entry["Rarity"] = rarity;
    return entry;
}

// Buttons and plain labels share the object name "lootItem", so the search asks for QWidget and
// then casts. The names come back in the order of the child widgets, which is what lets the caller
// check the sort.
std::vector<QString> item_names(QWidget* grid) {
    std::vector<QString> names;
    for (QWidget* cell : grid->findChildren<QWidget*>(QStringLiteral("lootItem"))) {
        if (auto* button = qobject_cast<QPushButton*>(cell)) names.push_back(button->text());
        else if (auto* label = qobject_cast<QLabel*>(cell)) names.push_back(label->text());
    }
    return names;
}

}  // namespace

TEST(WikiLootGrid, LootsSortByRarityThenNameAndUnknownRaritiesComeLast) {
    // The input is out of order on purpose. "Ancient", the missing rarity and the number 5 share
    // the last rank, so Eta, Gamma and Odd follow Zeta in name order.
    const Json loots =
        Json::array({loot("Zeta", "Mythical"), loot("beta", "Common"), loot("Alpha", "Common"), loot("Gamma", nullptr),
                     loot("Delta", "Rare"), loot("Eta", "Ancient"), Json{{"Item", {{"Name", "Odd"}}}, {"Rarity", 5}}});
    std::unique_ptr<QWidget> grid(build_loots_widget(loots));
    EXPECT_EQ(item_names(grid.get()), (std::vector<QString>{"Alpha", "beta", "Delta", "Zeta", "Eta", "Gamma", "Odd"}));
    const auto badges = grid->findChildren<QLabel*>(QStringLiteral("rarityBadge"));
    // Seven loots give five badges: Gamma has no rarity and Odd has one that is not a string. The
    // assert also guards the indexing below.
    ASSERT_EQ(badges.size(), 5);
    EXPECT_EQ(badges[3]->text(), QStringLiteral("MYTHICAL"));
    EXPECT_EQ(badges[3]->property("rarityColor").toString(), QStringLiteral("#ef4444"));
    EXPECT_EQ(badges[4]->text(), QStringLiteral("ANCIENT"));
    EXPECT_EQ(badges[4]->property("rarityColor").toString(), QStringLiteral("#9ca3af"));
    // Without a callback the names are plain labels.
    EXPECT_TRUE(grid->findChildren<QPushButton*>().isEmpty());
}

TEST(WikiLootGrid, WithACallbackANameReportsItsNameAndType) {
    std::vector<Json> followed;
    // The second item has no name and no rarity, so it sorts last and shows "?".
    std::unique_ptr<QWidget> grid(
        build_loots_widget(Json::array({loot("<b>Gem</b>", "Rare", "Material"), Json{{"Item", {{"Type", "Weapon"}}}}}),
                           [&](const Json& ref) { followed.push_back(ref); }));
    const auto buttons = grid->findChildren<QPushButton*>(QStringLiteral("lootItem"));
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("<b>Gem</b>"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("?"));
    buttons[0]->click();
    ASSERT_EQ(followed.size(), 1U);
    // The reference carries the raw name, markup included, and the type, but not the rarity.
    EXPECT_EQ(followed[0], (Json{{"Name", "<b>Gem</b>"}, {"Type", "Material"}}));
    EXPECT_TRUE(testing::labels_showing_markup(grid.get(), QStringLiteral("Gem")).isEmpty());
}

}  // namespace quillane
