// The generic item view: its page type's cards, effect lists with and without sub-headings, the
// clothing set, the defence card, and the image and exchange kind of a decoration, with the data
// API and the image server faked on 127.0.0.1.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QPushButton>

#include "api/data_client.h"
#include "core/config.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/wiki_views.h"
#include "ui/wiki/wiki_detail_views.h"
#include "ui/wiki/wiki_generic_view.h"

namespace quillane {

using testing::card_lines;
using testing::card_rows;
using testing::card_titles;
using testing::run_events_until;
using testing::section_titles;
using testing::texts_under;

// The data client is declared last and so goes first, before the fake service and the config it
// was built on.
class WikiGenericViewTest : public ::testing::Test {
protected:
    WikiGenericViewTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        // The address has to be in the config before the client is built; its cache goes into the
        // temporary directory, so one test cannot see lists stored by another.
        config.set(&AppConfig::api_base_url, data_api.base_url());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        options.transport.wait = [](std::chrono::milliseconds) {};
        data_client = std::make_unique<DataClient>(config, options);
        // Both replies are empty objects: the panels can finish loading, with no source and no use
        // to list.
        data_api.reply("GET", "/acquisition", 200, "{}");
        data_api.on("GET", "/usage/Garden Gnome", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
    }
    ~WikiGenericViewTest() override {
        // A view's fetches use the data client from other threads, so they must have ended before
        // the members go.
        EXPECT_TRUE(run_events_until([] { return detail_view_workers()->load() == 0; }));
    }

    // By default the view gets neither an address nor a client, which is the state the last test
    // relies on to show that nothing is requested.
    std::unique_ptr<WikiDetailView> view(const std::string& page_type, const Json& item, bool with_data = false) {
        WikiViewServices services;
        if (with_data) {
            services.quillane_base_url = data_api.base_url();
            services.data_client = data_client.get();
        }
        return std::unique_ptr<WikiDetailView>(make_detail_view(page_type, item, services));
    }

    testing::TempDir dir;
    SharedConfig config;
    testing::FakeService data_api;
    std::unique_ptr<DataClient> data_client;
};

TEST_F(WikiGenericViewTest, EffectListsTakeSubHeadingsOnlyWhenThereAreSeveral) {
    const Json both = Json::parse(R"({"Name": "Charm", "Properties": {"Type": "Trinket"},
        "EffectsOnEquip": [{"Name": "Agile", "Strength": 2}], "EffectsOnUse": [{"Name": "Heal", "Strength": 0}]})");
    auto item = view("mobs-maturities", both);
    // Two lists, so each gets a heading, which reads back as a row with an empty value. Heal has a
    // strength of 0 and also shows no value.
    EXPECT_EQ(
        card_lines(*item, QStringLiteral("Effects")),
        (std::vector<std::pair<QString, QString>>{{"On Equip", ""}, {"Agile", "2"}, {"On Use", ""}, {"Heal", ""}}));
    EXPECT_EQ(card_rows(*item).at(QStringLiteral("MAX TT")), QStringLiteral("-"));
    EXPECT_EQ(item->findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QStringLiteral("TRINKET"));

    // A single list needs no heading. A strength given as text, "5%", is shown unchanged, and an
    // effect without a name is listed as Unknown.
    auto stimulant = view("stimulants", Json::parse(R"({"Name": "Pill",
        "EffectsOnConsume": [{"Name": "Focus", "Strength": "5%"}, {"Strength": 1}]})"));
    EXPECT_EQ(card_lines(*stimulant, QStringLiteral("Effects")),
              (std::vector<std::pair<QString, QString>>{{"Focus", "5%"}, {"Unknown", "1"}}));
}

