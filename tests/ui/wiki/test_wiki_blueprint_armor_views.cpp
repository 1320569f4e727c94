// The blueprint view and its materials calculator over the shared "wiki.bpMarkups" store in a
// temporary home, and the armor set view with its per-piece market prices from a fake web service
// on 127.0.0.1 whose replies are held and released out of order.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTableWidget>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "data/markup_record_store.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/wiki_views.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/wiki_armor_view.h"
#include "ui/wiki/wiki_blueprint_view.h"
#include "ui/wiki/wiki_detail_views.h"

namespace quillane {

using testing::card_lines;
using testing::card_rows;
using testing::card_titles;
using testing::run_events_until;
using testing::section_named;
using testing::section_titles;
using testing::texts_under;

namespace {

// The blueprint counterpart of a tier material: the same nesting, but under Item instead of
// Material.
Json ingredient(const std::string& name, double tt, int amount) {
    return Json{{"Item", {{"Name", name}, {"Properties", {{"Economy", {{"MaxTT", tt}}}}}}}, {"Amount", amount}};
}

// Parses what is on disk, not what a store holds in memory, so the tests see whether a save really
// reached the file.
Json read_json(const std::filesystem::path& path) {
    std::ifstream in(path);
    return Json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

}  // namespace

// Joins a fake price service, a client pointed at it and a single markup file that several stores
// can share. Member order matters: dir comes before file and config, whose initializers use its
// path, and client comes after the config, auth and bus it is given, so it is destroyed before
// them.
class WikiBlueprintArmorTest : public ::testing::Test {
protected:
    WikiBlueprintArmorTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        // Must come before the client is built from this config, so that its requests go to the
        // local service.
        config.set(&AppConfig::quillane_base_url, web.base_url());
        QuillaneClient::Options options;
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
        web.on("GET", "/api/market/prices/snapshots/latest",
               [this](const httplib::Request& request, httplib::Response& response) {
                   const std::string name = request.get_param_value("name");
                   const std::string tier = request.get_param_value("tier");
                   // Each name and tier has its own key, such as "Coat|4", so a test can hold one
                   // reply while others pass. The handler blocks here while its key is held.
                   held.pass(name + "|" + tier);
                   response.set_content(
                       Json::array({{{"markup_1d", 100 + name.size()}, {"sales_1d", std::stoi(tier)}}}).dump(),
                       "application/json");
               });
    }
    // Held replies are released first; a handler still blocked would keep its worker waiting and
    // the count would never reach zero. The wait then lets the workers finish before the client,
    // the service and held are destroyed.
    ~WikiBlueprintArmorTest() override {
        held.release_all();
        EXPECT_TRUE(run_events_until([] { return detail_view_workers()->load() == 0; }));
    }

    // With no account callbacks the store lives on the file alone. Each call makes a separate
    // store over the same path, which lets a test set two of them against each other.
    std::unique_ptr<MarkupRecordStore> bp_store() {
        return std::make_unique<MarkupRecordStore>(
            BP_MARKUPS_PREF_KEY, file, "bp-mu",
            MarkupRecordStore::Services{
                .signed_in = {}, .read_preferences = {}, .save_preference = {}, .post = testing::gui_post});
    }
    // Builds a detail view the way the page type asks for it. The store goes in as a raw pointer
    // and may be null; it has to outlive the view, so tests declare the store first. The client is
    // passed only when priced is set, so the other tests make no price requests.
    std::unique_ptr<WikiDetailView> view(const std::string& page_type, const Json& item, MarkupRecordStore* store,
                                         bool priced = false) {
        WikiViewServices services;
        services.stores.bp_markups = store;
        if (priced) services.quillane_client = client.get();
        auto made = std::unique_ptr<WikiDetailView>(make_detail_view(page_type, item, services));
        made->resize(1000, 1400);
        made->show();
        return made;
    }
    // Null when the view holds no materials calculator, so check the result where that is in
    // doubt.
    static MaterialsWidget* calculator(WikiDetailView& shown) { return shown.findChild<MaterialsWidget*>(); }

