// The weapon, tool, amplifier, medical and vehicle views over records as the data API sends
// them: their conditional rows, the reload toggle, damage and mindforce, the Tiers section and
// its kinds, and the exchange kind of each; market prices from a fake web service on 127.0.0.1.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/label_text.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/wiki_views.h"
#include "ui/wiki/tiers_widget.h"
#include "ui/wiki/wiki_detail_views.h"
#include "ui/wiki/wiki_equipment_views.h"
#include "ui/wiki/wiki_weapon_views.h"

namespace quillane {

using testing::card_lines;
using testing::card_rows;
using testing::card_titles;
using testing::run_events_until;
using testing::section_named;
using testing::section_titles;
using Lines = std::vector<std::pair<QString, QString>>;

// Members are destroyed in reverse order after the destructor's body: the client goes first, then
// the bus, the token provider, the fake service and the config it was built on, and the temporary
// directory last.
class WikiGearViewsTest : public ::testing::Test {
protected:
    WikiGearViewsTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        // The address of the fake service is set before the client is built on this config, so
        // price requests go to 127.0.0.1.
        config.set(&AppConfig::quillane_base_url, web.base_url());
        // An empty list is a valid answer with no prices in it; the test of limited items waits
        // for the label that says so.
        web.reply("GET", "/api/market/prices/snapshots/latest", 200, "[]");
        QuillaneClient::Options options;
        // The transport's wait does nothing, so a delay it asks for costs the test no time.
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
    }
    ~WikiGearViewsTest() override {
        // Jobs started by a view may outlive it and still use the client. The members go only
        // after this body, so waiting here for the count to reach 0 keeps the client alive long
        // enough.
        EXPECT_TRUE(run_events_until([] { return detail_view_workers()->load() == 0; }));
    }

    // Without the priced flag the view gets no web client and shows no Market Prices section, as
    // the section lists in these tests confirm. The view is a local of the test, so it goes before
    // the fixture.
    std::unique_ptr<WikiDetailView> view(const std::string& page_type, const Json& item, bool priced = false) {
        WikiViewServices services;
        if (priced) services.quillane_client = client.get();
        return std::unique_ptr<WikiDetailView>(make_detail_view(page_type, item, services));
    }

    testing::TempDir dir;
    SharedConfig config;
    testing::FakeService web;
    testing::FakeTokenProvider auth;
    EventBus bus;
    std::unique_ptr<QuillaneClient> client;
};

TEST_F(WikiGearViewsTest, AMiningLaserCountsAllDamageButListsOnlyItsMining) {
    // The total adds both kinds, 10 + 5 = 15.0, but the only kind listed is the impact part, 10.0,
    // under the name Mining; the burn shows up in the total alone.
    auto laser = view("weapons", Json::parse(R"({"Name": "Ziplex Z1 Mining Laser", "Properties": {
        "Class": "Ranged", "Category": "Laser", "Type": "Mining Laser", "Damage": {"Impact": 10, "Burn": 5}}})"));
    EXPECT_NE(qobject_cast<WeaponDetailView*>(laser.get()), nullptr);
    const Lines damage = card_lines(*laser, QStringLiteral("Damage"));
    ASSERT_EQ(damage.size(), 2U);  // the separator line is no row
    EXPECT_EQ(damage[0], (std::pair<QString, QString>{"Total", "15.0"}));
    EXPECT_EQ(damage[1], (std::pair<QString, QString>{"Mining", "10.0"}));
    EXPECT_EQ(laser->findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QStringLiteral("RANGED"));

    // Another type lists its kinds by name, and a kind at 0 is left out: 2 + 4 = 6.0 with no row
    // for Cut.
    auto rifle = view("weapons", Json::parse(R"({"Name": "Rifle", "Properties": {"Type": "Rifle",
        "Damage": {"Impact": 2, "Cut": 0, "Penetration": 4}}})"));
    EXPECT_EQ(card_lines(*rifle, QStringLiteral("Damage")),
              (Lines{{"Total", "6.0"}, {"Impact", "2.0"}, {"Penetration", "4.0"}}));
    auto bare = view("weapons", Json{{"Name", "Stick"}});
    EXPECT_TRUE(card_lines(*bare, QStringLiteral("Damage")).empty());
}

