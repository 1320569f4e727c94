// The acquisition, usage and market-price panels over replies as the services send them, the
// age line against a fixed clock, and the Market Prices section of a view against a fake price
// service on 127.0.0.1 whose replies are held and released out of order.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/label_text.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/wiki_views.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/kit/wiki_panels.h"

namespace quillane {

using testing::run_events_until;
using testing::table_texts;
using testing::texts_under;

namespace {

// A function-local static lets the opener lambda reach the list without capturing anything. It
// outlives a single test, so the fixture empties it in SetUp.
std::vector<QUrl>& panel_opened() {
    static std::vector<QUrl> urls;
    return urls;
}

// The headings and tables of a panel, shown so that the tables lay out their rows.
struct ShownPanel {
    // Takes ownership of the built widget, which must have no other owner.
    explicit ShownPanel(QWidget* built) : panel(built) {
        panel->resize(900, 1600);
        panel->show();
    }
    // A label counts as a heading if its text equals its own upper-case form, is longer than two
    // characters and sits exactly two levels below the panel. Text without letters, such as "10",
    // also equals its upper-case form, which is why length and depth are checked too. A label
    // placed at another depth would drop out of the result.
    QStringList headings() const {
        QStringList found;
        for (QLabel* label : panel->findChildren<QLabel*>())
            if (label->text() == label->text().toUpper() && label->text().size() > 2 && label->parentWidget() &&
                label->parentWidget()->parentWidget() == panel.get())
                found << label->text();
        return found;
    }
    // The pointers belong to the panel and are valid for as long as this ShownPanel lives. They
    // follow child order, so the tests can match tables[i] to the i-th heading.
    std::vector<FancyTable*> tables() const {
        const auto found = panel->findChildren<FancyTable*>();
        return {found.begin(), found.end()};
    }
    // Deleting the panel deletes its labels and tables with it.
    std::unique_ptr<QWidget> panel;
};

// Sends press, release and double click straight to the widget at a point near its top left
// corner. sendEvent returns after the handlers have run, so a caller can check the outcome at once
// without spinning the event loop.
void double_click(QWidget* widget) {
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
        // The fifth argument is the button that caused the event and the sixth the buttons still
        // held down, which is why a release passes NoButton there.
        QMouseEvent event(type, QPointF(5, 5), QPointF(widget->mapToGlobal(QPoint(5, 5))), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

}  // namespace

// Swaps the function that opens addresses for one that records them, so a click on a link can be
// checked and starts no browser. The market section fixture below inherits this.
class WikiPanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel_opened().clear();
        set_detail_browser_opener([](const QUrl& address) { panel_opened().push_back(address); });
    }
    // Takes the recording lambda out again, so it does not stay installed after the test.
    void TearDown() override { set_detail_browser_opener(nullptr); }
};

TEST_F(WikiPanelsTest, AcquisitionShowsEveryGroupInOrderAndRowsLeadToTheirEntities) {
    // The reply has one key per expected group, plus RefiningRecipes, which has no group in this
    // panel and must leave no trace. The second mission reward leaves out most fields to show how
    // gaps are filled.
    const Json data = Json::parse(R"({
        "VendorOffers": [{"Vendor": {"Name": "Trader <b>Joe</b>", "Planet": {"Name": "Calypso"}},
                          "Item": {"Properties": {"Economy": {"Value": 12.5}}}, "IsLimited": true}],
        "Loots": [{"Mob": {"Name": "Atrox", "Planet": {"Name": "Calypso"}}, "Maturity": {"Name": "Old"},
                   "Frequency": "Often"}],
        "MissionRewards": [{"Mission": {"Name": "Hunt", "Type": "Daily", "Planet": {"Name": "Arkadia"}},
                            "MinQuantity": 2, "MaxQuantity": 5, "Rarity": "Rare"},
                           {"Mission": {"Name": "Gift"}, "PedValue": 3}],
        "ShopListings": [{"Shop": {"Name": "Corner", "Planet": {"Name": "Calypso"}}, "Markup": 105, "StackSize": 10}],
        "Blueprints": [{"Name": "Gun BP", "Properties": {"Level": 3}, "Profession": {"Name": "Weaponsmith"}}],
        "BlueprintDrops": [{"Name": "Better Gun BP", "Properties": {"Level": 4}}],
        "RefiningRecipes": [{"Product": {"Name": "Never shown"}}]
    })");
    std::vector<Json> followed;
    ShownPanel shown(build_acquisition_content(data, std::string("https://web.example/x"),
                                               [&](const Json& ref) { followed.push_back(ref); }));
    EXPECT_EQ(shown.headings(),
              (QStringList{"VENDOR", "LOOTED", "MISSION REWARD", "MARKET", "CRAFTED", "BLUEPRINT DISCOVERY"}));
    const auto tables = shown.tables();
    // The row checks and double clicks below index up to tables[5], so a wrong count has to stop
    // the test here.
    ASSERT_EQ(tables.size(), 6U);
    // The price comes from the item's Economy value, since this offer has no Prices list, and
    // IsLimited true reads "Yes".
    EXPECT_EQ(table_texts(tables[0])[0], (std::vector<QString>{"Trader <b>Joe</b>", "12.5 PED", "Calypso", "Yes"}));
    EXPECT_TRUE(testing::labels_showing_markup(shown.panel.get(), QStringLiteral("Joe")).isEmpty());
    const auto rewards = table_texts(tables[2]);
    ASSERT_EQ(rewards.size(), 2U);
    // MinQuantity 2 and MaxQuantity 5 join into a range with an en dash.
    EXPECT_EQ(rewards[0], (std::vector<QString>{"Hunt", "Daily", "Arkadia", "2\u20135", "Rare"}));
    // Without quantities the cell falls back to PedValue, and the missing type, planet and rarity
    // become empty cells, not dashes.
    EXPECT_EQ(rewards[1], (std::vector<QString>{"Gift", "", "", "3 PED", ""}));
    EXPECT_EQ(table_texts(tables[3])[0], (std::vector<QString>{"Corner", "105.00%", "10", "Calypso"}));
    EXPECT_FALSE(texts_under(shown.panel.get()).contains(QStringLiteral("Never shown")));
    // An address was passed in, yet a panel that has groups does not offer the order link.
    EXPECT_FALSE(texts_under(shown.panel.get()).contains(QStringLiteral("Create a sell order on the Exchange")));

