// The location, vendor, mission and mission-chain views over records as the data API sends them:
// which cards and sections each kind gets, their tables and no-data texts, where a double click
// leads, and the chain's detail fetched through a real data client from a fake service.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QSignalSpy>

#include "api/data_client.h"
#include "core/config.h"
#include "support/fake_service.h"
#include "support/label_text.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/wiki/detail_view_probe.h"
#include "ui/wiki/mission_detail_views.h"
#include "ui/wiki/place_detail_views.h"
#include "ui/wiki/wiki_detail_views.h"

namespace quillane {

using testing::run_events_until;
namespace probe = testing::probe;

namespace {

using Rows = std::vector<std::vector<QString>>;

// Properties are merged key by key, so the type survives: an estate with OwnerId 0 ends up with
// both Type and OwnerId. Any other key replaces the default outright, which is how a test changes
// the name.
Json location(const std::string& type, Json extra = Json::object()) {
    Json record{{"Id", 7}, {"Name", "Place"}, {"Properties", {{"Type", type}}}};
    for (auto& [key, value] : extra.items()) {
        if (key == "Properties") record["Properties"].update(value);
        else record[key] = value;
    }
    return record;
}

// Null when the view has no such button, which the tests use to check its absence.
WaypointCopyButton* waypoint_button(const QWidget& view) { return view.findChild<WaypointCopyButton*>(); }

}  // namespace

TEST(WikiLocationView, OutpostFacilitiesAreListedInTheCardAndFromFourAlsoInATable) {
    // Facilities may be records with a name or plain strings, and both count: three of them fill
    // three card rows but do not yet bring the section.
    LocationDetailView three(location(
        "Outpost", {{"Facilities", Json::array({{{"Name", "Repair Terminal"}}, "Storage", {{"Name", "Trade"}}})}}));
    auto* card = probe::card(three, QStringLiteral("Facilities"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->rows().size(), 3U);
    EXPECT_EQ(probe::section(three, QStringLiteral("Facilities")), nullptr);

    // The fourth facility brings the table as well. The record with only an id keeps its row, and
    // the one with tags in its name checks that the text is shown literally and not rendered as
    // markup.
    LocationDetailView four(location(
        "Outpost", {{"Facilities", Json::array({{{"Name", "Repair Terminal"}}, "Storage", {{"Id", 9}}, "<b>Bank</b>"})},
                    {"Planet", {{"Name", "Calypso"}}}}));
    DataSection* section = probe::section(four, QStringLiteral("Facilities"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->subtitle_text(), QStringLiteral("4 facilities"));
    const Rows rows = probe::table_texts(probe::section_table(four, QStringLiteral("Facilities")));
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0], std::vector<QString>{"Repair Terminal"});
    EXPECT_EQ(rows[2], std::vector<QString>{"-"});  // a record without a name
    EXPECT_EQ(rows[3], std::vector<QString>{"<b>Bank</b>"});
    EXPECT_TRUE(testing::labels_showing_markup(&four, QStringLiteral("Bank")).isEmpty());
    const auto cards = probe::card_rows(four);
    EXPECT_EQ(cards.at(QStringLiteral("TYPE")), QStringLiteral("Outpost"));
    EXPECT_EQ(cards.at(QStringLiteral("PLANET")), QStringLiteral("Calypso"));
    // Card rows are keyed by label, so in the facilities card the name itself is the label.
    EXPECT_EQ(cards.count(QStringLiteral("<b>Bank</b>")), 1U);
}

TEST(WikiLocationView, EachKindShowsItsOwnCardOnlyWithTheFactsItNeeds) {
    // The listed rows must all be present with these values; other rows in the view are not
    // checked, so an empty map asserts nothing about them.
    struct Case {
        const char* what;
        Json record;
        const char* card;  // the card that must (or must not) be there
        bool shown;
        std::map<QString, QString> rows;
    };
    // An owner of 0 does not bring the estate card by itself, but is shown as "0" once an estate
    // type does. A technical id of 0 is left out even though its card is there. The villa shows
    // that the estate card is not tied to the type "Estate".
    const std::vector<Case> cases = {
        {"teleporter with destination",
         location("Teleporter", {{"Destination", {{"Name", "Port Atlantis"}}}}),
         "Teleporter",
         true,
         {{"Destination", "Port Atlantis"}}},
        {"teleporter without destination", location("Teleporter"), "Teleporter", false, {}},
        {"estate of owner 0 without estate type",
         location("Estate", {{"Properties", {{"OwnerId", 0}}}}),
         "Estate",
         false,
         {}},
        {"estate of owner 0 with estate type",
         location("Estate", {{"Properties", {{"OwnerId", 0}, {"EstateType", "Shop"}}}}),
         "Estate",
         true,
         {{"Estate Type", "Shop"}, {"Owner ID", "0"}}},
        {"estate with an owner only",
         location("Villa", {{"Properties", {{"OwnerId", 42}}}}),
         "Estate",
         true,
         {{"Owner ID", "42"}}},
        {"area with type and shape",
         location("Area", {{"Properties", {{"AreaType", "MobArea"}, {"Shape", "Polygon"}}}}),
         "Area",
         true,
         {{"Area Type", "MobArea"}, {"Shape", "Polygon"}}},
        {"area without either", location("Area"), "Area", false, {}},
        {"technical id 0 is left out", location("Camp", {{"Properties", {{"TechnicalId", 0}}}}), "General", true, {}},
        {"technical id and parent",
         location("Camp", {{"Properties", {{"TechnicalId", 314}}}, {"ParentLocation", {{"Name", "Twin Peaks"}}}}),
         "General",
         true,
         {{"Technical ID", "314"}, {"Parent", "Twin Peaks"}}},
    };
    // The check is shared by all views in the process, so it is set before they are built and
    // cleared again at the end of the test, where it would otherwise leak into later ones.
    set_wiki_link_check([](const std::string& type) { return type == "Location"; });
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        LocationDetailView view(test.record);
        // The general card is expected even without any facts, while the others need at least one
        // that counts.
        EXPECT_EQ(probe::has_card(view, QString::fromUtf8(test.card)), test.shown);
        const auto rows = probe::card_rows(view);
        for (const auto& [label, value] : test.rows) {
            ASSERT_EQ(rows.count(label), 1U) << label.toStdString();
            EXPECT_EQ(rows.at(label), value);
        }
        // The loop above can only prove that rows exist, so the row that must be missing needs its
        // own check.
        if (std::string(test.what) == "technical id 0 is left out") {
            EXPECT_EQ(rows.count(QStringLiteral("Technical ID")), 0U);
        }
    }
    // A parent and a destination are links to the other location.
    LocationDetailView linked(location("Teleporter", {{"Destination", {{"Name", "Port Atlantis"}}}}));
    QSignalSpy navigate(&linked, &WikiDetailView::entity_navigate);
    // Every row with that label is double-clicked, hence the check for at least one signal instead
    // of exactly one.
    for (auto* row : linked.findChildren<StatRow*>())
        if (row->label_text() == QStringLiteral("Destination")) probe::double_click(row);
    ASSERT_GE(navigate.count(), 1);
    // The destination record carries only a name; the view adds the type, without which the
    // receiver could not tell what to open.
    EXPECT_EQ(navigate.at(0).at(0).value<Json>(), (Json{{"Name", "Port Atlantis"}, {"Type", "Location"}}));
    set_wiki_link_check(nullptr);
}