    testing::TempDir dir;
    std::filesystem::path file = dir.path() / ".quillane" / BP_MARKUPS_FILE;
    SharedConfig config;
    testing::FakeService web;
    testing::FakeTokenProvider auth;
    EventBus bus;
    std::unique_ptr<QuillaneClient> client;
    testing::HeldReplies held;
};

TEST_F(WikiBlueprintArmorTest, TheBlueprintsCardsReadItsRangesAmountsAndLinks) {
    // The check is shared by all views, not owned by one, and therefore has to be cleared again
    // once the bare view has been examined. Accepting BlueprintBook shows that the missing book
    // below lacks its link for want of a name, not because its type is refused.
    set_wiki_link_check([](const std::string& type) { return type == "Profession" || type == "BlueprintBook"; });
    auto bare = view("blueprints", Json::parse(R"({"Name": "Gun BP", "Properties": {"Level": 12,
        "MinimumCraftAmount": 1, "MaximumCraftAmount": 5}, "Profession": {"Name": "Weaponsmith"}})"),
                     nullptr);
    // Fields absent from the record still get a row: the weight falls back to 0.1 kg, and the cost
    // is a dash because there are no materials.
    const auto rows = card_rows(*bare);
    EXPECT_EQ(rows.at(QStringLiteral("Weight")), QStringLiteral("0.1 kg"));
    // Different minimum and maximum amounts read as a range; the second blueprint below, with 3
    // for both, reads as a single number.
    EXPECT_EQ(rows.at(QStringLiteral("Amount")), QStringLiteral("1 - 5"));
    EXPECT_EQ(rows.at(QStringLiteral("Level Range")), QStringLiteral("44 - 49"));
    EXPECT_EQ(rows.at(QStringLiteral("COST")), QStringLiteral("-"));
    StatRow* book = nullptr;
    StatRow* profession = nullptr;
    // card_rows gives text only, while the link is kept on the row itself, so the two rows are
    // looked up by their labels.
    for (auto* row : bare->findChildren<StatRow*>()) {
        if (row->label_text() == QStringLiteral("Book")) book = row;
        if (row->label_text() == QStringLiteral("Profession")) profession = row;
    }
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->value_text(), QStringLiteral("-"));
    // A row without a value must carry no entity, or the dash would become a link to nothing.
    EXPECT_FALSE(book->entity().has_value());
    ASSERT_NE(profession, nullptr);
    EXPECT_EQ(profession->entity(), (Json{{"Name", "Weaponsmith"}, {"Type", "Profession"}}));
    DataSection* drops = section_named(*bare, QStringLiteral("Drops"));
    EXPECT_EQ(drops->subtitle_text(), QStringLiteral("No data"));
    EXPECT_TRUE(texts_under(drops).contains(QStringLiteral("No blueprint drops available.")));
    EXPECT_EQ(section_named(*bare, QStringLiteral("Construction"))->subtitle_text(), QStringLiteral("No data"));
    EXPECT_EQ(section_titles(*bare), (std::vector<QString>{"Construction", "Acquisition", "Usage", "Drops"}));
    set_wiki_link_check(nullptr);

    auto dropping = view("blueprints", Json::parse(R"({"Name": "Gun BP", "Drops": [{"Name": "Better BP"}, {}],
        "Properties": {"MinimumCraftAmount": 3, "MaximumCraftAmount": 3}})"),
                         nullptr);
    // The second drop is an empty object and still counts, so the subtitle says two.
    EXPECT_EQ(section_named(*dropping, QStringLiteral("Drops"))->subtitle_text(), QStringLiteral("2 blueprints"));
    EXPECT_EQ(card_rows(*dropping).at(QStringLiteral("Amount")), QStringLiteral("3"));
}

TEST_F(WikiBlueprintArmorTest, MarkupsAreSharedByMaterialNameAndOnlyThoseAbove100AreKept) {
    auto store = bp_store();
    const Json first{{"Name", "Ingot BP"},
                     {"Materials", Json::array({ingredient("Lysterium Ingot", 0.14, 5), ingredient("Oil", 0.02, 10)})}};
    auto one = view("blueprints", first, store.get());
    MaterialsWidget* calc = calculator(*one);
    ASSERT_NE(calc, nullptr);
    // TT is 0.14 x 5 + 0.02 x 10 = 0.70 + 0.20 = 0.90. The three totals are TT cost, markup and
    // their sum.
    EXPECT_EQ(calc->totals(), (std::vector<QString>{"0.90 PED", "0.00 PED", "0.90 PED"}));
    EXPECT_EQ(calc->table()->item(0, 2)->text(), QStringLiteral("0.7000"));
    calc->markup_fields()[0]->setValue(150);
    // 0.70 at 150 % is 1.05, which puts 0.35 of markup into the totals while the oil stays at 100.
    EXPECT_EQ(calc->table()->item(0, 4)->text(), QStringLiteral("1.05"));
    EXPECT_EQ(calc->totals()[1], QStringLiteral("0.35 PED"));
    calc->markup_fields()[1]->setValue(120);
    calc->markup_fields()[1]->setValue(100);  // back to 100: not kept
    ASSERT_TRUE(run_events_until([&] { return !calc->save_pending(); }));
    // The file maps a material's name to its markup, with no mention of the blueprint. That is
    // what lets another blueprint pick the value up, and why an entry at 100 would say nothing.
    EXPECT_EQ(read_json(file), (Json{{"Lysterium Ingot", 150.0}}));

    auto two = view("blueprints",
                    Json{{"Name", "Other BP"}, {"Materials", Json::array({ingredient("Lysterium Ingot", 0.14, 5)})}},
                    store.get());
    // A different blueprint using the same ingot opens with the 150 entered in the first one.
    EXPECT_DOUBLE_EQ(calculator(*two)->markup_fields()[0]->value(), 150);
}

