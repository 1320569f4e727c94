// The strongbox and pet views over records as the data API sends them, with the acquisition and
// usage replies from a fake data API on 127.0.0.1.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "api/data_client.h"
#include "core/config.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/wiki_views.h"
#include "ui/wiki/wiki_detail_views.h"
#include "ui/wiki/wiki_pet_view.h"
#include "ui/wiki/wiki_strongbox_view.h"

namespace quillane {

using testing::card_rows;
using testing::card_titles;
using testing::run_events_until;
using testing::section_named;
using testing::section_titles;
using testing::texts_under;

// Gives each test its own configuration file, fake data API and data client. The order of the
// members matters: config is built from a path under dir, so dir comes first, and data_client is
// declared last so that it is destroyed first, while the configuration and the service it was
// built on still exist.
class WikiStrongboxPetTest : public ::testing::Test {
protected:
    WikiStrongboxPetTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        config.set(&AppConfig::api_base_url, data_api.base_url());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        // The transport calls this hook when it wants to pause. Doing nothing keeps a test from
        // sleeping for real.
        options.transport.wait = [](std::chrono::milliseconds) {};
        data_client = std::make_unique<DataClient>(config, options);
        // One looted source, so that the acquisition panel has something to show under its LOOTED
        // heading. A test that builds its view without the data client never gets to see it.
        data_api.reply("GET", "/acquisition", 200,
                       R"({"Loots": [{"Mob": {"Name": "Atrox"}, "Maturity": {"Name": "Old"}, "Frequency": "Rare"}]})");
    }
    // This body runs before any member is destroyed, so the event loop turns here until the count
    // of detail view workers is back to zero. Without it a worker could still be using data_client
    // or the service while they go away. Running out of time fails the test.
    ~WikiStrongboxPetTest() override {
        EXPECT_TRUE(run_events_until([] { return detail_view_workers()->load() == 0; }));
    }
    // The caller owns the view, and the view is shown at a fixed size. Unless with_data is set,
    // the services carry no data client and the view has only its record to go by.
    std::unique_ptr<WikiDetailView> view(const std::string& page_type, const Json& item, bool with_data = false) {
        WikiViewServices services;
        if (with_data) services.data_client = data_client.get();
        auto made = std::unique_ptr<WikiDetailView>(make_detail_view(page_type, item, services));
        made->resize(1000, 1200);
        made->show();
        return made;
    }

    testing::TempDir dir;
    SharedConfig config;
    testing::FakeService data_api;
    std::unique_ptr<DataClient> data_client;
};

TEST_F(WikiStrongboxPetTest, AStrongboxCountsItsLootsAndShowsTheirGrid) {
    auto one = view("strongboxes", Json::parse(R"({"Name": "Box", "Loots": [
        {"Item": {"Name": "Gem", "Type": "Material"}, "Rarity": "Rare"}],
        "Properties": {"Weight": 2, "IsRare": true, "Economy": {"MaxTT": 1.5}}})"));
    EXPECT_NE(qobject_cast<StrongboxDetailView*>(one.get()), nullptr);
    const auto rows = card_rows(*one);
    EXPECT_EQ(rows.at(QStringLiteral("POSSIBLE LOOTS")), QStringLiteral("1 item"));
    EXPECT_EQ(rows.at(QStringLiteral("Weight")), QStringLiteral("2 kg"));
    EXPECT_EQ(rows.at(QStringLiteral("Rare")), QStringLiteral("Yes"));
    // The record has neither an untradeable flag nor a MinTT, and both rows are left out. Weight
    // is treated differently: the record without properties further down still gets its row, with
    // "-".
    EXPECT_EQ(rows.count(QStringLiteral("Untradeable")), 0U);
    EXPECT_EQ(rows.at(QStringLiteral("Max TT")), QStringLiteral("1.50 PED"));
    EXPECT_EQ(rows.count(QStringLiteral("Min TT")), 0U);
    DataSection* possible = section_named(*one, QStringLiteral("Possible Loots"));
    EXPECT_EQ(possible->subtitle_text(), QStringLiteral("1 item"));
    // The spy has to be connected before the click, because the signal is expected during click()
    // and no event loop runs in between.
    QSignalSpy followed(one.get(), &WikiDetailView::entity_navigate);
    possible->findChild<QPushButton*>(QStringLiteral("lootItem"))->click();
    ASSERT_EQ(followed.count(), 1);
    // The signal carries the loot's Item object alone. The Rarity beside it in the loot entry does
    // not travel.
    EXPECT_EQ(followed.at(0).at(0).value<Json>(), (Json{{"Name", "Gem"}, {"Type", "Material"}}));
    EXPECT_EQ(section_titles(*one), (std::vector<QString>{"Possible Loots", "Acquisition", "Usage"}));
    EXPECT_FALSE(one->usage_section()->expanded());
    EXPECT_TRUE(one->acquisition_section()->expanded());

    // A record with nothing but a name: the loot section stays and explains itself, the count
    // reads 0, and the Economy card disappears since it would have no values.
    auto none = view("strongboxes", Json{{"Name", "Empty Box"}});
    EXPECT_EQ(card_rows(*none).at(QStringLiteral("POSSIBLE LOOTS")), QStringLiteral("0 items"));
    EXPECT_EQ(card_rows(*none).at(QStringLiteral("Weight")), QStringLiteral("-"));
    EXPECT_TRUE(texts_under(section_named(*none, QStringLiteral("Possible Loots")))
                    .contains(QStringLiteral("No loot data catalogued for this strongbox.")));
    const auto titles = card_titles(*none);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), QStringLiteral("Economy")), 0);
    // No data client: both panels keep their loading line and nothing is asked.
    EXPECT_TRUE(texts_under(none->acquisition_section()).contains(QStringLiteral("Loading...")));
    EXPECT_TRUE(data_api.requests().empty());
}