    // The row for the looted mob leads to the mob itself, so its maturity "Old" is not part of the
    // reference.
    double_click(tables[1]->row_widgets().at(0));
    double_click(tables[3]->row_widgets().at(0));  // shops lead nowhere
    double_click(tables[5]->row_widgets().at(0));
    // Three rows were double-clicked but two references arrived, which proves that the shop row
    // called nothing.
    ASSERT_EQ(followed.size(), 2U);
    EXPECT_EQ(followed[0], (Json{{"Name", "Atrox"}, {"Type", "Mob"}}));
    EXPECT_EQ(followed[1], (Json{{"Name", "Better Gun BP"}, {"Type", "Blueprint"}}));
}

TEST_F(WikiPanelsTest, EmptyRepliesSayThereIsNothingAndLinkToAnOrderOnlyWithAnAddress) {
    {
        // An empty object with an address gives the empty text and the link. The next block passes
        // a null Json without an address and expects the same text but no link.
        ShownPanel shown(build_acquisition_content(Json::object(), std::string("https://web.example/l/1")));
        const QStringList texts = texts_under(shown.panel.get());
        EXPECT_TRUE(texts.contains(QString::fromUtf8(NO_ACQUISITION_TEXT)));
        auto* link = shown.panel->findChild<QPushButton*>(QStringLiteral("exchangeLink"));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->text(), QStringLiteral("Create a sell order on the Exchange"));
        link->click();
        // The whole list is compared, so this also checks that a single click opens the address
        // once.
        EXPECT_EQ(panel_opened(), (std::vector<QUrl>{QUrl(QStringLiteral("https://web.example/l/1"))}));
    }
    {
        ShownPanel shown(build_acquisition_content(Json()));
        EXPECT_TRUE(texts_under(shown.panel.get()).contains(QString::fromUtf8(NO_ACQUISITION_TEXT)));
        EXPECT_EQ(shown.panel->findChild<QPushButton*>(QStringLiteral("exchangeLink")), nullptr);
    }
    {
        // An offer without prices gives no vendor-currency row, so nothing shows.
        const Json offers = Json::parse(R"({"VendorOffers": [{"Vendor": {"Name": "V"}, "Item": {"Name": "I"}}]})");
        // The usage panel words its link as a buy order, where the acquisition panel offers a sell
        // order.
        ShownPanel shown(build_usage_content(offers, std::string("https://web.example/l/2")));
        EXPECT_TRUE(texts_under(shown.panel.get()).contains(QString::fromUtf8(NO_USAGE_TEXT)));
        EXPECT_TRUE(texts_under(shown.panel.get()).contains(QStringLiteral("Create a buy order on the Exchange")));
    }
}