TEST_F(WikiGearViewsTest, TheReloadRowSwapsToUsesPerMinuteAndMissingValuesReadADash) {
    // MaxTT holds text where a number belongs; it must read as a dash, just like the values that
    // are missing.
    auto slow = view("weapons", Json::parse(R"({"Name": "Slow", "Properties": {"Economy": {"MaxTT": "lots"}}})"));
    auto* weapon = qobject_cast<WeaponDetailView*>(slow.get());
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(weapon->reload_row()->label_text(), QStringLiteral("Reload"));
    EXPECT_EQ(weapon->reload_row()->value_text(), QStringLiteral("-"));
    // The signal is emitted directly, which runs the connected toggle without needing a laid-out
    // row to click on. Label and value must change together, even when the value is a dash.
    emit weapon->reload_row()->clicked();
    EXPECT_EQ(weapon->reload_row()->label_text(), QStringLiteral("Uses/min"));
    EXPECT_EQ(weapon->reload_row()->value_text(), QStringLiteral("-"));
    const auto rows = card_rows(*slow);
    EXPECT_EQ(rows.at(QStringLiteral("EFFICIENCY")), QStringLiteral("-"));
    EXPECT_EQ(rows.at(QStringLiteral("Eff.")), QStringLiteral("-"));
    EXPECT_EQ(rows.at(QStringLiteral("Max TT")), QStringLiteral("-"));

    // The reload time is 60 seconds divided by the uses per minute, so 60 uses give 1.00s. The
    // first click shows the plain 60 and the second returns to the reload time.
    auto fast = view("weapons", Json::parse(R"({"Name": "Fast", "Properties": {"UsesPerMinute": 60}})"));
    auto* quick = qobject_cast<WeaponDetailView*>(fast.get());
    EXPECT_EQ(quick->reload_row()->value_text(), QStringLiteral("1.00s"));
    emit quick->reload_row()->clicked();
    EXPECT_EQ(quick->reload_row()->value_text(), QStringLiteral("60"));
    emit quick->reload_row()->clicked();
    EXPECT_EQ(quick->reload_row()->label_text(), QStringLiteral("Reload"));
}

TEST_F(WikiGearViewsTest, ConditionalRowsFollowTheirClassTypeAndSkill) {
    // The class alone is not enough for the card: with an empty Mindforce object there is nothing
    // to list and the card is dropped.
    auto mindless = view("weapons", Json::parse(R"({"Name": "M1", "Properties": {"Class": "Mindforce",
        "Mindforce": {}}})"));
    auto titles = card_titles(*mindless);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), QStringLiteral("Mindforce")), 0);
    // With values in the record the card appears; concentration and cooldown get an "s" for
    // seconds, while level and group stay as they are.
    auto chip = view("weapons", Json::parse(R"({"Name": "M2", "Properties": {"Class": "Mindforce",
        "Mindforce": {"Level": 3, "Concentration": 1.5, "Cooldown": 2, "CooldownGroup": "A"}}})"));
    EXPECT_EQ(card_lines(*chip, QStringLiteral("Mindforce")),
              (Lines{{"Level", "3"}, {"Concentration", "1.5s"}, {"Cooldown", "2s"}, {"CD Group", "A"}}));
    // One record meets several conditions at once: the radius of an explosive, the attachment of
    // an attached weapon, and a skill range with IsSiB given as 1 instead of true.
    auto grenade = view("weapons", Json::parse(R"({"Name": "Boom", "Ammo": {"Name": "Shell <i>"},
        "Properties": {"Class": "Attached", "Type": "Explosive", "ImpactRadius": 4,
        "Economy": {"AmmoBurn": 12}, "Skill": {"IsSiB": 1, "Hit": {"LearningIntervalEnd": 50}}},
        "AttachmentType": {"Name": "Turret"}, "ProfessionHit": {"Name": "Gunner"}})"));
    const auto rows = card_rows(*grenade);
    EXPECT_EQ(rows.at(QStringLiteral("Radius")), QStringLiteral("4m"));
    EXPECT_EQ(rows.at(QStringLiteral("Attach.")), QStringLiteral("Turret"));
    EXPECT_EQ(rows.at(QStringLiteral("Ammo")), QStringLiteral("Shell <i>"));
    EXPECT_EQ(rows.at(QStringLiteral("Burn")), QStringLiteral("12"));
    // The start of the interval is missing, so the first dash stands for it and the second one
    // separates it from the end, 50. The record has no interval for damage, and that row is
    // absent.
    EXPECT_EQ(rows.at(QStringLiteral("Hit Range")), QStringLiteral("- - 50"));
    EXPECT_EQ(rows.count(QStringLiteral("Dmg Range")), 0U);
    // The ammo name contains a tag; no label may render it as markup.
    EXPECT_TRUE(testing::labels_showing_markup(grenade.get(), QStringLiteral("Shell")).isEmpty());

    // A tool shows its mindforce whatever its class; a finder without depth dashes its headline.
    auto finder = view("finders", Json::parse(R"({"Name": "F-101", "Properties": {"Range": 60,
        "Mindforce": {"Level": 1}, "Skill": {"IsSiB": true, "LearningIntervalEnd": 50}},
        "Profession": {"Name": "Prospector"}})"));
    EXPECT_NE(qobject_cast<WikiToolDetailView*>(finder.get()), nullptr);
    const auto finder_rows = card_rows(*finder);
    // The depth headline keeps its place with a dash when the value is missing, while the range of
    // 60 gets its unit.
    EXPECT_EQ(finder_rows.at(QStringLiteral("DEPTH")), QStringLiteral("-"));
    EXPECT_EQ(finder_rows.at(QStringLiteral("RANGE")), QStringLiteral("60m"));
    EXPECT_EQ(card_lines(*finder, QStringLiteral("Performance")), (Lines{{"Uses/Min", "-"}, {"Range", "60m"}}));
    EXPECT_EQ(finder_rows.at(QStringLiteral("Level Range")), QStringLiteral("- - 50"));
    titles = card_titles(*finder);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), QStringLiteral("Mindforce")), 1);
    EXPECT_EQ(finder->findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QStringLiteral("FINDER"));
}