TEST_F(WikiStrongboxPetTest, TheStrongboxsPanelsFillFromTheDataApiAndLinkAsAStrongbox) {
    auto box = view("strongboxes", Json{{"Id", 9}, {"Name", "Box"}}, true);
    // The panels are filled from worker threads, so each text is waited for with the event loop
    // running. Reading the section straight after view() would find the loading line.
    ASSERT_TRUE(
        run_events_until([&] { return texts_under(box->acquisition_section()).contains(QStringLiteral("LOOTED")); }));
    ASSERT_TRUE(run_events_until([&] {
        return texts_under(box->usage_section()).contains(QStringLiteral("Create a buy order on the Exchange"));
    }));
    // The page type is the plural "strongboxes", while the exchange link needs the singular kind.
    EXPECT_EQ(box->exchange_kind(), "Strongbox");
    // The API is asked by name, although the record also has an Id, and one entry in the list
    // means that one request went out.
    EXPECT_EQ(data_api.params_sent("GET", "/acquisition", "items"), (std::vector<std::string>{"Box"}));
}

TEST_F(WikiStrongboxPetTest, APetOrdersItsSkillsByUnlockLevelInTwoColumns) {
    // The effects stand in the order level 10, no level, level 1, so the expected grid can come
    // only from sorting. The costs cover a zero PED price, a mixed price and a criterion in place
    // of a price.
    auto pet = view("pets", Json::parse(R"({"Name": "Fox", "Properties": {"Rarity": "Rare", "NutrioCapacity": 2500,
        "ExportableLevel": 3, "TamingLevel": 10}, "Planet": {"Name": "Calypso"}, "Effects": [
        {"Name": "Five", "Properties": {"Strength": 5, "Unit": "%", "NutrioConsumptionPerHour": 2500,
                                        "Unlock": {"Level": 10, "CostPED": 0, "CostEssence": 150}}},
        {"Name": "Absent", "Properties": {"Unlock": {"Criteria": "Kill mobs", "CriteriaValue": 200}}},
        {"Name": "One", "Properties": {"Strength": 1.5, "Unlock": {"Level": 1, "CostPED": 2.5,
                                                                  "CostRareEssence": 3}}}]})"));
    EXPECT_NE(qobject_cast<PetDetailView*>(pet.get()), nullptr);
    const auto rows = card_rows(*pet);
    // The capacity is stored in hundredths of a PED: 2500 / 100 gives 25.00. The upkeep on a skill
    // card is shown as the raw number instead, 2500/h.
    EXPECT_EQ(rows.at(QStringLiteral("Nutrio Cap.")), QStringLiteral("25.00 PED"));
    EXPECT_EQ(rows.at(QStringLiteral("Exportable")), QStringLiteral("Lvl 3"));
    EXPECT_EQ(rows.at(QStringLiteral("Planet")), QStringLiteral("Calypso"));
    EXPECT_EQ(rows.count(QStringLiteral("Nutrio/Hour")), 0U);
    EXPECT_EQ(pet->findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QStringLiteral("RARE"));

    DataSection* skills = section_named(*pet, QStringLiteral("Pet Skills"));
    ASSERT_NE(skills, nullptr);
    // The cast is unchecked, so petSkillGrid has to keep a QGridLayout. Another layout class there
    // needs a change here too.
    auto* grid = static_cast<QGridLayout*>(skills->findChild<QWidget*>(QStringLiteral("petSkillGrid"))->layout());
    // Grid cells that were never filled have no layout item, which becomes a null widget here, so
    // an empty cell can be tested for.
    const auto card_at = [&](int row, int column) -> QWidget* {
        QLayoutItem* item = grid->itemAtPosition(row, column);
        return item != nullptr ? item->widget() : nullptr;
    };
    const auto name_of = [](QWidget* card) { return card->findChild<QLabel*>(QStringLiteral("petSkillName"))->text(); };
    // Three cards fill the two columns row by row: (0,0), (0,1), (1,0), leaving (1,1) empty. The
    // first check is an ASSERT because this card is dereferenced below.
    ASSERT_NE(card_at(1, 0), nullptr);
    EXPECT_EQ(card_at(1, 1), nullptr);
    // A skill without an unlock level sorts before level 1.
    EXPECT_EQ(name_of(card_at(0, 0)), QStringLiteral("Absent"));
    EXPECT_EQ(name_of(card_at(0, 1)), QStringLiteral("One"));
    EXPECT_EQ(name_of(card_at(1, 0)), QStringLiteral("Five"));
    QWidget* five = card_at(1, 0);
    EXPECT_EQ(five->findChild<QLabel*>(QStringLiteral("petSkillStrength"))->text(), QStringLiteral("5%"));
    EXPECT_EQ(five->findChild<QLabel*>(QStringLiteral("petSkillLevel"))->text(), QStringLiteral("Lvl 10"));
    // CostPED is 0 and is dropped from the text, so only the 150 from CostEssence remains.
    EXPECT_EQ(five->findChild<QLabel*>(QStringLiteral("petSkillCost"))->text(),
              QStringLiteral("Cost: 150 Animal Essence"));
    EXPECT_TRUE(texts_under(five).contains(QStringLiteral("Upkeep 2500/h")));
    QWidget* absent = card_at(0, 0);
    // A missing level makes no label at all, whereas a missing strength keeps its label and shows
    // "-".
    EXPECT_EQ(absent->findChild<QLabel*>(QStringLiteral("petSkillLevel")), nullptr);
    EXPECT_EQ(absent->findChild<QLabel*>(QStringLiteral("petSkillStrength"))->text(), QStringLiteral("-"));
    EXPECT_EQ(absent->findChild<QLabel*>(QStringLiteral("petSkillCriteria"))->text(),
              QStringLiteral("Kill mobs (200)"));
    // Both prices are present, so they are joined by a comma: 2.5 PED with two decimals, then the
    // essence count as a whole number.
    EXPECT_EQ(card_at(0, 1)->findChild<QLabel*>(QStringLiteral("petSkillCost"))->text(),
              QStringLiteral("Cost: 2.50 PED, 3 Rare Animal Essence"));
}

TEST_F(WikiStrongboxPetTest, APetWithoutEffectsHasNoSkillsAndExportsNowhere) {
    // Two ways of not being exportable: a level of 0, and no ExportableLevel at all. The null Json
    // stands for the second case and is never written into the record.
    for (const Json& level : {Json(0), Json()}) {
        Json properties = Json::object();
        if (!level.is_null()) properties["ExportableLevel"] = level;
        auto pet = view("pets", Json{{"Name", "Cat"}, {"Properties", properties}});
        EXPECT_EQ(card_rows(*pet).at(QStringLiteral("Exportable")), QStringLiteral("No"));
        // Without effects the section is missing altogether, unlike the loot section of a
        // strongbox, which stays and says that it is empty.
        EXPECT_EQ(section_named(*pet, QStringLiteral("Pet Skills")), nullptr);
        EXPECT_EQ(card_rows(*pet).at(QStringLiteral("RARITY")), QStringLiteral("-"));
        EXPECT_EQ(pet->exchange_kind(), "Pet");
    }
}

}  // namespace quillane