TEST(WikiLocationView, AWaveEventCountsItsWavesAndNumbersThemInItsTable) {
    // The first wave mixes the forms a mob can take: wrapped in "Mob", named directly, and empty,
    // which becomes "Unknown". The second wave is an empty object and must still be counted and
    // numbered, with "-" for its mobs and notes.
    LocationDetailView view(location(
        "Area",
        {{"Properties", {{"AreaType", "WaveEventArea"}}},
         {"Waves",
          Json::array({{{"Mobs", Json::array({{{"Mob", {{"Name", "Atrox"}}}}, {{"Name", "Daikiba"}}, Json::object()})},
                        {"Notes", "Boss last"}},
                       Json::object()})}}));
    // The count appears twice, in the card and in the section's subtitle, and both have to agree
    // with the number of table rows.
    EXPECT_EQ(probe::card_rows(view).at(QStringLiteral("Waves")), QStringLiteral("2"));
    EXPECT_EQ(probe::section(view, QStringLiteral("Waves"))->subtitle_text(), QStringLiteral("2 waves"));
    const Rows rows = probe::table_texts(probe::section_table(view, QStringLiteral("Waves")));
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0], (std::vector<QString>{"1", "Atrox, Daikiba, Unknown", "Boss last"}));
    EXPECT_EQ(rows[1], (std::vector<QString>{"2", "-", "-"}));
}