TEST_F(WikiGearViewsTest, ToolsTakeTheirTierKindAndTheirOwnExchangeKind) {
    const Json tiers = Json::parse(R"([{"Properties": {"Tier": 1}, "Materials": []}, {"Properties": {"Tier": 2}}])");
    // The exchange kind comes from the record's own Type when there is one: a teleportation chip
    // typed EffectChip keeps EffectChip. Without a Type each page type supplies its own kind, as
    // the other rows show.
    const struct {
        const char* page_type;
        Json item;
        const char* badge;
        const char* exchange_kind;
    } cases[] = {
        {"teleportationchips", Json{{"Name", "Chip"}, {"Type", "EffectChip"}}, "TELEPORTATION CHIP", "EffectChip"},
        {"teleportationchips", Json{{"Name", "Chip"}}, "TELEPORTATION CHIP", "TeleportationChip"},
        {"excavators", Json{{"Name", "Ex"}, {"Properties", {{"Efficiency", 9}}}}, "EXCAVATOR", "Excavator"},
        {"misctools", Json{{"Name", "Tool"}}, "MISC. TOOL", "MiscTool"},
    };
    for (const auto& c : cases) {
        auto shown = view(c.page_type, c.item);
        EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QString::fromUtf8(c.badge));
        // The page type is printed with a failure because the loop gives every row the same source
        // line.
        EXPECT_EQ(shown->exchange_kind(), c.exchange_kind) << c.page_type;
    }
    // The second tier has no Materials key but still counts, so the subtitle says 2 tiers.
    Json finder{{"Name", "F"}, {"Tiers", tiers}};
    auto finder_view = view("finders", finder);
    DataSection* section = section_named(*finder_view, QStringLiteral("Tiers"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->subtitle_text(), QStringLiteral("2 tiers"));
    EXPECT_NE(section->findChild<TiersWidget*>(), nullptr);
}

