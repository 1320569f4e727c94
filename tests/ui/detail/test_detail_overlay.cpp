/*
 * Drives the detail card through its public surface: tabs, history, title bar, entity links, and
 * the calculator with its side panel. A real data client fetches records from a fake local
 * service, while most tests swap the page content for stub builders whose labels spell out what
 * they were handed. A test opens a card, looks at the placeholders before the event loop has run,
 * then pumps events until the record or a page turns up. Cards run fetches on workers that share
 * the fixture's client, so teardown has to drop the cards and drain the workers before the client
 * goes.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "api/data_client.h"
#include "core/config.h"
#include "support/app_theme.h"
#include "support/fake_service.h"
#include "support/held_reply.h"
#include "support/temp_dir.h"
#include "support/title_bar_geometry.h"
#include "support/ui_wait.h"
#include "ui/detail/calc_stats_panel.h"
#include "ui/detail/calc_tab.h"
#include "ui/detail/card_blocks.h"
#include "ui/detail/detail_overlay_widget.h"

namespace quillane {
namespace {

using testing::run_events_until;

// The text of a page whose content is a centred message, or "" for built content.
QString page_message(QScrollArea* page) {
    // A null page is an ordinary answer, for a tab the card does not have or one whose place the
    // calculator has taken.
    if (page == nullptr || page->widget() == nullptr) return {};
    auto* label = page->widget()->findChild<QLabel*>("centeredLabel");
    // A message page holds exactly one label. Counting them keeps built content that happens to
    // contain a centred label from being read as a message.
    return label != nullptr && page->widget()->findChildren<QLabel*>().size() == 1 ? label->text() : QString();
}

// The counterpart for stub content: the page's own widget must be the label that the stubs name
// "built". It gives an empty string while a placeholder is showing, so tests can wait for it to
// become non-empty.
QString built_text(QScrollArea* page) {
    if (page == nullptr || page->widget() == nullptr) return {};
    auto* label = qobject_cast<QLabel*>(page->widget());
    return label != nullptr && label->objectName() == "built" ? label->text() : QString();
}

// The label has no parent when it is returned. The object name is what lets built_text tell it
// from the card's own labels.
QLabel* built_label(const std::string& text) {
    auto* label = new QLabel(QString::fromStdString(text));
    label->setObjectName("built");
    return label;
}

// The records are laid out to catch matching by the wrong key. The second is shown as "Sollomate
// Opalo" under another internal name, while the third has that text as its internal name but is
// displayed as "Other". The first has no display name, so its name has to serve.
const char* WEAPONS = R"([
  {"Name": "Opalo", "Properties": {"Description": "A starter pistol."}},
  {"Name": "opalo-internal", "DisplayName": "Sollomate Opalo", "Properties": {}},
  {"Name": "Sollomate Opalo", "Properties": {"Description": "not this one: its display name differs"},
   "DisplayName": "Other"}
])";
// Here the description sits at the top level of the record, not under Properties as it does for
// the weapons.
const char* MOBS = R"([{"Name": "Atrox", "Description": "A beast."}])";

// The stub builders are handed to the cards by address, so they are declared before the cards and
// outlive them. The same holds for the client and the config.
class DetailOverlayTest : public ::testing::Test {
protected:
    DetailOverlayTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        config.set(&AppConfig::api_base_url, service.base_url());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<DataClient>(config, options);
        service.reply("GET", "/weapons", 200, WEAPONS);
        service.reply("GET", "/mobs", 200, MOBS);

        // Builders that show what they were handed.
        builders.details["weapons"] = [this](const card::CardContext& c) {
            // Counts the builds, so a test can prove that a dropped weapon record never reached
            // this builder.
            ++details_built;
            // Shows three things side by side: the record's display name, the page type, and the
            // name in the reference the card was opened with.
            return built_label("weapon " + wiki_name(c) + " / " + c.page_type + " / " + entity_text(c.item, "Name"));
        };
        // Used for page types without an entry of their own in details. In these tests that is
        // what a mob gets, so the word "generic" in a page shows which path was taken.
        builders.generic_details = [](const card::CardContext& c) {
            return built_label("generic " + wiki_name(c) + " / " + c.page_type);
        };
        builders.description = [](const card::CardContext&, const std::string& text) { return built_label(text); };
        // Shows only the tag, not the reply's own content, since the tag is the part the card has
        // to add.
        builders.acquisition = [](const card::CardContext&, const Json& reply) {
            return built_label("acquired " + reply.value("_item_name", std::string()));
        };
        // This page needs both a selection and the record, in either order. Two tests cover the
        // two orders.
        builders.tabs["tiers"] = {[](const card::CardContext& c) { return built_label("tiers of " + wiki_name(c)); },
                                  card::TabBuild::on_selection_with_record};
        // Needs a selection but not the record, unlike the tiers page above.
        builders.tabs["market_prices"] = {[this](const card::CardContext&) {
                                              ++prices_built;
                                              return built_label("prices");
                                          },
                                          card::TabBuild::on_selection};
        // Built as soon as the record arrives, without a selection, which is why the link test can
        // reach into this page without switching to it.
        builders.tabs["maturities"] = {[](const card::CardContext& c) {
                                           card::StatRowOptions link;
                                           link.entity = Json{{"Name", "Atrox Young"}, {"Type", "MobMaturity"}};
                                           // Passes on the card's own click handler, so pressing
                                           // the row runs the real navigation code.
                                           link.on_click = c.on_entity;
                                           return card::stat_row("Young", "1", link);
                                       },
                                       card::TabBuild::on_record};
    }

    ~DetailOverlayTest() override {
        // Cards are dropped before the wait, so none is left to start another fetch while the
        // workers drain.
        cards.clear();
        // No worker may still use the data client when it goes.
        EXPECT_TRUE(run_events_until([] { return *card::card_workers() == 0; }));
    }

    // Prefers the display name and falls back on the name, or on an empty string if the record has
    // neither. It reads the full record, so it belongs in builders that run once the record is
    // there.
    static std::string wiki_name(const card::CardContext& c) {
        const Json& record = c.full_item();
        return record.value("DisplayName", record.value("Name", std::string()));
    }

    // Returns at once without running events, so the caller can still see the loading
    // placeholders. Tests that need the record wait for it themselves. The card belongs to the
    // cards list.
    DetailOverlayWidget* open(const EntityRef& ref) {
        cards.push_back(std::make_unique<DetailOverlayWidget>(ref, config, config.path(), client.get(), nullptr,
                                                              nullptr, card::CardStores{}, &builders));
        return cards.back().get();
    }

    static EntityRef ref(const std::string& name, const std::string& type) {
        return Json{{"Name", name}, {"Type", type}};
    }

    testing::TempDir dir;
    SharedConfig config;
    testing::FakeService service;
    std::unique_ptr<DataClient> client;
    card::CardBuilders builders;
    int details_built = 0;
    int prices_built = 0;
    std::vector<std::unique_ptr<DetailOverlayWidget>> cards;
};

TEST_F(DetailOverlayTest, AWeaponCardShowsItsSevenTabsNameAndBadge) {
    DetailOverlayWidget* card = open(ref("Opalo", "Weapon"));
    EXPECT_EQ(card->tab_ids(), (std::vector<std::string>{"details", "tiers", "market_prices", "acquisition", "usage",
                                                         "description", "calculator"}));
    EXPECT_EQ(card->title_text(), "Opalo");
    EXPECT_EQ(card->badge_text(), "Weapon");
    EXPECT_TRUE(card->isVisible());
    // No events have run since the card was opened, so the reply cannot have been shown yet and
    // these placeholders are certain to be there.
    EXPECT_EQ(page_message(card->tab_page("details")), "Loading...");
    EXPECT_EQ(page_message(card->tab_page("description")), "No description");
    EXPECT_EQ(page_message(card->tab_page("tiers")), "Loading tier data...");

    ASSERT_TRUE(run_events_until([&] { return card->full_item() != nullptr; }));
    EXPECT_EQ(built_text(card->tab_page("details")), "weapon Opalo / weapons / Opalo");
    EXPECT_EQ(built_text(card->tab_page("description")), "A starter pistol.");
    // Tiers waits for its first selection.
    EXPECT_EQ(page_message(card->tab_page("tiers")), "Loading tier data...");
    card->tab_button(1)->click();
    // The record is already there, so the click builds the page within the call and no wait is
    // needed.
    EXPECT_EQ(built_text(card->tab_page("tiers")), "tiers of Opalo");
}

TEST_F(DetailOverlayTest, RecordsAreMatchedByTheirDisplayName) {
    DetailOverlayWidget* card = open(ref("Sollomate Opalo", "Weapon"));
    ASSERT_TRUE(run_events_until([&] { return card->full_item() != nullptr; }));
    // Getting the internal name of the second record proves the match went by display name. A
    // match on Name would have picked the third record.
    EXPECT_EQ(card->full_item()->value("Name", ""), "opalo-internal");
    EXPECT_EQ(built_text(card->tab_page("details")), "weapon Sollomate Opalo / weapons / Sollomate Opalo");
    // A record without a description gets this longer text. The shorter "No description" is what
    // the page says before a record has arrived.
    EXPECT_EQ(page_message(card->tab_page("description")), "No description available");
}

TEST_F(DetailOverlayTest, WhatIsNeverFoundSaysSo) {
    struct Case {
        EntityRef ref;
        const char* details;
    };
    // The weapon's list is served but holds no such name, while a shop gets "No details" instead
    // of a failed search.
    const std::vector<Case> cases = {
        {ref("Nothing Like It", "Weapon"), "Not found"},
        {ref("Some Shop", "Shop"), "No details"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref.dump());
        DetailOverlayWidget* card = open(c.ref);
        ASSERT_TRUE(run_events_until([&] { return page_message(card->tab_page("details")) == c.details; }));
        // The shop's card has no tier tab, so this check applies to the weapon, whose tier page
        // must also stop saying it is loading.
        if (card->tab_page("tiers") != nullptr) {
            EXPECT_EQ(page_message(card->tab_page("tiers")), "Not found");
        }
        EXPECT_EQ(card->full_item(), nullptr);
    }
}

TEST_F(DetailOverlayTest, AMaterialTheMaterialsLackOpensUnderTheTypeTheItemListGives) {
    // The material list does not contain Opalo, which sends the card on to the item list, where
    // Opalo is a weapon.
    service.reply("GET", "/materials", 200, R"([{"Name": "Animal Oil Residue"}])");
    service.reply("GET", "/items", 200,
                  R"([{"Name": "Opalo", "Type": "Weapon"}, {"Name": "Odd", "Type": "Material"}])");
    DetailOverlayWidget* card = open(ref("Opalo", "Material"));
    ASSERT_TRUE(run_events_until([&] { return card->full_item() != nullptr; }));
    EXPECT_EQ(entity_text(card->item(), "Type"), "Weapon");
    EXPECT_EQ(card->tab_ids().size(), 7u);
    EXPECT_EQ(card->badge_text(), "Weapon");
    // The corrected type replaces the entry in the history. A second entry would make Back lead to
    // the material that does not exist.
    EXPECT_EQ(card->nav_history().size(), 1u);

    // Listed nowhere, or only as a material: not found.
    for (const char* name : {"Nowhere", "Odd"}) {
        DetailOverlayWidget* other = open(ref(name, "Material"));
        ASSERT_TRUE(run_events_until([&] { return page_message(other->tab_page("details")) == "Not found"; }));
        EXPECT_EQ(entity_text(other->item(), "Type"), "Material");
    }
}

TEST_F(DetailOverlayTest, TheHistoryCutsItsForwardPartAndIgnoresTheEntityShown) {
    DetailOverlayWidget* card = open(ref("Opalo", "Weapon"));
    EXPECT_FALSE(card->back_button()->isEnabled());
    EXPECT_FALSE(card->forward_button()->isEnabled());

    card->navigate_to(ref("Opalo", "Weapon"));
    EXPECT_EQ(card->nav_history().size(), 1u);
    card->navigate_to(ref("Opalo", "Material"));  // the same name of another Type is another entity
    card->navigate_to(ref("Atrox", "Mob"));
    card->navigate_to(ref("Calypso", "Location"));
    // The entries are now Opalo the weapon, Opalo the material, Atrox and Calypso. Two steps back
    // land on the second one.
    ASSERT_EQ(card->nav_history().size(), 4u);
    EXPECT_TRUE(card->go_back());
    EXPECT_TRUE(card->go_back());
    EXPECT_EQ(entity_text(card->item(), "Name"), "Opalo");
    EXPECT_EQ(entity_text(card->item(), "Type"), "Material");
    EXPECT_TRUE(card->back_button()->isEnabled());
    EXPECT_TRUE(card->forward_button()->isEnabled());
    // This list holds what lies behind the current entry, here just the weapon, while nav_history
    // holds the whole trail.
    EXPECT_EQ(card->history().size(), 1u);

    card->navigate_to(ref("Sollomate Opalo", "Weapon"));
    // Atrox and Calypso lay ahead and are cut off, so the trail is the two Opalos plus the new
    // weapon.
    EXPECT_EQ(card->nav_history().size(), 3u);
    EXPECT_FALSE(card->forward_button()->isEnabled());
    EXPECT_FALSE(card->go_forward());
    EXPECT_EQ(entity_text(card->nav_history()[1], "Type"), "Material");

    // Sixty more entries on top of three make 63. The trail keeps the newest 50, so the three old
    // ones and Items 0 to 9 fall off the front, leaving Item 10 first and Item 59 current.
    for (int i = 0; i < 60; ++i) card->navigate_to(ref("Item " + std::to_string(i), "Material"));
    EXPECT_EQ(card->nav_history().size(), DetailOverlayWidget::MAX_HISTORY);
    EXPECT_EQ(entity_text(card->item(), "Name"), "Item 59");
    EXPECT_EQ(entity_text(card->nav_history().front(), "Name"), "Item 10");
}

TEST_F(DetailOverlayTest, TheStripIsRebuiltOnlyWhenTheTabsDiffer) {
    DetailOverlayWidget* card = open(ref("Opalo", "Weapon"));
    ASSERT_TRUE(run_events_until([&] { return card->full_item() != nullptr; }));
    // A QPointer turns null when its object is deleted, so it can tell a kept button from a
    // rebuilt one without touching freed memory.
    QPointer<QPushButton> first_button = card->tab_button(0);
    card->switch_tab(2);
    EXPECT_EQ(built_text(card->tab_page("market_prices")), "prices");

    // Another weapon: same strip, every page back to its placeholder, Details selected.
    card->navigate_to(ref("Sollomate Opalo", "Weapon"));
    EXPECT_EQ(card->tab_button(0), first_button.data());
    EXPECT_EQ(card->current_tab(), 0);
    EXPECT_EQ(page_message(card->tab_page("market_prices")), "Loading market prices...");
    EXPECT_EQ(page_message(card->tab_page("details")), "Loading...");
    ASSERT_TRUE(run_events_until([&] { return card->full_item() != nullptr; }));

    // A limited weapon has no Tier Calculator: a new strip.
    card->navigate_to(ref("Opalo (L)", "Weapon"));
    // The button is gone as soon as navigation returns, so the old strip is deleted directly and
    // not left to a later event.
    EXPECT_TRUE(first_button.isNull());
    EXPECT_EQ(card->tab_ids().size(), 6u);
    EXPECT_EQ(card->tab_page("tiers"), nullptr);

    card->navigate_to(ref("Atrox", "Mob"));
    EXPECT_EQ(card->tab_ids(),
              (std::vector<std::string>{"details", "maturities", "loots", "locations", "globals", "description"}));
    EXPECT_EQ(card->badge_text(), "Mob");
}

TEST_F(DetailOverlayTest, ATierTabSelectedBeforeTheRecordIsBuiltWhenItArrives) {
    testing::HeldReply held;
    // Takes the place of the fixture's weapon reply with one that is kept back until the test
    // releases it.
    service.on("GET", "/weapons", held.handler(WEAPONS, WEAPONS));
    DetailOverlayWidget* card = open(ref("Opalo", "Weapon"));
    // Once the request has reached the service the record is known to be on its way but not
    // delivered, so the selection below surely comes first.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    card->switch_tab(1);
    EXPECT_EQ(page_message(card->tab_page("tiers")), "Loading tier data...");
    held.release();
    // No second click is made. The selection is remembered, and the arrival of the record
    // completes the pair this tab waits for.
    ASSERT_TRUE(run_events_until([&] { return !built_text(card->tab_page("tiers")).isEmpty(); }));
    EXPECT_EQ(built_text(card->tab_page("tiers")), "tiers of Opalo");
}

TEST_F(DetailOverlayTest, ALateRecordOfAnotherEntityIsDropped) {
    testing::HeldReply held;
    service.on("GET", "/weapons", held.handler(WEAPONS, WEAPONS));
    DetailOverlayWidget* card = open(ref("Opalo", "Weapon"));
    ASSERT_TRUE(held.wait_for_arrivals(1));
    // The card moves on while the weapon's reply is still held, and the mob's record arrives
    // first.
    card->navigate_to(ref("Atrox", "Mob"));
    ASSERT_TRUE(run_events_until([&] { return card->full_item() != nullptr; }));
    EXPECT_EQ(built_text(card->tab_page("details")), "generic Atrox / mobs");

    held.release();
    ASSERT_TRUE(run_events_until([] { return *card::card_workers() == 0; }));
    // A worker can finish with its result still queued for the GUI thread. Without this extra pass
    // the checks below could succeed before the late record was ever delivered.
    QCoreApplication::processEvents();
    // The weapon builder is the one that counts, and the mob went through the generic one, so zero
    // means the late weapon was never built.
    EXPECT_EQ(details_built, 0);
    EXPECT_EQ(built_text(card->tab_page("details")), "generic Atrox / mobs");
    EXPECT_EQ(card->page_type(), "mobs");
}

TEST_F(DetailOverlayTest, AcquisitionIsFetchedAtSelectionAndTaggedWithItsName) {
    // The reply carries no "_item_name", so the name shown at the end can only have been added on
    // the client's side.
    service.reply("GET", "/acquisition", 200, R"({"Blueprints": [{"Name": "Opalo Blueprint"}]})");
    DetailOverlayWidget* card = open(ref("Opalo", "Weapon"));
    EXPECT_EQ(page_message(card->tab_page("acquisition")), "Loading item data...");
    card->switch_tab(3);
    ASSERT_TRUE(run_events_until([&] { return !built_text(card->tab_page("acquisition")).isEmpty(); }));
    EXPECT_EQ(built_text(card->tab_page("acquisition")), "acquired Opalo");
}

TEST_F(DetailOverlayTest, EntityLinksOpenInPlaceOrInANewCard) {
    DetailOverlayWidget* card = open(ref("Atrox", "Mob"));
    QSignalSpy opened(card, &DetailOverlayWidget::open_entity);
    ASSERT_TRUE(run_events_until([&] { return card->full_item() != nullptr; }));
    auto* link = card->tab_page("maturities")->widget()->findChild<QLabel*>("statLabel");
    ASSERT_NE(link, nullptr);

    // The middle press comes first because it leaves this card, and therefore the link, in place.
    // It asks for a new card by sending the entity with "_force_new" added.
    QTest::mousePress(link, Qt::MiddleButton);
    ASSERT_EQ(opened.size(), 1);
    const Json sent = opened[0][0].value<Json>();
    EXPECT_EQ(sent, (Json{{"Name", "Atrox Young"}, {"Type", "MobMaturity"}, {"_force_new", true}}));
    EXPECT_EQ(entity_text(card->item(), "Name"), "Atrox");

    QTest::mousePress(link, Qt::LeftButton);
    // The count stays at one: a left press moves this card to the entity and sends no signal.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(entity_text(card->item(), "Name"), "Atrox Young");
    EXPECT_EQ(card->nav_history().size(), 2u);
}

TEST_F(DetailOverlayTest, ATitleClickMinifiesAndADragDoesNot) {
    DetailOverlayWidget* card = open(ref("Opalo", "Weapon"));
    QWidget* title = card->title_bar();
    // The point is inside the title bar but given in the card's coordinates, because the mouse
    // events below are sent to the card.
    const QPoint start = title->mapTo(card, QPoint(150, 10));
    struct Case {
        QPoint move;
        bool minifies;
    };
    // The limit lies between the first and third cases: a move of 2 and 2 still counts as a click,
    // while 3 and 2 is already a drag.
    for (const Case& c : {Case{{2, 2}, true}, Case{{5, 0}, false}, Case{{3, 2}, false}, Case{{0, 0}, true}}) {
        const bool before = card->minified();
        // The pointer moves on the screen and a drag takes the card along.
        const QPoint pressed = card->mapToGlobal(start);
        QTest::mousePress(card, Qt::LeftButton, {}, start);
        QTest::mouseMove(card, start + c.move);
        // A drag has moved the card, so the release point is worked out from the screen position.
        // Reusing the local point would count the movement twice.
        QTest::mouseRelease(card, Qt::LeftButton, {}, card->mapFromGlobal(pressed + c.move));
        // The state must flip exactly when the case says so. After the first case the card is
        // minified, so both drags are tried in that state and the last click opens it again.
        EXPECT_EQ(card->minified(), before != c.minifies) << c.move.x() << "," << c.move.y();
        EXPECT_EQ(card->body()->isHidden(), card->minified());
    }
}

TEST_F(DetailOverlayTest, TheExpandButtonDoublesTheBodyAndSurvivesNavigation) {
    DetailOverlayWidget* card = open(ref("Opalo", "Weapon"));
    auto* expand = card->body()->findChild<QPushButton*>("expandButton");
    ASSERT_EQ(expand->toolTip(), "Expand");
    expand->click();
    EXPECT_EQ(card->body()->height(), 2 * card::BODY_HEIGHT);
    EXPECT_EQ(expand->toolTip(), "Collapse");
    card->navigate_to(ref("Atrox", "Mob"));
    EXPECT_TRUE(card->expanded());
    EXPECT_EQ(card->body()->height(), 2 * card::BODY_HEIGHT);
    // The button is looked up again because a mob has other tabs, and rebuilding for them may have
    // replaced the old one.
    expand = card->body()->findChild<QPushButton*>("expandButton");
    expand->click();
    EXPECT_EQ(card->body()->height(), card::BODY_HEIGHT);
}

TEST_F(DetailOverlayTest, OpenInWikiSendsTheEntityShown) {
    DetailOverlayWidget* card = open(ref("Opalo", "Weapon"));
    QSignalSpy wiki(card, &DetailOverlayWidget::open_in_wiki);
    auto* button = card->body()->findChild<QPushButton*>("openInWiki");
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_EQ(wiki.size(), 1);
    // The signal carries the plain name and type, without the "_force_new" mark that a middle
    // press adds.
    EXPECT_EQ(wiki[0][0].value<Json>(), ref("Opalo", "Weapon"));
}

card::CalcEvaluate weapon_name_length() {
    return [](const loadout::LoadoutRecord& record, const loadout::EntityCatalog&) {
        loadout::LoadoutStats stats;
        stats.total_damage = static_cast<double>(record["Gear"]["Weapon"]["Name"].get<std::string>().size());
        return stats;
    };
}

TEST_F(DetailOverlayTest, TheCalculatorAndItsPanelFollowTheCard) {
    DetailOverlayWidget* card = open(ref("Opalo", "Weapon"));
    // Set before the tab is selected, since the selection is what creates the calculator.
    card->set_calc_evaluate(weapon_name_length());
    QSignalSpy created(card, &DetailOverlayWidget::create_loadout);
    EXPECT_EQ(card->calc_tab(), nullptr);
    card->switch_tab(6);
    ASSERT_NE(card->calc_tab(), nullptr);
    card::CalcStatsPanel* panel = card->calc_stats_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(card->tab_page("calculator"), nullptr);  // the calculator took its page's place
    // The panel exists right after the selection, but its figures come later, so the test has to
    // wait for them.
    ASSERT_TRUE(run_events_until([&] { return panel->figure(0)->text() == "5.00 HP"; }));
    EXPECT_TRUE(panel->isVisible());
    // The panel sits 4 pixels to the right of the card with their tops level.
    EXPECT_EQ(panel->pos(), QPoint(card->x() + card->width() + 4, card->y()));
    EXPECT_LE(panel->height(), card->height());

    // From here the panel is hidden and shown in three ways: by leaving the tab, by minifying the
    // card and by hiding it. Each must also bring it back, with the calculator tab still selected.
    card->switch_tab(0);
    EXPECT_FALSE(panel->isVisible());
    card->switch_tab(6);
    EXPECT_TRUE(panel->isVisible());
    card->toggle_minify();
    EXPECT_FALSE(panel->isVisible());
    card->toggle_minify();
    EXPECT_TRUE(panel->isVisible());
    card->hide();
    EXPECT_FALSE(panel->isVisible());
    card->show();
    EXPECT_TRUE(panel->isVisible());
    card->move(card->pos() + QPoint(30, 10));
    // No events are run in between, so the panel has to follow within the move itself.
    EXPECT_EQ(panel->pos(), QPoint(card->x() + card->width() + 4, card->y()));

    card->calc_tab()->create_button()->click();
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0][0].value<Json>()["Gear"]["Weapon"]["Name"], "Opalo");

    // Another weapon: the calculator and its panel go; its tab waits for the next selection.
    QPointer<card::CalcStatsPanel> old_panel = panel;
    card->navigate_to(ref("Sollomate Opalo", "Weapon"));
    // The tab strip is the same for both weapons, yet the calculator must not be carried over,
    // since it was made for the first one.
    EXPECT_TRUE(old_panel.isNull());
    EXPECT_EQ(card->calc_tab(), nullptr);
    EXPECT_EQ(page_message(card->tab_page("calculator")), "Loading...");
    card->switch_tab(6);
    ASSERT_NE(card->calc_stats_panel(), nullptr);
    ASSERT_TRUE(run_events_until([&] { return card->calc_stats_panel()->figure(0)->text() == "15.00 HP"; }));
}

TEST_F(DetailOverlayTest, ClosingTheCardClosesItsPanel) {
    // Kept out of the cards list on purpose: closing the card deletes it, and a unique_ptr would
    // then delete it a second time.
    QPointer<DetailOverlayWidget> card = new DetailOverlayWidget(
        ref("Opalo", "Weapon"), config, config.path(), client.get(), nullptr, nullptr, card::CardStores{}, &builders);
    card->set_calc_evaluate(weapon_name_length());
    card->switch_tab(6);
    QPointer<card::CalcStatsPanel> panel = card->calc_stats_panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    card->close();
    // The deletion is left to the event loop, so both pointers are watched until they turn null.
    EXPECT_TRUE(run_events_until([&] { return card.isNull() && panel.isNull(); }));
}

TEST_F(DetailOverlayTest, TheTitleButtonsSitCentredInTheBar) {
    // Made before the card, so the card is built and measured under the application's theme.
    testing::AppTheme theme;
    DetailOverlayWidget* card = open(ref("Opalo", "Weapon"));
    testing::expect_title_buttons_centred(*card, *card->title_bar(), QStringLiteral("detail"));
}

}  // namespace
}  // namespace quillane
