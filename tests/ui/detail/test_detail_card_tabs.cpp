// Whole cards with the real builders over a fake data service on 127.0.0.1: the Details sections
// of a weapon, a mob, a location and a blueprint, a location's waypoint copy, the weapon's Tier
// Calculator and the blueprint's Construction Cost, and a tier markup set in the card that the
// wiki's calculator then shows. With QUILLANE_DETAIL_SHOTS set to a folder, each card is saved
// there as a picture (run under xvfb-run to look at real windows).
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>

#include "api/data_client.h"
#include "core/config.h"
#include "data/markup_record_store.h"
#include "support/detail_records.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/wiki_views.h"
#include "ui/detail/card_builders.h"
#include "ui/detail/detail_overlay_widget.h"
#include "ui/detail/details_rows.h"
#include "ui/detail/overlay_construction_widget.h"
#include "ui/detail/overlay_tiers_widget.h"
#include "ui/wiki/tiers_widget.h"

namespace quillane {
namespace {

using testing::run_events_until;

// Builds the fixture weapon with its tiers replaced by three known ones, so the calculator's
// figures can be worked out by hand. The ingot is the same in each tier, 10 pieces at 0.5, which
// makes 5.00 before markup whichever tier is shown. The component and the fragment grow with the
// tier instead.
Json tabs_weapon() {
    Json weapon = testing::detail_weapon();
    auto material = [](const std::string& name, double tt, int amount) {
        return Json{{"Material", {{"Name", name}, {"Properties", {{"Economy", {{"MaxTT", tt}}}}}}}, {"Amount", amount}};
    };
    Json tiers = Json::array();
    for (int tier = 1; tier <= 3; ++tier) {
        tiers.push_back(
            Json{{"Properties", {{"Tier", tier}}},
                 {"Materials",
                  {material("Tier " + std::to_string(tier) + " Component", 0.1, tier),
                   material("Blazar Fragment", 0.00001, 10 * tier), material("Lysterium Ingot", 0.5, 10)}}});
    }
    weapon["Tiers"] = tiers;
    return weapon;
}

// Does nothing unless the variable is set, so a normal run writes no files. The result of the save
// is ignored, which means a folder that cannot be written to costs the picture but does not fail
// the test.
void tabs_save_shot(QWidget* card, const std::string& name) {
    const char* folder = std::getenv("QUILLANE_DETAIL_SHOTS");
    if (folder == nullptr) return;
    // Pending layout and paint events must run first, or the picture could show the card before
    // its latest change.
    QApplication::processEvents();
    card->grab().save(QString(folder) + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace

// Members are destroyed in reverse order of declaration, and the fixture leans on that: the folder
// outlives the config and the stores that keep files in it, and the service outlives the client
// that talks to it.
class DetailCardTabsTest : public ::testing::Test {
protected:
    DetailCardTabsTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        config.set(&AppConfig::api_base_url, service.base_url());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        // The transport's wait is replaced by one that returns at once, so no test spends real
        // time in it.
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<DataClient>(config, options);
        service.reply("GET", "/weapons", 200, Json::array({tabs_weapon()}).dump());
        service.reply("GET", "/mobs", 200, Json::array({testing::detail_mob()}).dump());
        // The teleporter record is served with its type changed to the one its card is opened
        // under.
        Json location = testing::detail_teleporter();
        location["Type"] = "Location";
        service.reply("GET", "/locations", 200, Json::array({location}).dump());
        service.reply("GET", "/blueprints", 200, Json::array({testing::detail_blueprint(3)}).dump());
        // The first three services are left empty. Only the function that posts work to the GUI is
        // supplied.
        const MarkupRecordStore::Services offline{{}, {}, {}, testing::gui_post};
        tier_markups = std::make_unique<MarkupRecordStore>(TIER_MARKUPS_PREF_KEY, dir.path() / TIER_MARKUPS_FILE,
                                                           "tabs-mu", offline);
        bp_markups =
            std::make_unique<MarkupRecordStore>(BP_MARKUPS_PREF_KEY, dir.path() / BP_MARKUPS_FILE, "tabs-bp", offline);
    }
    // The order matters: the cards go first, then the event loop runs until the worker count is
    // zero, and only after this body is the client destroyed. A worker still running past that
    // point would use a dead client. EXPECT is used because googletest's fatal assertions cannot
    // be used in a destructor.
    ~DetailCardTabsTest() override {
        cards.clear();
        EXPECT_TRUE(run_events_until([] { return *card::card_workers() == 0; }));
    }

    // Returns once the record has arrived, so a test can read built pages straight away. A timeout
    // is recorded as a failure but the card is still returned. The pointer belongs to the cards
    // list and dies when that list is cleared.
    DetailOverlayWidget* open(const std::string& name, const std::string& type) {
        cards.push_back(std::make_unique<DetailOverlayWidget>(
            Json{{"Name", name}, {"Type", type}}, config, config.path(), client.get(), nullptr, nullptr,
            card::CardStores{tier_markups.get(), bp_markups.get(), nullptr}));
        DetailOverlayWidget* card = cards.back().get();
        EXPECT_TRUE(run_events_until([&] { return card->full_item() != nullptr; }));
        return card;
    }
    // An id the card does not have gives the number of tabs, one past the last valid index, so
    // callers should ask only for tabs the card's type has.
    static int tab_index(DetailOverlayWidget* card, const std::string& id) {
        const auto& ids = card->tab_ids();
        return static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    }
    // Clicks the real tab button and then looks for the content by its widget class. The page is
    // looked up after the click because selecting a tab may be what builds it. Null means there is
    // no such page or the page holds no widget of that class.
    template <class Content>
    static Content* select(DetailOverlayWidget* card, const std::string& id) {
        card->tab_button(tab_index(card, id))->click();
        QScrollArea* page = card->tab_page(id);
        return page != nullptr ? page->findChild<Content*>() : nullptr;
    }

    testing::TempDir dir;
    SharedConfig config;
    testing::FakeService service;
    std::unique_ptr<DataClient> client;
    std::unique_ptr<MarkupRecordStore> tier_markups;
    std::unique_ptr<MarkupRecordStore> bp_markups;
    std::vector<std::unique_ptr<DetailOverlayWidget>> cards;
};

TEST_F(DetailCardTabsTest, DetailsSectionsOfEachKind) {
    struct Case {
        std::string name;
        std::string type;
        testing::DetailRow row;
    };
    // Each case names one row as section, label and value, and that row has to match in all three
    // parts.
    const std::vector<Case> cases = {
        {"Opalo", "Weapon", {"PERFORMANCE", "Damage", "12.5 - 25.0"}},
        {"Atrox", "Mob", {"KEY STATS", "Level Range", "1 - 20"}},
        {"Port Atlantis", "Location", {"GENERAL", "Destination", "Camp Icarus"}},
        {"Opalo Blueprint", "Blueprint", {"MATERIALS", "Material 3", "3"}},
    };
    for (const Case& c : cases) {
        DetailOverlayWidget* card = open(c.name, c.type);
        const auto rows = testing::detail_rows(card->tab_page("details")->widget());
        EXPECT_NE(std::find(rows.begin(), rows.end(), c.row), rows.end()) << c.name;
        tabs_save_shot(card, "details_" + c.type);
    }
    // Cards are kept in the order of the cases, so index 2 is Port Atlantis. Inserting a case
    // before it would shift this index.
    QPushButton* waypoint = cards[2]->tab_page("details")->findChild<QPushButton*>("waypointButton");
    ASSERT_NE(waypoint, nullptr);
    waypoint->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "/wp [Planet Calypso, 1235, 2345, 120, Port Atlantis]");
}

TEST_F(DetailCardTabsTest, CompactCalculatorsComputeAndShareTheWikisMarkups) {
    DetailOverlayWidget* weapon = open("Opalo", "Weapon");
    auto* tiers = select<card::OverlayTiersWidget>(weapon, "tiers");
    ASSERT_NE(tiers, nullptr);
    ASSERT_FALSE(tiers->spin_boxes().empty());
    // The ingot is the last material in the record yet the first row here, so the rows do not
    // follow the record's order.
    EXPECT_EQ(tiers->row_names()[0], "Lysterium Ingot");
    tiers->spin_boxes()[0]->setValue(150);
    // Ten ingots at 0.5 cost 5.00, and a markup of 150 percent makes that 7.50.
    EXPECT_EQ(tiers->row_costs()[0], "7.50");
    tabs_save_shot(weapon, "tiers_Weapon");

    DetailOverlayWidget* blueprint = open("Opalo Blueprint", "Blueprint");
    auto* construction = select<card::OverlayConstructionWidget>(blueprint, "construction");
    ASSERT_NE(construction, nullptr);
    EXPECT_EQ(construction->totals(), (std::array<QString, 3>{"0.06", "0.00", "0.06"}));
    construction->spin_boxes()[1]->setValue(200);
    // At 200 percent the second row costs its base value once more. That adds 0.02 to the markup
    // total, and the sum goes from 0.06 to 0.08.
    EXPECT_EQ(construction->totals(), (std::array<QString, 3>{"0.06", "0.02", "0.08"}));
    tabs_save_shot(blueprint, "construction_Blueprint");

    cards.clear();  // closing the cards saves their last edits
    // The markup is stored under the material's name, which is why the edit in row 1 is looked up
    // as Material 2.
    EXPECT_EQ(bp_markups->value("Material 2"), Json(200.0));
    // Built only after the cards are closed, because it reads the same tier store and would
    // otherwise miss an edit not yet saved.
    TiersWidget wiki(tabs_weapon()["Tiers"], "Weapon", TierCalculatorServices{tier_markups.get(), nullptr});
    ASSERT_FALSE(wiki.markup_fields().empty());
    // The 150 typed into the card comes back through the shared store. Field 0 must be the ingot
    // here too, so this also relies on both calculators putting it first.
    EXPECT_DOUBLE_EQ(wiki.markup_fields()[0]->value(), 150);
}

}  // namespace quillane