TEST_F(WikiGearViewsTest, LimitedItemsHaveNoTiersAndKeepTheirOtherSections) {
    const Json tiers = Json::parse(R"([{"Properties": {"Tier": 1}}, {"Properties": {"Tier": 2}},
        {"Properties": {"Tier": 3}}])");
    // The record does carry three tiers; the "(L)" at the end of the name is what removes the
    // Tiers section. The web client is passed, so Market Prices stays.
    auto limited = view("weapons", Json{{"Id", 3}, {"Name", "Opalo (L)"}, {"Type", "Weapon"}, {"Tiers", tiers}}, true);
    EXPECT_EQ(section_titles(*limited), (std::vector<QString>{"Market Prices", "Acquisition", "Usage"}));
    // The prices arrive from a worker after the view is built, so the label has to be waited for.
    // ASSERT stops the test here if it does not appear.
    ASSERT_TRUE(run_events_until([&] {
        return limited->market_prices_section()->findChild<QLabel*>(QStringLiteral("noMarketPrices")) != nullptr;
    }));
    // The first tier button is there even though the item has no Tiers section and no prices came
    // back.
    EXPECT_NE(limited->market_prices_section()->findChild<QPushButton*>(QStringLiteral("marketTier0")), nullptr);

    // The same tiers under a name without "(L)" bring the section back, placed before the others.
    // The pair of A101 and A101 (L) differs in this respect by its name.
    auto amplifier = view("weaponamplifiers", Json{{"Name", "A101"}, {"Tiers", tiers}}, true);
    EXPECT_EQ(section_titles(*amplifier), (std::vector<QString>{"Tiers", "Market Prices", "Acquisition", "Usage"}));
    EXPECT_EQ(amplifier->article_sections()[0]->subtitle_text(), QStringLiteral("3 tiers"));
    // An item that could have tiers but lists none keeps the section with a message, unlike a
    // limited item, whose section is missing.
    auto untiered = view("medicaltools", Json{{"Name", "FAP"}});
    DataSection* none = untiered->article_sections()[0];
    EXPECT_EQ(none->title_text(), QStringLiteral("Tiers"));
    EXPECT_EQ(none->subtitle_text(), QStringLiteral("No data"));
    EXPECT_EQ(none->findChild<QLabel*>(QStringLiteral("noDataLabel"))->text(),
              QStringLiteral("No tier information available."));
    auto limited_amp = view("weaponamplifiers", Json{{"Name", "A101 (L)"}, {"Tiers", tiers}});
    EXPECT_EQ(section_titles(*limited_amp), (std::vector<QString>{"Acquisition", "Usage"}));
}

TEST_F(WikiGearViewsTest, AmplifiersShowTheirDamageAndMedicalChipsTheirMindforce) {
    // Amplifiers follow the rule of the mining laser: the total is 4 + 2 = 6.0, and the listed
    // Mining row is the impact part, 4.0.
    auto mining = view("weaponamplifiers", Json::parse(R"({"Name": "Mining Amp", "Properties": {"Type": "Mining",
        "Damage": {"Impact": 4, "Cut": 2}}})"));
    EXPECT_EQ(card_lines(*mining, QStringLiteral("Damage")), (Lines{{"Total", "6.0"}, {"Mining", "4.0"}}));
    EXPECT_EQ(mining->exchange_kind(), "WeaponAmplifier");
    // Damage that is present but 0 gives a card without rows, so the title is counted and the
    // lines are checked separately. With no Type in the record the badge reads a dash.
    auto zero = view("weaponamplifiers", Json::parse(R"({"Name": "Zero", "Properties": {"Damage": {"Impact": 0}}})"));
    const auto zero_titles = card_titles(*zero);
    EXPECT_EQ(std::count(zero_titles.begin(), zero_titles.end(), QStringLiteral("Damage")), 1);
    EXPECT_TRUE(card_lines(*zero, QStringLiteral("Damage")).empty());
    EXPECT_EQ(zero->findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QStringLiteral("-"));

    // A medical tool has no Ammo Burn row even when the record has the value, and no Level Range
    // because IsSiB is false.
    auto fap = view("medicaltools", Json::parse(R"({"Name": "FAP", "Properties": {"Economy": {"AmmoBurn": 5},
        "Skill": {"IsSiB": false}}})"));
    auto rows = card_rows(*fap);
    EXPECT_EQ(rows.count(QStringLiteral("Ammo Burn")), 0U);
    EXPECT_EQ(rows.count(QStringLiteral("Level Range")), 0U);
    EXPECT_EQ(rows.at(QStringLiteral("SiB")), QStringLiteral("No"));
    auto fap_titles = card_titles(*fap);
    EXPECT_EQ(std::count(fap_titles.begin(), fap_titles.end(), QStringLiteral("Mindforce")), 0);
    EXPECT_EQ(fap->exchange_kind(), "MedicalTool");

    // A medical chip can show its ammo burn, but not when it is 0; the rangeless chip below, with
    // 3, has the row.
    auto chip = view("medicalchips", Json::parse(R"({"Name": "Heal Chip", "Properties": {"Economy": {"AmmoBurn": 0},
        "Range": 20, "Mindforce": {"Level": 2}, "Skill": {"IsSiB": true, "LearningIntervalEnd": 50}}})"));
    rows = card_rows(*chip);
    EXPECT_EQ(rows.count(QStringLiteral("Ammo Burn")), 0U);
    EXPECT_EQ(rows.at(QStringLiteral("Level Range")), QStringLiteral("- - 50"));
    // The chip's range is listed inside its mindforce card, between concentration and cooldown,
    // and the missing values there read as dashes.
    EXPECT_EQ(card_lines(*chip, QStringLiteral("Mindforce")),
              (Lines{{"Level", "2"}, {"Concentration", "-"}, {"Range", "20m"}, {"Cooldown", "-"}, {"CD Group", "-"}}));
    EXPECT_EQ(chip->exchange_kind(), "MedicalChip");
    EXPECT_EQ(chip->findChild<QLabel*>(QStringLiteral("wikiBadge"))->text(), QStringLiteral("MEDICAL CHIP"));
    auto rangeless =
        view("medicalchips", Json::parse(R"({"Name": "Chip", "Properties": {"Economy": {"AmmoBurn": 3}}})"));
    // A missing range drops its row instead of leaving a dash.
    EXPECT_EQ(card_rows(*rangeless).count(QStringLiteral("Range")), 0U);
    EXPECT_EQ(card_rows(*rangeless).at(QStringLiteral("Ammo Burn")), QStringLiteral("3"));
}

