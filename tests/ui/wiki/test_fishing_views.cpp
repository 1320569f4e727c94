// The fish and fishing gear views: their cards by kind, "Where to fish" with its planet links
// and lures as written, the lure's catchable fish sections, and the wiki page opening the Maps
// page at a planet whose link was activated.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QLabel>
#include <QSignalSpy>

#include "api/data_client.h"
#include "core/config.h"
#include "support/fake_service.h"
#include "support/label_text.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/wiki/catchable_fish_chart.h"
#include "ui/wiki/detail_view_probe.h"
#include "ui/wiki/fishing_detail_views.h"
#include "ui/wiki/kit/catchable_fish_table.h"
#include "ui/wiki/wiki_detail_views.h"
#include "ui/wiki/wiki_page.h"

namespace quillane {

using testing::run_events_until;
namespace probe = testing::probe;

namespace {

Json fish(Json properties, Json planets = Json::array({{{"Name", "Secret Island"}}, {{"Name", "ROCKtropia"}}})) {
    return Json{{"Id", 3},
                {"Name", "Cod"},
                {"Species", {{"Name", "Codfish"}}},
                {"FishOil", {{"Name", "Cod Oil"}}},
                {"Planets", std::move(planets)},
                {"Properties", std::move(properties)}};
}

QString text_of(const QWidget& view, const QString& name) {
    auto* label = view.findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QString();
}

Json rod(Json properties, Json extra = Json::object()) {
    Json record{{"Id", 9}, {"Name", "Rod"}, {"Properties", std::move(properties)}};
    record.update(extra);
    return record;
}

}  // namespace

TEST(FishView, CardsWhereToFishAndItsSections) {
    const Json cod = fish({{"Difficulty", "Hard"},
                           {"Rarity", ""},
                           {"MinDepth", 40},
                           {"ScrapsToRefine", 5},
                           {"Biomes", {"Ocean", "<i>Sea</i>"}},
                           {"TimeOfDay", {{"Start", 0.25}, {"End", 0.5}}},
                           {"PreferredLures", Json::array({{{"Name", "Glow <b>Lure</b>"}}})}});
    FishDetailView view(cod);
    auto rows = probe::card_rows(view);
    EXPECT_EQ(rows.at(QStringLiteral("DIFFICULTY")), QStringLiteral("Hard"));
    EXPECT_EQ(rows.at(QStringLiteral("RARITY")), QStringLiteral("-"));
    EXPECT_EQ(rows.at(QStringLiteral("Min Depth")), QStringLiteral("See preferred lures"));
    EXPECT_EQ(rows.at(QStringLiteral("Scraps to Refine")), QStringLiteral("5"));
    EXPECT_EQ(rows.at(QStringLiteral("Fish Oil")), QStringLiteral("Cod Oil"));
    EXPECT_EQ(rows.at(QStringLiteral("Time of Day")), QStringLiteral("06:00 - 12:00"));
    EXPECT_EQ(rows.at(QStringLiteral("Planets")), QStringLiteral("Secret Island, ROCKtropia"));  // not merged here
    EXPECT_EQ(rows.at(QStringLiteral("Lures")), QStringLiteral("Glow <b>Lure</b>"));
    EXPECT_EQ(probe::section_titles(view), (std::vector<QString>{"Where to fish", "Usage", "Acquisition"}));

    // Service names go into the rich text escaped: they show as written.
    QTextDocument shown;
    shown.setHtml(text_of(view, QStringLiteral("requiredLures")));
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("Requires lure: Glow <b>Lure</b>"));
    const auto links = view.findChildren<QLabel*>(QStringLiteral("planetLink"));
    ASSERT_EQ(links.size(), 2);
    shown.setHtml(links[0]->text());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("Secret Island"));
    QSignalSpy navigate(&view, &WikiDetailView::entity_navigate);
    emit links[0]->linkActivated(QStringLiteral("planet:0"));
    ASSERT_EQ(navigate.count(), 1);
    EXPECT_EQ(navigate.at(0).at(0).value<Json>(), (Json{{"Name", "Secret Island"}, {"Type", "Planet"}}));

    FishDetailView two(fish(
        {{"MinDepth", 12}, {"Biomes", {"Lake"}}, {"PreferredLures", Json::array({{{"Name", "A"}}, {{"Name", "B"}}})}}));
    shown.setHtml(text_of(two, QStringLiteral("requiredLures")));
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("Requires lures: A, B"));

    FishDetailView plain(fish({{"MinDepth", 12.5}}, Json::array()));
    rows = probe::card_rows(plain);
    EXPECT_EQ(rows.at(QStringLiteral("Min Depth")), QStringLiteral("12.5 m"));
    EXPECT_EQ(rows.at(QStringLiteral("Time of Day")), QStringLiteral("Unknown"));
    EXPECT_EQ(rows.at(QStringLiteral("Biomes")), QStringLiteral("-"));
    EXPECT_EQ(rows.count(QStringLiteral("Lures")), 0U);
    EXPECT_EQ(rows.count(QStringLiteral("Planets")), 0U);
    EXPECT_EQ(probe::no_data_text(probe::section(plain, QStringLiteral("Where to fish"))),
              QStringLiteral("No biome data available."));
    FishDetailView landless(fish({{"Biomes", {"Lake"}}}, Json::array()));
    EXPECT_EQ(probe::no_data_text(probe::section(landless, QStringLiteral("Where to fish"))),
              QStringLiteral("No planet data available."));

    Json named = fish({});
    named["Name"] = "<b>x</b>";
    FishDetailView literal(named);
    EXPECT_EQ(literal.findChild<QLabel*>(QStringLiteral("wikiEntityName"))->text(), QStringLiteral("<b>x</b>"));
    EXPECT_TRUE(testing::labels_showing_markup(&literal, QStringLiteral("<b>x")).isEmpty());
}