TEST_F(WikiPanelsTest, UsageListsRecipesWithTheirIngredientsAndVendorPrices) {
    // The three ingredients cover a name with an amount, a name alone and an empty object. The
    // vendor offer has two prices, to show that rows follow prices and not offers.
    const Json data = Json::parse(R"({
        "Blueprints": [{"Name": "Gun BP", "Properties": {"Type": "Weapon"}, "MaterialAmount": 4}],
        "RefiningRecipes": [{"Product": {"Name": "Ingot"}, "Amount": 1,
                             "Ingredients": [{"Item": {"Name": "A"}, "Amount": 2}, {"Item": {"Name": "B"}}, {}]}],
        "Missions": [{"Name": "Deliver", "Type": "Chain", "Location": "Camp", "HandIns": 5}],
        "VendorOffers": [{"Vendor": {"Name": "V", "Planet": {"Name": "Calypso"}}, "Item": {"Name": "Token"},
                          "Prices": [{"Amount": 3}, {"Amount": 4}]}]
    })");
    std::vector<Json> followed;
    // The empty second argument means no address is given.
    ShownPanel shown(build_usage_content(data, {}, [&](const Json& ref) { followed.push_back(ref); }));
    EXPECT_EQ(shown.headings(), (QStringList{"BLUEPRINTS", "REFINING RECIPES", "MISSIONS", "VENDOR CURRENCY"}));
    const auto tables = shown.tables();
    ASSERT_EQ(tables.size(), 4U);
    // "A" with amount 2 becomes "A x2", "B" without an amount stands alone, and the empty object
    // still takes its place as "?".
    EXPECT_EQ(table_texts(tables[1])[0], (std::vector<QString>{"Ingot", "1", "A x2, B, ?"}));
    // One offer with the prices 3 and 4 gives two rows.
    EXPECT_EQ(table_texts(tables[3]).size(), 2U);
    double_click(tables[3]->row_widgets().at(0));
    ASSERT_EQ(followed.size(), 1U);
    // The row leads to the vendor "V", not to the item "Token" that is offered.
    EXPECT_EQ(followed[0], (Json{{"Name", "V"}, {"Type", "Vendor"}}));
}