TEST(WikiLocationView, TheWaypointButtonNeedsALongitudeAndUsesThePlanetsTechnicalName) {
    LocationDetailView none(location("Camp"));
    EXPECT_EQ(waypoint_button(none), nullptr);
    EXPECT_TRUE(probe::has_card(none, QStringLiteral("General")));  // even when empty
    // A latitude alone is not enough for a waypoint.
    LocationDetailView no_longitude(location("Camp", {{"Properties", {{"Coordinates", {{"Latitude", 5}}}}}}));
    EXPECT_EQ(waypoint_button(no_longitude), nullptr);

    LocationDetailView view(
        location("Teleporter", {{"Name", "Camp, North"},
                                {"Planet", {{"Name", "Calypso"}, {"Properties", {{"TechnicalName", "calypso_tech"}}}}},
                                {"Properties", {{"Coordinates", {{"Longitude", 61000.4}, {"Latitude", 75000}}}}}}));
    ASSERT_NE(waypoint_button(view), nullptr);
    // The comma separates the waypoint's fields, so the one in "Camp, North" has to go or the name
    // would be split in two. The longitude 61000.4 is rounded to 61000, the missing altitude
    // becomes 100, and the planet's technical name is used in place of "Calypso".
    EXPECT_EQ(waypoint_button(view)->waypoint(), QStringLiteral("/wp [calypso_tech, 61000, 75000, 100, Camp North]"));
}