TEST(FishingGearView, EachKindShowsItsStatsSkillEconomyAndEffects) {
    struct Case {
        const char* what;
        std::string page_type;
        Json record;
        std::map<QString, QString> rows;
        std::vector<QString> absent;
        bool skill_card;
    };
    const Json economy{{"MaxTT", 10}, {"Decay", 1.5}, {"AmmoBurn", 50}};
    const std::vector<Case> cases = {
        {"a rod with SiB false and no profession",
         "fishingrods",
         rod({{"Strength", 3}, {"Flexibility", 2.5}, {"Skill", {{"IsSiB", false}}}, {"Economy", economy}}),
         {{"STRENGTH", "3.00"},
          {"FLEXIBILITY", "2.50"},
          {"SiB", "No"},
          {"Cost/Use", "2.0000 PEC"},
          {"Decay", "1.50 PEC"},
          {"Ammo Burn", "50"},
          {"Min TT", "-"},
          {"Weight", "-"}},
         {"Level Range"},
         true},
        {"a rod with neither",
         "fishingrods",
         rod({{"Economy", {{"Decay", 1}, {"AmmoBurn", 0}}}}),
         {},
         {"Ammo Burn"},
         false},
        {"a rod with a profession and SiB",
         "fishingrods",
         rod({{"Skill", {{"IsSiB", true}, {"LearningIntervalStart", 1}, {"LearningIntervalEnd", 20}}}},
             {{"Profession", {{"Name", "Angler"}}}}),
         {{"SiB", "Yes"}, {"Profession", "Angler"}, {"Level Range", "1 - 20"}},
         {},
         true},
        {"a reel with the rod's economy",
         "fishingreels",
         rod({{"Speed", 4}, {"RodCategory", "Fly"}, {"Economy", economy}}),
         {{"SPEED", "4.00"}, {"Fits Rod", "Fly"}},
         {"Cost/Use", "SiB"},
         false},
        {"a lure",
         "fishinglures",
         rod({{"Depth", 30}, {"LureType", "Shiny"}, {"IsRare", true}}),
         {{"DEPTH", "30.00 m"}, {"QUALITY", "-"}, {"LURE TYPE", "Shiny"}, {"Rare", "Yes"}},
         {"Untradeable"},
         false},
        {"an unlisted page type shows as a rod",
         "fishingthings",
         rod({{"Strength", 1}}),
         {{"STRENGTH", "1.00"}},
         {},
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        FishingAttachmentDetailView view(test.record, test.page_type);
        const auto rows = probe::card_rows(view);
        for (const auto& [label, value] : test.rows) {
            ASSERT_EQ(rows.count(label), 1U) << label.toStdString();
            EXPECT_EQ(rows.at(label), value) << label.toStdString();
        }
        for (const QString& label : test.absent) EXPECT_EQ(rows.count(label), 0U) << label.toStdString();
        EXPECT_EQ(probe::has_card(view, QStringLiteral("Skill")), test.skill_card);
    }
    FishingAttachmentDetailView odd(rod({}), "fishingthings");
    EXPECT_EQ(odd.findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QStringLiteral("FISHING ROD"));

    FishingAttachmentDetailView effects(rod(
        {}, {{"EffectsOnEquip", Json::array({{{"Name", "Fishing Skill"}, {"Values", {{"Strength", 5}, {"Unit", "%"}}}},
                                             {{"Values", Json::object()}}})}}));
    const auto rows = probe::card_rows(effects);
    EXPECT_EQ(rows.at(QStringLiteral("Fishing Skill")), QStringLiteral("5%"));
    EXPECT_EQ(rows.at(QStringLiteral("Unknown")), QString());
}

TEST(FishingGearView, ALureShowsItsCatchableFishAndTheDayCycle) {
    FishingAttachmentDetailView lure(rod({{"Depth", 30}}), "fishinglures");
    EXPECT_EQ(probe::section_titles(lure),
              (std::vector<QString>{"Catchable Fish", "Day Cycle", "Acquisition", "Usage"}));
    ASSERT_NE(lure.catchable_table(), nullptr);
    ASSERT_NE(lure.catchable_chart(), nullptr);
    EXPECT_FALSE(probe::section(lure, QStringLiteral("Day Cycle"))->expanded());
    EXPECT_EQ(lure.catchable_chart()->banner(), nullptr) << "the chart knows its lure";
    FishingAttachmentDetailView reel(rod({}), "fishingreels");
    EXPECT_EQ(reel.catchable_table(), nullptr);
}

TEST(FishingViews, TheWikiPageOpensTheMapsPageAtAFishsPlanet) {
    testing::TempDir dir;
    SharedConfig config(AppConfig{}, (dir.path() / "config.json").string());
    testing::FakeService service;
    config.set(&AppConfig::api_base_url, service.base_url());
    service.reply("GET", "/fishes", 200, Json::array({fish({{"Biomes", {"Ocean"}}})}).dump());
    DataClient::Options options;
    options.cache_dir = dir.path() / "cache";
    DataClient client(config, options);
    std::vector<std::string> planets;
    auto page = std::make_unique<WikiPage>(WikiPageServices{
        .data_client = client,
        .config = &config,
        .open_map_planet = [&planets](const std::string& slug) { planets.push_back(slug); },
        .run_warmup = false,
    });
    auto workers = page->workers_running();
    page->resize(1100, 700);
    page->show();
    page->navigate_to({"Fishes", "Cod"});
    ASSERT_TRUE(run_events_until([&] { return page->findChild<FishDetailView*>() != nullptr; }));
    FishDetailView* view = page->findChild<FishDetailView*>();
    emit view->entity_navigate(Json{{"Name", "Secret Island"}, {"Type", "Planet"}});
    ASSERT_EQ(planets.size(), 1U);
    EXPECT_EQ(planets[0], "secretisland");
    EXPECT_TRUE(run_events_until([&] { return workers->load() == 0; }));
}

TEST(WikiDetailDispatch, FishAndFishingGearGetTheirViews) {
    for (const char* page_type : {"fishingrods", "fishingreels", "fishingblanks", "fishinglines", "fishinglures"}) {
        std::unique_ptr<WikiDetailView> view(make_detail_view(page_type, Json{{"Name", "X"}}, WikiViewServices{}));
        EXPECT_NE(qobject_cast<FishingAttachmentDetailView*>(view.get()), nullptr) << page_type;
    }
    std::unique_ptr<WikiDetailView> view(make_detail_view("fishes", Json{{"Name", "X"}}, WikiViewServices{}));
    EXPECT_NE(qobject_cast<FishDetailView*>(view.get()), nullptr);
}

}  // namespace quillane