TEST_F(WikiGearViewsTest, VehiclesShowWheelGripOnLandAndDefenceOnlyWhenThereIsSome) {
    const struct {
        const char* type;
        bool grip;
    } cases[] = {{"Land", true}, {"Amphibious", true}, {"Sea", false}};
    // Every record carries a WheelGrip, so it is the vehicle type that decides whether the row
    // appears: land and amphibious have it, sea does not.
    for (const auto& c : cases) {
        auto shown = view("vehicles", Json{{"Name", "Car"},
                                           {"Properties", {{"Type", c.type}, {"WheelGrip", 0.8}, {"MaxSpeed", 120}}}});
        EXPECT_EQ(card_rows(*shown).count(QStringLiteral("Wheel Grip")), c.grip ? 1U : 0U) << c.type;
        EXPECT_EQ(card_rows(*shown).at(QStringLiteral("MAX SPEED")), QStringLiteral("120 km/h"));
        EXPECT_EQ(shown->exchange_kind(), "Vehicle");
    }
    // The second attachment slot has no name and is listed as "?". The decay 0.5 is padded to two
    // decimals, while the fuel use keeps the four digits of 0.0125.
    auto armoured = view("vehicles", Json::parse(R"({"Name": "Tank", "AttachmentSlots": [{"Name": "Gun"}, {}],
        "Fuel": {"Name": "Oil"}, "Properties": {"Defense": {"Impact": 10},
        "Economy": {"Decay": 0.5, "FuelConsumptionActive": 0.0125}}})"));
    auto titles = card_titles(*armoured);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), QStringLiteral("Defense")), 1);
    const auto rows = card_rows(*armoured);
    EXPECT_EQ(rows.at(QStringLiteral("Att. Slots")), QStringLiteral("Gun, ?"));
    EXPECT_EQ(rows.at(QStringLiteral("Decay")), QStringLiteral("0.50 PEC/km"));
    EXPECT_EQ(rows.at(QStringLiteral("Active Use")), QStringLiteral("0.0125 PED/km"));
    EXPECT_EQ(rows.at(QStringLiteral("Fuel")), QStringLiteral("Oil"));
    // A defence whose parts are 0 counts as none and leaves no card, unlike the damage of an
    // amplifier, which keeps an empty one.
    auto plain_car = view("vehicles", Json::parse(R"({"Name": "Car", "Properties": {"Defense": {"Impact": 0}}})"));
    titles = card_titles(*plain_car);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), QStringLiteral("Defense")), 0);
    EXPECT_EQ(section_titles(*plain_car), (std::vector<QString>{"Acquisition", "Usage"}));
}

}  // namespace quillane