TEST(WikiVendorView, OffersCountLimitedOnesAndOpenTheirItemAsAMaterialByDefault) {
    // The second offer leaves out the item's type and the limited flag and has a quantity of 0, so
    // it covers the defaults: "Material" when opened, "No" and "-".
    VendorDetailView view(
        Json{{"Name", "Trader"},
             {"Planet", {{"Name", "Calypso"}}},
             {"Offers",
              Json::array({{{"Item", {{"Name", "Wool"}, {"Type", "Material"}}}, {"Quantity", 5}, {"IsLimited", false}},
                           {{"Item", {{"Name", "Odd Thing"}}}, {"Quantity", 0}}})}});
    auto rows = probe::card_rows(view);
    EXPECT_EQ(rows.at(QStringLiteral("OFFERS")), QStringLiteral("2"));
    // Without a limited offer the row is left out and does not show a zero.
    EXPECT_EQ(rows.count(QStringLiteral("LIMITED")), 0U);
    EXPECT_EQ(rows.at(QStringLiteral("Planet")), QStringLiteral("Calypso"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QStringLiteral("CALYPSO"));
    FancyTable* table = probe::section_table(view, QStringLiteral("Offers"));
    const Rows texts = probe::table_texts(table);
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(texts[0], (std::vector<QString>{"Wool", "5", "No"}));
    EXPECT_EQ(texts[1], (std::vector<QString>{"Odd Thing", "-", "No"}));
    QSignalSpy navigate(&view, &WikiDetailView::entity_navigate);
    // Opens the row whose item has no type, so the "Material" in the signal can only be the view's
    // default.
    probe::activate_row(table, 1);
    ASSERT_EQ(navigate.count(), 1);
    EXPECT_EQ(navigate.at(0).at(0).value<Json>(), (Json{{"Name", "Odd Thing"}, {"Type", "Material"}}));

    // This offer has its name on itself and no "Item" record, yet still counts as limited. The
    // vendor has no planet, and that row stays with a "-" where the limited one would vanish.
    VendorDetailView limited(
        Json{{"Name", "Trader"}, {"Offers", Json::array({{{"Name", "Gift"}, {"IsLimited", true}}})}});
    EXPECT_EQ(probe::card_rows(limited).at(QStringLiteral("LIMITED")), QStringLiteral("1"));
    EXPECT_EQ(probe::card_rows(limited).at(QStringLiteral("Planet")), QStringLiteral("-"));

    // Without offers the section is still there and says so, both in its body and in its subtitle.
    VendorDetailView empty(Json{{"Name", "Trader"}});
    DataSection* section = probe::section(empty, QStringLiteral("Offers"));
    EXPECT_EQ(probe::no_data_text(section), QStringLiteral("No offers available."));
    EXPECT_EQ(section->subtitle_text(), QStringLiteral("No data"));
}

TEST(WikiMissionView, CooldownsStepsRewardsAndDependencies) {
    // Only mission chains count as linkable here; the check is shared by all views and is cleared
    // at the end.
    set_wiki_link_check([](const std::string& type) { return type == "MissionChain"; });
    // One record with the different shapes side by side: a step described by its objective, by its
    // type or not at all, a target given as a record or a string, and a prerequisite wrapped in
    // "Mission" next to a dependent named directly.
    const Json full{{"Name", "Hunt the Atrox"},
                    {"Properties", {{"Type", "Recurring"}, {"CooldownDuration", {{"hours", 2}, {"minutes", 1}}}}},
                    {"Planet", {{"Name", "Calypso"}}},
                    {"MissionChain", {{"Name", "Atrox Chain"}}},
                    {"Event", {{"Name", "Summer"}}},
                    {"Steps", Json::array({{{"Objective", "Kill"}, {"Target", {{"Name", "Atrox"}}}, {"Amount", 100}},
                                           {{"Type", "Dialog"}, {"Target", "NPC Bob"}},
                                           Json::object()})},
                    {"Rewards",
                     {{"Items", Json::array({{{"Item", {{"Name", "Token"}}}, {"Quantity", 3}}})},
                      {"Skills", Json::array({{{"Skill", {{"Name", "Aim"}}}, {"Amount", 0.5}}})},
                      {"Unlocks", Json::array({Json::object()})}}},
                    {"Dependencies",
                     {{"Prerequisites", Json::array({{{"Mission", {{"Name", "First Steps"}}}}})},
                      {"Dependents", Json::array({{{"Name", "Next Hunt"}}})}}}};
    MissionDetailView view(full);
    auto rows = probe::card_rows(view);
    EXPECT_EQ(rows.at(QStringLiteral("TYPE")), QStringLiteral("Recurring"));
    // Each unit takes its plural from its own number: two hours, but one minute.
    EXPECT_EQ(rows.at(QStringLiteral("Cooldown")), QStringLiteral("2 hours, 1 minute"));
    EXPECT_EQ(rows.at(QStringLiteral("Mission Chain")), QStringLiteral("Atrox Chain"));
    EXPECT_EQ(rows.at(QStringLiteral("Event")), QStringLiteral("Summer"));
    EXPECT_EQ(probe::section_titles(view), (std::vector<QString>{"Steps", "Rewards", "Dependencies"}));
    // A step without an objective falls back to its type, and an empty step keeps its number so
    // that the rows match the list.
    EXPECT_EQ(probe::table_texts(probe::section_table(view, QStringLiteral("Steps"))),
              (Rows{{"1", "Kill", "Atrox", "100"}, {"2", "Dialog", "NPC Bob", "-"}, {"3", "-", "-", "-"}}));
    // Items, skills and unlocks share one table in that order, and the last column tells them
    // apart. The empty unlock keeps its row as "Unknown".
    EXPECT_EQ(probe::table_texts(probe::section_table(view, QStringLiteral("Rewards"))),
              (Rows{{"Token", "3", "Item"}, {"Aim", "0.5", "Skill"}, {"Unknown", "-", "Unlock"}}));
    DataSection* links = probe::section(view, QStringLiteral("Dependencies"));
    EXPECT_FALSE(links->expanded());
    // One prerequisite and one dependent are counted together.
    EXPECT_EQ(links->subtitle_text(), QStringLiteral("2 links"));
    FancyTable* table = links->findChild<FancyTable*>();
    // The section starts collapsed and is opened before its table is read, since the table has to
    // be shown to have rows to read.
    links->toggle();
    EXPECT_EQ(probe::table_texts(table), (Rows{{"First Steps", "Prerequisite"}, {"Next Hunt", "Dependent"}}));
    QSignalSpy navigate(&view, &WikiDetailView::entity_navigate);
    probe::activate_row(table, 1);
    ASSERT_EQ(navigate.count(), 1);
    // The dependent carries only a name, so the "Mission" type is added by the view.
    EXPECT_EQ(navigate.at(0).at(0).value<Json>(), (Json{{"Name", "Next Hunt"}, {"Type", "Mission"}}));

    struct Cooldown {
        Json value;
        const char* shown;  // nullptr: no Cooldown row
    };
    // An empty object and an empty string mean no cooldown, so the row is left out. A number or an
    // array is a value the view cannot word, so the row stays and shows "-". Free text passes
    // through unchanged.
    for (const Cooldown& test : std::vector<Cooldown>{{Json{{"days", 1}}, "1 day"},
                                                      {Json("Weekly reset"), "Weekly reset"},
                                                      {Json(3600), "-"},
                                                      {Json::array({1, 2}), "-"},
                                                      {Json::object(), nullptr},
                                                      {Json(""), nullptr}}) {
        SCOPED_TRACE(test.value.dump());
        MissionDetailView mission(Json{{"Name", "M"}, {"Properties", {{"CooldownDuration", test.value}}}});
        const auto cards = probe::card_rows(mission);
        if (test.shown == nullptr) {
            EXPECT_EQ(cards.count(QStringLiteral("Cooldown")), 0U);
        } else {
            EXPECT_EQ(cards.at(QStringLiteral("Cooldown")), QString::fromUtf8(test.shown));
        }
    }

    // With nothing but a name, steps and rewards stay as sections with their no-data texts, while
    // the dependencies disappear altogether.
    MissionDetailView bare(Json{{"Name", "Bare"}});
    EXPECT_EQ(probe::card_rows(bare).at(QStringLiteral("TYPE")), QStringLiteral("N/A"));
    EXPECT_EQ(probe::section_titles(bare), (std::vector<QString>{"Steps", "Rewards"}));
    EXPECT_EQ(probe::no_data_text(probe::section(bare, QStringLiteral("Steps"))),
              QStringLiteral("No step information available."));
    EXPECT_EQ(probe::no_data_text(probe::section(bare, QStringLiteral("Rewards"))),
              QStringLiteral("No reward information available."));
    EXPECT_EQ(probe::section(bare, QStringLiteral("Rewards"))->subtitle_text(), QStringLiteral("No data"));
    set_wiki_link_check(nullptr);
}

// Gives the chain views a real data client whose requests end at the fake service. The client is
// declared last and so is destroyed first, while the configuration and the service it was set up
// with still exist.
class WikiMissionChainTest : public ::testing::Test {
protected:
    WikiMissionChainTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        config.set(&AppConfig::api_base_url, service.base_url());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        // Waits the transport asks for return at once, so a failing request does not slow the test
        // down.
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<DataClient>(config, options);
    }
    testing::TempDir dir;
    SharedConfig config;
    testing::FakeService service;
    std::unique_ptr<DataClient> client;
};