TEST_F(WikiBlueprintArmorTest, TwoCalculatorsKeepEachOthersEditsAndAClosingOneSavesAtOnce) {
    std::filesystem::create_directories(file.parent_path());
    // Invalid JSON stands in the file before either store is made. Both have to begin without
    // markups, and the first save has to replace the broken text with a valid object.
    std::ofstream(file) << "{broken";
    auto store_a = bp_store();
    auto store_b = bp_store();  // the detail overlay's, reading the same file
    auto a = view("blueprints", Json{{"Name", "A"}, {"Materials", Json::array({ingredient("Oil", 0.02, 5)})}},
                  store_a.get());
    auto b =
        view("blueprints", Json{{"Name", "B"}, {"Materials", Json::array({ingredient("Gem", 0.5, 1)})}}, store_b.get());
    // Both calculators are edited before either one saves, so each store holds a change the other
    // has not seen.
    calculator(*a)->markup_fields()[0]->setValue(130);
    calculator(*b)->markup_fields()[0]->setValue(210);
    // Closing saves at once; no events run between here and the read, so the quiet-period timer
    // has no part in it. The second save must keep what the first has just written: writing only
    // its own values would leave Gem and lose Oil.
    a.reset();
    b.reset();
    EXPECT_EQ(read_json(file), (Json{{"Oil", 130.0}, {"Gem", 210.0}}));

    // 0.14 x 5 at 100 % costs exactly its TT: no negative zero.
    auto exact = view("blueprints", Json{{"Name", "C"}, {"Materials", Json::array({ingredient("Dust", 0.14, 5)})}},
                      store_a.get());
    EXPECT_EQ(calculator(*exact)->totals()[1], QStringLiteral("0.00 PED"));
}

TEST_F(WikiBlueprintArmorTest, ArmorSetsGroupTheirEffectsAndCountTheirSlots) {
    Json armors = Json::array();
    // Seven slots with a male and a female variant each, nested as one inner array per slot. The
    // section therefore counts 7 pieces while its table has 14 rows.
    for (const char* slot : {"Head", "Torso", "Arms", "Hands", "Legs", "Shins", "Feet"})
        armors.push_back(Json::array(
            {Json{{"Name", std::string(slot) + " (M)"}, {"Properties", {{"Slot", slot}, {"Gender", "Male"}}}},
             Json{{"Name", std::string(slot) + " (F)"}, {"Properties", {{"Slot", slot}, {"Gender", "Female"}}}}}));
    const Json set{{"Name", "Ghost"},
                   {"Armors", armors},
                   {"EffectsOnSetEquip", Json::array({{{"Name", "Seven"}, {"MinSetPieces", 7}},
                                                      {{"Name", "Three"}, {"MinSetPieces", 3}},
                                                      {{"Name", "Five"}, {"MinSetPieces", 5}}})}};
    auto ghost = view("armorsets", set, nullptr);
    // Each group starts with a heading line that has an empty value, followed by the effects
    // needing that many pieces.
    EXPECT_EQ(card_lines(*ghost, QStringLiteral("Set Effects")),
              (std::vector<std::pair<QString, QString>>{{"3-Piece Bonus", ""},
                                                        {"Three", ""},
                                                        {"5-Piece Bonus", ""},
                                                        {"Five", ""},
                                                        {"7-Piece Bonus", ""},
                                                        {"Seven", ""}}));
    DataSection* pieces = section_named(*ghost, QStringLiteral("Set Pieces"));
    EXPECT_EQ(pieces->subtitle_text(), QStringLiteral("7 pieces"));
    EXPECT_EQ(pieces->findChild<FancyTable*>()->total_count(), 14);
    const auto rows = card_rows(*ghost);
    // None of the armors has any defense data: the summary rows stay with dashes, while the
    // separate Defense card is left out altogether.
    EXPECT_EQ(rows.at(QStringLiteral("DEFENSE")), QStringLiteral("-"));
    EXPECT_EQ(rows.at(QStringLiteral("ABSORPTION")), QStringLiteral("- HP"));
    const auto titles = card_titles(*ghost);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), QStringLiteral("Defense")), 0);
    EXPECT_NE(ghost->findChild<QLabel*>(QStringLiteral("noDataLabel")), nullptr);  // no tiers
}