TEST_F(WikiGenericViewTest, ClothingShowsItsSetAndPlatingsTheirDefenceAfterTheEconomy) {
    // The second effect lacks its number of pieces, so its label becomes "?-piece" instead of the
    // row being dropped.
    auto shirt = view("clothing", Json::parse(R"({"Name": "Shirt", "Properties": {"Slot": "Torso"},
        "Set": {"EffectsOnSetEquip": [{"MinSetPieces": 2, "Name": "Stylish"}, {"Name": "Odd"}]}})"));
    EXPECT_EQ(card_lines(*shirt, QStringLiteral("Set")),
              (std::vector<std::pair<QString, QString>>{{"2-piece", "Stylish"}, {"?-piece", "Odd"}}));
    EXPECT_EQ(shirt->findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QStringLiteral("TORSO"));
    auto plain_shirt = view("clothing", Json{{"Name", "Plain Shirt"}});
    const auto titles = card_titles(*plain_shirt);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), QStringLiteral("Set")), 0);

    auto plating = view("armorplatings", Json::parse(R"({"Name": "Plate",
        "Properties": {"Defense": {"Impact": 5, "Cut": 2}, "Economy": {"Durability": 1000}}})"));
    // The empty string is the first card, which has no title. The defence card follows the
    // economy, and its headline is the sum 5 + 2 = 7.0.
    EXPECT_EQ(card_titles(*plating), (std::vector<QString>{"", "General", "Economy", "Defense"}));
    EXPECT_EQ(card_rows(*plating).at(QStringLiteral("TOTAL DEFENSE")), QStringLiteral("7.0"));
    auto bare_plating = view("armorplatings", Json{{"Name", "Thin Plate"}});
    EXPECT_EQ(card_titles(*bare_plating), (std::vector<QString>{"", "General", "Economy"}));
}

TEST_F(WikiGenericViewTest, ADecorationShowsTheFurnitureImageButLinksAsADecoration) {
    // The page type is furniture but the record's Type is Decoration; the two must lead to
    // different places for the same id, 42.
    const Json gnome{{"Id", 42}, {"Name", "Garden Gnome"}, {"Type", "Decoration"}};
    auto shown = view("furniture", gnome, true);
    shown->show();
    DataSection* acquisition = shown->acquisition_section();
    ASSERT_NE(acquisition, nullptr);
    ASSERT_TRUE(run_events_until(
        [&] { return acquisition->findChild<QPushButton*>(QStringLiteral("exchangeLink")) != nullptr; }));
    std::vector<QUrl> opened;
    // The opener captures a local by reference, so it has to be reset before the test ends. The
    // reset stands ahead of the next ASSERT, which would leave the function early on a failure.
    set_detail_browser_opener([&](const QUrl& address) { opened.push_back(address); });
    acquisition->findChild<QPushButton*>(QStringLiteral("exchangeLink"))->click();
    set_detail_browser_opener(nullptr);
    ASSERT_EQ(opened.size(), 1U);
    // The exchange address carries 9200042, which is 9200000 + 42, while the image below is
    // requested with the bare id under furniture.
    EXPECT_EQ(opened[0].toString().toStdString(), data_api.base_url() + "/market/exchange/listings/9200042");
    EXPECT_TRUE(run_events_until([&] { return data_api.count("GET", "/api/img/furniture/42") == 1; }));
    EXPECT_EQ(data_api.params_sent("GET", "/acquisition", "items"), (std::vector<std::string>{"Garden Gnome"}));
    ASSERT_TRUE(run_events_until([&] {
        return texts_under(shown->usage_section()).contains(QStringLiteral("Create a buy order on the Exchange"));
    }));
    // No web client: no market prices, only the two panels.
    EXPECT_EQ(section_titles(*shown), (std::vector<QString>{"Acquisition", "Usage"}));

    // Without a Type the exchange kind falls back to the one of the page type.
    auto furniture = view("furniture", Json{{"Id", 42}, {"Name", "Chair"}});
    EXPECT_EQ(furniture->exchange_kind(), "Furniture");
}

// Nothing here runs out of time or fails: with no client to ask, the loading text is the final
// state of both panels.
TEST_F(WikiGenericViewTest, WithoutADataClientThePanelsKeepLoadingAndNothingIsFetched) {
    auto material = view("materials", Json{{"Id", 3}, {"Name", "Iron Stone"}, {"Properties", {{"Type", "Ore"}}}});
    EXPECT_EQ(card_rows(*material).at(QStringLiteral("VALUE")), QStringLiteral("-"));
    EXPECT_TRUE(texts_under(material->acquisition_section()).contains(QStringLiteral("Loading...")));
    EXPECT_TRUE(texts_under(material->usage_section()).contains(QStringLiteral("Loading...")));
    EXPECT_EQ(data_api.requests().size(), 0U);
}

}  // namespace quillane