TEST_F(WikiMissionChainTest, TheFetchedDetailFillsTheMissionsAndNamesUnknownNodesById) {
    // The second mission has both a display name and a name, and a cooldown given as text. In the
    // graph, node 2 has no name and node 99 is not listed at all, so both can only be shown by id.
    service.reply("GET", "/missionchains/Atrox Chain", 200, R"({
      "Name": "Atrox Chain",
      "Missions": [{"Name": "Hunt I", "Properties": {"Type": "Recurring", "CooldownDuration": {"days": 1}},
                    "Planet": {"Name": "Calypso"}},
                   {"DisplayName": "Hunt II", "Name": "hunt2", "Properties": {"CooldownDuration": "Daily"}}],
      "Graph": {"nodes": [{"Id": 1, "Name": "Hunt I"}, {"Id": 2}],
                "edges": [{"FromId": 1, "ToId": 2}, {"FromId": 2, "ToId": 99}]}})");
    MissionChainDetailView view(Json{{"Name", "Atrox Chain"}, {"Planet", {{"Name", "Calypso"}}}}, "", client.get());
    // Has to be checked before the event loop runs, as the text gives way to the count once the
    // detail is applied.
    EXPECT_EQ(view.missions_row()->value_text(), QStringLiteral("Loading..."));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QStringLiteral("MISSION CHAIN"));
    ASSERT_TRUE(run_events_until([&] { return view.loaded(); }));
    EXPECT_EQ(view.missions_row()->value_text(), QStringLiteral("2"));
    EXPECT_EQ(probe::section(view, QStringLiteral("Missions in Chain"))->subtitle_text(), QStringLiteral("2 missions"));
    // The display name wins over "hunt2". The text "Daily" shows as "-" here, although a mission's
    // own view would print such a text as it is.
    EXPECT_EQ(probe::table_texts(probe::section_table(view, QStringLiteral("Missions in Chain"))),
              (Rows{{"Hunt I", "Recurring", "Calypso", "1 day"}, {"Hunt II", "-", "-", "-"}}));
    DataSection* dependencies = probe::section(view, QStringLiteral("Mission Dependencies"));
    EXPECT_FALSE(dependencies->expanded());
    EXPECT_EQ(dependencies->subtitle_text(), QStringLiteral("2 dependencies"));
    dependencies->toggle();
    FancyTable* graph = dependencies->findChild<FancyTable*>();
    // Each edge becomes one row from FromId to ToId: 1 to 2 reads "Hunt I" and "#2", and 2 to 99
    // reads "#2" and "#99".
    EXPECT_EQ(probe::table_texts(graph), (Rows{{"Hunt I", "#2"}, {"#2", "#99"}}));
    QSignalSpy navigate(&view, &WikiDetailView::entity_navigate);
    // Dependency rows lead nowhere, not even this one, whose first node has a name.
    probe::activate_row(graph, 0);
    EXPECT_EQ(navigate.count(), 0);
}