TEST_F(WikiPanelsTest, MarketPricesShowEachPeriodTheirAgeAndLowConfidence) {
    // A fixed time passed as the clock makes the age independent of when the test runs: from 10:30
    // to 12:00 is 90 minutes, cut to "1h".
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-10T12:00:00Z"), Qt::ISODate);
    // Values are given for the one-day period alone, so the rows for other periods have to cope
    // with missing keys.
    const Json snapshot{
        {"markup_1d", 105.5}, {"sales_1d", 12345}, {"recorded_at", "2024-05-10T10:30:00Z"}, {"confidence", 0.4}};
    ShownPanel shown(build_market_prices_content(snapshot, now));
    auto* table = shown.panel->findChild<FancyTable*>(QStringLiteral("marketPriceTable"));
    const auto rows = table_texts(table);
    // The table keeps its five periods whatever the snapshot holds. A period without values shows
    // dashes and is not left out.
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[0], (std::vector<QString>{"1 Day", "105.50%", "12,345"}));
    EXPECT_EQ(rows[4], (std::vector<QString>{"10 Years", "\u2014", "\u2014"}));
    EXPECT_EQ(shown.panel->findChild<QLabel*>(QStringLiteral("marketPriceAge"))->text(),
              QStringLiteral("Updated 1h ago"));
    EXPECT_NE(shown.panel->findChild<QLabel*>(QStringLiteral("marketPriceLowConfidence")), nullptr);

    // A confidence of 0.5 is enough to drop the warning that 0.4 brings up, so the limit itself
    // counts as sufficient. With no recorded_at there is no age label either.
    ShownPanel sure(build_market_prices_content(Json{{"markup_7d", 101}, {"confidence", 0.5}}, now));
    EXPECT_EQ(sure.panel->findChild<QLabel*>(QStringLiteral("marketPriceLowConfidence")), nullptr);
    EXPECT_EQ(sure.panel->findChild<QLabel*>(QStringLiteral("marketPriceAge")), nullptr);
    // A null snapshot and an empty one are treated alike: the panel shows the text for no prices.
    for (const Json& none : {Json(), Json::object()}) {
        ShownPanel empty(build_market_prices_content(none, now));
        EXPECT_EQ(empty.panel->findChild<QLabel*>(QStringLiteral("noMarketPrices"))->text(),
                  QString::fromUtf8(NO_MARKET_PRICES_TEXT));
    }
}

TEST_F(WikiPanelsTest, SalesThatAreNoWholeCountShowTheDash) {
    // Sales are shown as a signed 64-bit count. 12345.9 loses its fraction without rounding up,
    // and 9223372036854775807 is the largest value that fits. The double 9223372036854775808.0 is
    // one past it and gets the dash, as do both 1e20 values, the largest unsigned 64-bit number
    // and the string "12".
    const struct {
        Json sales;
        const char* shown;
    } cases[] = {
        {Json(12345.9), "12,345"},
        {Json(-3), "-3"},
        {Json(9223372036854775807LL), "9,223,372,036,854,775,807"},
        {Json(1e20), "\u2014"},
        {Json(-1e20), "\u2014"},
        {Json(9223372036854775808.0), "\u2014"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "\u2014"},
        {Json("12"), "\u2014"},
    };
    for (const auto& c : cases) {
        // No clock is passed, which does not matter here because the snapshot has no recorded_at
        // to work out an age from.
        ShownPanel shown(build_market_prices_content(Json{{"sales_1d", c.sales}}));
        const auto rows = table_texts(shown.panel->findChild<FancyTable*>(QStringLiteral("marketPriceTable")));
        ASSERT_EQ(rows.size(), 5U);
        // Column 2 is the sales cell of the one-day row. The dumped input names the failing case,
        // since the cases share this one line.
        EXPECT_EQ(rows[0][2], QString::fromUtf8(c.shown)) << c.sales.dump();
    }
}