TEST_F(WikiBlueprintArmorTest, PiecePricesFollowTheLastChoiceWhateverOrderTheRepliesCome) {
    // The custom raw string delimiter is needed because the set's name ends in a parenthesis
    // followed by a quote, which would close a plain raw string. The data mixes the shapes the
    // view must take: gendered pairs, a bare object for a piece that fits both, and a pair whose
    // two names are equal.
    const Json set = Json::parse(R"json({"Id": 4, "Name": "Ghost (L)", "Type": "ArmorSet", "Armors": [
        [{"Name": "Helm M", "Properties": {"Slot": "Head", "Gender": "Male"}},
         {"Name": "Helm F", "Properties": {"Slot": "Head", "Gender": "Female"}}],
        {"Name": "Coat", "Properties": {"Slot": "Torso", "Gender": "Both"}},
        [{"Name": "Gloves", "Properties": {"Slot": "Hands", "Gender": "Male"}},
         {"Name": "Gloves", "Properties": {"Slot": "Hands", "Gender": "Female"}}]]})json");
    auto shown = view("armorsets", set, nullptr, true);
    auto* armor = qobject_cast<ArmorSetDetailView*>(shown.get());
    ASSERT_NE(armor, nullptr);
    EXPECT_EQ(section_titles(*shown), (std::vector<QString>{"Set Pieces", "Market Prices", "Acquisition", "Usage"}));
    DataSection* prices = armor->market_prices_section();
    // Looks the button up afresh every time. The section's buttons come and go as prices load, so
    // a kept pointer could be stale; null here means the button is not there at the moment.
    const auto button = [&](const QString& name) { return prices->findChild<QPushButton*>(name); };
    ASSERT_TRUE(run_events_until([&] { return button(QStringLiteral("armorPieceFemale")) != nullptr; }));
    EXPECT_EQ(armor->selected_slot(), "Head");
    EXPECT_NE(button(QStringLiteral("marketTier0")), nullptr);  // the limited set keeps its tier choice

    button(QStringLiteral("armorPieceFemale"))->click();
    // The arrival at the service shows that the click asked for the female piece's name while the
    // tier was still 0.
    ASSERT_TRUE(run_events_until([&] { return held.arrived("Helm F|0") == 1; }));
    button(QStringLiteral("marketTier4"))->click();
    ASSERT_TRUE(run_events_until([&] { return held.arrived("Helm F|4") == 1; }));
    // The slot buttons must be back before one can be clicked.
    ASSERT_TRUE(run_events_until([&] { return button(QStringLiteral("armorPieceTorso")) != nullptr; }));
    // Both holds are set before the clicks that trigger the requests, otherwise a reply could get
    // past.
    held.hold("Coat|4");
    held.hold("Gloves|4");
    button(QStringLiteral("armorPieceTorso"))->click();
    // Choosing another slot puts the gender back to male although female was chosen for the helm;
    // the tier stays at 4.
    EXPECT_EQ(armor->selected_gender(), "male");
    EXPECT_EQ(armor->selected_tier(), 4);
    // The second choice is made while the reply for Coat is still held, so two requests are open
    // at once and the Hands one is the latest.
    armor->select_slot("Hands");
    ASSERT_TRUE(run_events_until([&] { return held.arrived("Coat|4") == 1 && held.arrived("Gloves|4") == 1; }));
    // The newer reply goes first and is shown. The older one is released only after that, so it
    // arrives as a late answer to a choice that no longer stands.
    held.release("Gloves|4");
    ASSERT_TRUE(run_events_until([&] {
        return button(QStringLiteral("armorPieceHands")) != nullptr &&
               button(QStringLiteral("armorPieceHands"))->isChecked();
    }));
    held.release("Coat|4");
    // Once the workers are done, whatever the late reply posted is delivered below. Without both
    // steps the checks could pass simply because that reply had not arrived yet.
    ASSERT_TRUE(run_events_until([] { return detail_view_workers()->load() == 0; }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(button(QStringLiteral("armorPieceHands"))->isChecked());
    EXPECT_EQ(button(QStringLiteral("armorPieceFemale")), nullptr);        // same names: no gender row
    // 100 plus the six letters of the name gives 106; had the late Coat reply won, the section
    // would show 104.
    EXPECT_TRUE(texts_under(prices).contains(QStringLiteral("106.00%")));  // "Gloves"
}

}  // namespace quillane