TEST_F(WikiMissionChainTest, AFailedFetchOrNoClientShowsTheEmptyState) {
    service.reply("GET", "/missionchains/Broken", 500, "oops");
    MissionChainDetailView failed(Json{{"Name", "Broken"}}, "", client.get());
    // A failed fetch also ends in the loaded state; otherwise the view would stay at "Loading..."
    // and this wait would time out.
    ASSERT_TRUE(run_events_until([&] { return failed.loaded(); }));
    EXPECT_EQ(failed.missions_row()->value_text(), QStringLiteral("0"));
    // Both sections turn from loading to their own empty text, so a failure looks the same as a
    // chain without missions.
    for (const auto& [title, text] :
         std::vector<std::pair<QString, QString>>{{"Missions in Chain", "No missions in this chain yet."},
                                                  {"Mission Dependencies", "No dependency information available."}}) {
        EXPECT_EQ(probe::no_data_text(probe::section(failed, title)), text);
        EXPECT_EQ(probe::section(failed, title)->subtitle_text(), QStringLiteral("No data"));
    }

    // Without a client there is nothing to wait for: the view is loaded as soon as it is built,
    // and the count reads "N/A", since it is not known to be 0.
    MissionChainDetailView offline(Json{{"Name", "Broken"}});
    EXPECT_TRUE(offline.loaded());
    EXPECT_EQ(offline.missions_row()->value_text(), QStringLiteral("N/A"));
    EXPECT_EQ(probe::no_data_text(probe::section(offline, QStringLiteral("Missions in Chain"))),
              QStringLiteral("No missions in this chain yet."));
    // The one request is that of the first view: the error reply was not followed by another try,
    // and the view without a client asked for nothing.
    EXPECT_EQ(service.count("GET", "/missionchains/Broken"), 1U);
}

TEST(WikiDetailDispatch, PlacesAndTasksGetTheirViews) {
    const Json item{{"Name", "Thing"}};
    // Each check casts to one concrete view class, so a page type that led to a more general view
    // would fail here. The lambdas capture nothing and can therefore be stored as plain function
    // pointers.
    for (const auto& [page_type, check] : std::vector<std::pair<std::string, bool (*)(QWidget*)>>{
             {"locations", [](QWidget* w) { return qobject_cast<LocationDetailView*>(w) != nullptr; }},
             {"vendors", [](QWidget* w) { return qobject_cast<VendorDetailView*>(w) != nullptr; }},
             {"missions", [](QWidget* w) { return qobject_cast<MissionDetailView*>(w) != nullptr; }},
             {"missionchains", [](QWidget* w) { return qobject_cast<MissionChainDetailView*>(w) != nullptr; }}}) {
        // The view is made without a parent, so the pointer owns it and destroys it at the end of
        // each round.
        std::unique_ptr<WikiDetailView> view(make_detail_view(page_type, item, WikiViewServices{}));
        EXPECT_TRUE(check(view.get())) << page_type;
        // The view has to report the same id it was made from, not just be of the right class.
        EXPECT_EQ(view->page_type_id(), page_type);
    }
}

}  // namespace quillane