TEST(WikiMarketAge, AgesAreCutTowardZeroAndNeedAZone) {
    // Worked against 12:00 UTC: 7 May 09:59 is 3 days, 2 hours and 1 minute back, so "3d".
    // 13:30+02:00 is 11:30 UTC, so "30m". Exactly 24 hours reads "1d" and not "24h". Thirty
    // seconds ago and five minutes ahead both read "just now". A time without a zone gives no
    // text, the same as one that cannot be parsed.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-10T12:00:00Z"), Qt::ISODate);
    const struct {
        const char* recorded;
        std::optional<QString> text;
    } cases[] = {
        {"2024-05-10T10:30:00Z", QStringLiteral("Updated 1h ago")},
        {"2024-05-07T09:59:00+00:00", QStringLiteral("Updated 3d ago")},
        {"2024-05-10T13:30:00+02:00", QStringLiteral("Updated 30m ago")},
        {"2024-05-10T11:59:30.123456Z", QStringLiteral("Updated just now")},
        {"2024-05-10T12:05:00Z", QStringLiteral("Updated just now")},
        {"2024-05-09T12:00:00Z", QStringLiteral("Updated 1d ago")},
        {"2024-05-10T10:30:00", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(market_age_text(c.recorded, now), c.text) << c.recorded;
}

// A view's Market Prices section against a fake price service whose replies wait per tier.
class WikiMarketSectionTest : public WikiPanelsTest {
protected:
    // The config file lives in the temporary directory, which is declared before config and
    // therefore exists by the time this initialiser runs.
    WikiMarketSectionTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        config.set(&AppConfig::quillane_base_url, web.base_url());
        QuillaneClient::Options options;
        // Replaces the transport's wait with one that returns at once, so a pause it asks for
        // costs the test no time.
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
        // The reply encodes the tier in its markup, so the displayed price tells which request it
        // answers: tier 5 gives 105. A request without a tier gives 100, the same as tier 0. The
        // handler passes through held before it answers, which lets a test keep back the reply for
        // one tier while another goes through.
        web.on("GET", "/api/market/prices/snapshots/latest",
               [this](const httplib::Request& request, httplib::Response& response) {
                   const std::string tier = request.has_param("tier") ? request.get_param_value("tier") : "none";
                   held.pass(tier);
                   const int markup = tier == "none" ? 100 : 100 + std::stoi(tier);
                   response.set_content(Json::array({{{"markup_1d", markup}}}).dump(), "application/json");
               });
    }
    // Replies still held are released first, because the workers waiting for them could not finish
    // otherwise. The wait for the worker count to reach zero then comes before the members that
    // those workers use are destroyed.
    ~WikiMarketSectionTest() override {
        held.release_all();
        EXPECT_TRUE(run_events_until([] { return detail_view_workers()->load() == 0; }));
    }

    // The client is set before the section is set up, because the setup depends on it: with a null
    // client the view gets no section at all.
    class PricedView : public WikiDetailView {
    public:
        PricedView(Json item, QuillaneClient* web_client) : WikiDetailView(std::move(item)) {
            set_quillane_client(web_client);
            setup_market_prices_section();
        }
    };

    // The 1-day markup the section shows, or "" while it has none.
    static QString shown_markup(WikiDetailView& view) {
        auto* table = view.market_prices_section()->findChild<FancyTable*>(QStringLiteral("marketPriceTable"));
        // findChild also returns hidden widgets, so a table that exists but is hidden has to be
        // counted as no price.
        if (table == nullptr || table->isHidden()) return {};
        const auto rows = table_texts(table);
        return rows.empty() ? QString() : rows[0][1];
    }
    // Returns null when the section has no button for that tier, which the tests use to check that
    // an item offers no tiers.
    static QPushButton* tier_button(WikiDetailView& view, int tier) {
        return view.market_prices_section()->findChild<QPushButton*>(QStringLiteral("marketTier%1").arg(tier));
    }

    // The order of these members matters. The client is built from config, auth and bus and is
    // declared after them, so it is destroyed before them. held goes first of all although the
    // handler in web uses it, which is why the destructor empties it beforehand.
    testing::TempDir dir;
    SharedConfig config;
    testing::FakeService web;
    testing::FakeTokenProvider auth;
    EventBus bus;
    std::unique_ptr<QuillaneClient> client;
    testing::HeldReplies held;
};

TEST_F(WikiMarketSectionTest, QuickTierChangesEndOnTheLastTierWhateverOrderTheRepliesCome) {
    PricedView view(Json{{"Id", 7}, {"Type", "Weapon"}}, client.get());
    view.resize(800, 600);
    view.show();
    // Waits for the first price, so that the tier clicks start from a settled section.
    ASSERT_TRUE(run_events_until([&] { return shown_markup(view) == QStringLiteral("100.00%"); }));
    ASSERT_NE(tier_button(view, 0), nullptr);
    EXPECT_TRUE(tier_button(view, 0)->isChecked());

    // Both tiers are held before the first click, so neither reply can slip through early.
    held.hold("3");
    held.hold("5");
    tier_button(view, 3)->click();
    // Waiting until the request has arrived makes sure tier 3 is really in flight before tier 5 is
    // chosen. Without this the two requests might not overlap.
    ASSERT_TRUE(run_events_until([&] { return held.arrived("3") == 1; }));
    tier_button(view, 5)->click();
    ASSERT_TRUE(run_events_until([&] { return held.arrived("5") == 1; }));
    EXPECT_TRUE(texts_under(view.market_prices_section()).contains(QStringLiteral("Loading...")));
    // The newer reply is let out first and the older one after it, so the tier 3 answer comes when
    // the section already shows tier 5.
    held.release("5");
    ASSERT_TRUE(run_events_until([&] { return shown_markup(view) == QStringLiteral("105.00%"); }));
    held.release("3");
    // The late reply must have had its chance to change the section before the checks below mean
    // anything. The worker has to finish, and then the events it may have posted are delivered.
    ASSERT_TRUE(run_events_until([] { return detail_view_workers()->load() == 0; }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown_markup(view), QStringLiteral("105.00%"));
    EXPECT_EQ(view.market_prices_tier(), 5);
    EXPECT_TRUE(tier_button(view, 5)->isChecked());
    EXPECT_FALSE(texts_under(view.market_prices_section()).contains(QStringLiteral("Loading...")));
}

TEST_F(WikiMarketSectionTest, OnlyTierableKindsChooseATierAndNoIdOrClientFetchesNothing) {
    // A vehicle has no tiers, so there is no button for tier 0, yet its price is still fetched by
    // its id.
    PricedView vehicle(Json{{"Id", 8}, {"Type", "Vehicle"}}, client.get());
    vehicle.show();
    ASSERT_TRUE(run_events_until([&] { return shown_markup(vehicle) == QStringLiteral("100.00%"); }));
    EXPECT_EQ(tier_button(vehicle, 0), nullptr);
    EXPECT_EQ(web.params_sent("GET", "/api/market/prices/snapshots/latest", "itemIds"),
              (std::vector<std::string>{"8"}));

    // Without an id there is nothing to ask for, so the section shows the text for no prices
    // straight away. The tier buttons depend on the type and are still there.
    PricedView no_id(Json{{"Type", "Weapon"}}, client.get());
    EXPECT_NE(no_id.market_prices_section()->findChild<QLabel*>(QStringLiteral("noMarketPrices")), nullptr);
    EXPECT_NE(tier_button(no_id, 0), nullptr);

    // Without a client even the section itself is missing, although the item has both an id and a
    // type.
    PricedView offline(Json{{"Id", 9}, {"Type", "Weapon"}}, nullptr);
    EXPECT_EQ(offline.market_prices_section(), nullptr);
    EXPECT_TRUE(offline.article_sections().empty());
    // The count still stands at the vehicle's one request, so neither of the other two views
    // fetched anything.
    EXPECT_EQ(web.count("GET", "/api/market/prices/snapshots/latest"), 1U);
}

}  // namespace quillane
