// The tier calculator over the worked example: its buttons and estimates, the footers, the markup
// sources and their fields, what it saves to the shared "wiki.tierMarkups" store and when, and a
// held preference reply from a fake web service on 127.0.0.1 that never blocks construction.
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTableWidget>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "data/markup_record_store.h"
#include "data/tier_markup_sources.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/wiki_views.h"
#include "ui/wiki/tiers_widget.h"

namespace quillane {

using testing::run_events_until;
using wiki::MarkupSource;

namespace {

// Builds one tier material in the record's nested shape: the name sits beside Properties, and the
// TT value lies under Economy as MaxTT. The amount is a sibling of Material, not inside it.
Json tier_material(const std::string& name, double tt, int amount) {
    return Json{{"Material", {{"Name", name}, {"Properties", {{"Economy", {{"MaxTT", tt}}}}}}}, {"Amount", amount}};
}

// One record, for Tier 1 alone, so the other nine tiers have to be estimated from it. Its TT costs
// are 0.1 x 5 = 0.50, 0.15 x 4 = 0.60, 0.00001 x 10 = 0.0001, 0.03 x 100 = 3.00 and 0.04 x 50 =
// 2.00, in all 6.1001. The component comes first and the ingot fourth, which differs from the
// order the table shows; stored markup lists follow this record order, so moving an entry changes
// what several tests expect.
Json worked_tiers() {
    return Json::array(
        {Json{{"Name", "Opalo Tier 1"},
              {"Properties", {{"Tier", 1}}},
              {"Materials",
               Json::array({tier_material("Tier 1 Component", 0.1, 5), tier_material("Pile of Garnets", 0.15, 4),
                            tier_material("Blazar Fragment", 0.00001, 10), tier_material("Lysterium Ingot", 0.03, 100),
                            tier_material("Melchi Crystal", 0.04, 50)})}}});
}

// Reads the whole file before parsing. A missing file reads as an empty string, which is not valid
// JSON, so the parse fails and cannot pass for an empty store.
Json file_json(const std::filesystem::path& path) {
    std::ifstream in(path);
    return Json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

}  // namespace

// Holds the store and sources whose raw pointers the widgets receive. A test first writes the
// preference file if it needs one, then calls make_store and perhaps make_sources, and builds the
// widget last. Widgets are locals of the test body, so they are gone before the fixture tears
// down.
class TiersWidgetTest : public ::testing::Test {
protected:
    // The service callbacks capture this and use mutex, pushes and inventory_reads. Those members
    // are declared after store and sources and are therefore destroyed before them, so any
    // background work has to end here, while they still exist. The checks are EXPECT because
    // gtest's ASSERT macros cannot be used in a destructor.
    ~TiersWidgetTest() override {
        if (store) {
            EXPECT_TRUE(store->wait_idle(std::chrono::seconds(10)));
        }
        if (sources) {
            EXPECT_TRUE(sources->wait_idle(std::chrono::seconds(10)));
        }
    }

    // The signed-in state is fixed when the store is made. The account side is canned: preferences
    // read back as an empty object, so nothing from the account overrides the file, and each save
    // is recorded in pushes and reported as successful.
    void make_store(bool signed_in) {
        store = std::make_unique<MarkupRecordStore>(
            TIER_MARKUPS_PREF_KEY, file, "tier-mu",
            MarkupRecordStore::Services{
                .signed_in = [signed_in] { return signed_in; },
                .read_preferences = [] { return std::optional<Json>(Json::object()); },
                .save_preference =
                    [this](const std::string&, const Json& data) {
                        std::lock_guard lock(mutex);
                        pushes.push_back(data);
                        return true;
                    },
                .post = testing::gui_post,
            });
    }
    void make_sources(bool signed_in) {
        // The exchange and in-game getters copy their members without the lock, which holds as
        // long as tests leave those members unchanged once the sources exist. The inventory getter
        // takes the lock because it also changes the counter.
        sources = std::make_unique<TierMarkupSources>(TierMarkupSources::Services{
            .exchange_items = [this] { return exchange; },
            .ingame_prices = [this] { return ingame; },
            .inventory_markups =
                [this] {
                    std::lock_guard lock(mutex);
                    ++inventory_reads;
                    return inventory;
                },
            .signed_in = [signed_in] { return signed_in; },
            .post = testing::gui_post,
            .clock = {},
        });
    }
    std::unique_ptr<TiersWidget> widget(const Json& tiers = worked_tiers(), const std::string& kind = "Weapon") {
        // Both services go in as raw pointers, so store and sources must outlive the widget. In a
        // test that never calls make_sources the second pointer is null, and the calculator has to
        // work without market data.
        auto made = std::make_unique<TiersWidget>(tiers, kind, TierCalculatorServices{store.get(), sources.get()});
        made->resize(900, 600);
        // isVisible is true in Qt only when the ancestors are shown too, so the visibility checks
        // on labels and footers need the widget itself shown.
        made->show();
        return made;
    }
    // Works in two steps: first the background reads finish, then the events they posted are
    // delivered on this thread. Processing events first could miss results posted later. A failed
    // ASSERT returns from this helper only, not from the test that called it.
    void settle() {
        if (sources) {
            ASSERT_TRUE(sources->wait_idle(std::chrono::seconds(10)));
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Declared first because the initializer of file reads dir.path(), and so that the directory
    // outlives the store that writes in it.
    testing::TempDir dir;
    std::filesystem::path file = dir.path() / ".quillane" / TIER_MARKUPS_FILE;
    std::unique_ptr<MarkupRecordStore> store;
    std::unique_ptr<TierMarkupSources> sources;
    std::mutex mutex;  // guards pushes and inventory_reads
    std::vector<Json> pushes;
    int inventory_reads = 0;
    // The number 7 ties this entry to the inventory one below, which carries an item id and no
    // name. The three sources give different markups, 200, 300 and 150, so a value in a field
    // shows where it came from.
    std::optional<Json> exchange = Json::parse(R"([{"n": "Lysterium Ingot", "w": 200, "i": 7}])");
    std::optional<Json> ingame = Json::parse(R"([{"item_name": "Melchi Crystal", "markup_1d": 300}])");
    std::optional<Json> inventory = Json::parse(R"([{"item_id": 7, "markup": 150}])");
};

TEST_F(TiersWidgetTest, EstimatedTiersAreDashedAndTheFootersSumTheTierAndAllBelowIt) {
    make_store(false);
    auto calculator = widget();
    EXPECT_EQ(calculator->selected_tier(), 1);
    EXPECT_FALSE(calculator->estimate_label()->isVisible());
    for (int tier = 1; tier <= 10; ++tier) {
        EXPECT_TRUE(calculator->tier_button(tier)->isEnabled()) << tier;
        // Tier 1 has a record and is drawn solid; tiers 2 to 10 can be chosen too but are dashed
        // as estimates.
        EXPECT_EQ(calculator->tier_button(tier)->property("dashed").toBool(), tier > 1) << tier;
    }
    // Materials by class: first material, second material, gem, blazar, component.
    QTableWidget* table = calculator->table();
    ASSERT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Lysterium Ingot"));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("0.0300"));
    EXPECT_EQ(table->item(4, 0)->text(), QStringLiteral("Tier 1 Component"));
    // The figures are TT cost, markup and total, in that order. The exact sum of 6.1001 is rounded
    // to two decimals.
    EXPECT_EQ(calculator->current_figures()[0], QStringLiteral("6.10 PED"));

    calculator->tier_button(3)->click();
    EXPECT_TRUE(calculator->estimate_label()->isVisible());
    EXPECT_EQ(calculator->estimate_label()->text(), QString::fromUtf8(TIER_ESTIMATE_TEXT));
    EXPECT_EQ(calculator->current_figures()[0], QStringLiteral("18.66 PED"));
    // The cumulative footer adds every tier up to the chosen one: 6.10 for tier 1, 12.30 for the
    // estimated tier 2 and 18.66 for tier 3 make 37.06. With all markups at 100 the middle figure
    // is zero and the total equals the TT cost.
    EXPECT_EQ(calculator->cumulative_figures(), (std::array<QString, 3>{"37.06 PED", "0.00 PED", "37.06 PED"}));

    // A best record of two materials is shown as it is; the tiers it lacks cannot be chosen.
    const Json thin = Json::array({Json{
        {"Properties", {{"Tier", 2}}},
        {"Materials", Json::array({tier_material("Oil", 0.02, 10), tier_material("Blazar Fragment", 0.00001, 2)})}}});
    auto short_one = widget(thin);
    EXPECT_EQ(short_one->selected_tier(), 2);
    EXPECT_FALSE(short_one->tier_button(1)->isEnabled());
    EXPECT_FALSE(short_one->tier_button(3)->isEnabled());
    // Oil costs 0.02 x 10 = 0.20 and the two fragments add 0.00002, which rounding drops.
    EXPECT_EQ(short_one->current_figures()[2], QStringLiteral("0.20 PED"));
    // Records the calculator must survive: a tier above the ten that have buttons, with empty
    // materials, and a blazar amount of zero beside materials without names or values.
    for (const Json& odd : {Json::parse(R"([{"Properties": {"Tier": 11}, "Materials": [{}, {}, {}]}])"),
                            Json::parse(R"([{"Properties": {"Tier": 1}, "Materials": [
                                {"Material": {"Name": "Blazar Fragment"}, "Amount": 0}, {}, {}]}])")}) {
        auto shown = widget(odd);
        // States an implication: a visible footer needs a table above it. Showing neither is
        // accepted.
        EXPECT_FALSE(shown->footer()->isVisible() && shown->table() == nullptr);
    }
}

TEST_F(TiersWidgetTest, SourcesMakeTheFieldsReadOnlyAndCustomBringsTheUsersValuesBack) {
    make_store(true);
    make_sources(true);
    auto calculator = widget();
    // The replies have to be in before the buttons are checked, since a source's button is enabled
    // once its data is there.
    settle();
    ASSERT_TRUE(run_events_until([&] { return calculator->source_button(MarkupSource::Inventory)->isEnabled(); }));
    EXPECT_TRUE(calculator->source_button(MarkupSource::Exchange)->isEnabled());
    EXPECT_TRUE(calculator->source_button(MarkupSource::InGame)->isEnabled());

    QDoubleSpinBox* lysterium = calculator->markup_fields()[0];
    // Typed while the source is Custom, so it is the user's own value. It has to survive the three
    // market sources chosen below.
    lysterium->setValue(120);
    // 0.03 x 100 = 3.00 TT, and at 120 % that makes 3.60.
    EXPECT_EQ(calculator->table()->item(0, 4)->text(), QStringLiteral("3.60"));
    calculator->choose_source(MarkupSource::Exchange);
    EXPECT_FALSE(lysterium->isEnabled());
    EXPECT_DOUBLE_EQ(lysterium->value(), 200);
    calculator->choose_source(MarkupSource::Inventory);
    EXPECT_DOUBLE_EQ(lysterium->value(), 150);
    calculator->choose_source(MarkupSource::InGame);
    // Field 1 is the second material, the Melchi Crystal, the one item the in-game data knows.
    EXPECT_DOUBLE_EQ(calculator->markup_fields()[1]->value(), 300);
    EXPECT_DOUBLE_EQ(lysterium->value(), 120);  // no in-game markup: its own
    calculator->choose_source(MarkupSource::Custom);
    EXPECT_TRUE(lysterium->isEnabled());
    EXPECT_DOUBLE_EQ(lysterium->value(), 120);
    // Only the ingot is above 100, so the tier's markup is 3.60 - 3.00 = 0.60. The market values
    // shown in between have left no trace.
    EXPECT_EQ(calculator->current_figures()[1], QStringLiteral("0.60 PED"));
}

TEST_F(TiersWidgetTest, AStoredMarketSourceStartsOnExchangeAndTakesItsDataWhenItArrives) {
    std::filesystem::create_directories(file.parent_path());
    // The stored word "market" is read as the Exchange source. The list follows record positions,
    // so 130 at position 3 belongs to the Lysterium Ingot.
    std::ofstream(file) << R"({"_source": "market", "Weapon": {"1": [100, 100, 100, 130]}})";
    make_store(false);
    std::promise<void> gate;
    // The getter captures its own copy of the future, which a shared_future allows and a plain
    // future does not.
    std::shared_future<void> opened = gate.get_future().share();
    sources = std::make_unique<TierMarkupSources>(TierMarkupSources::Services{
        .exchange_items =
            [this, opened] {
                // Keeps the exchange data back until the test sets the gate, so the state before
                // its arrival can be checked without relying on timing.
                opened.wait();
                return exchange;
            },
        .ingame_prices = [] { return std::optional<Json>(); },
        .inventory_markups = [] { return std::optional<Json>(); },
        .signed_in = [] { return false; },
        .post = testing::gui_post,
        .clock = {},
    });
    auto calculator = widget();
    EXPECT_EQ(calculator->source(), MarkupSource::Exchange);
    // The source can be selected while its button is still disabled: the stored choice is kept
    // even though there is no data to apply yet.
    EXPECT_FALSE(calculator->source_button(MarkupSource::Exchange)->isEnabled());
    EXPECT_DOUBLE_EQ(calculator->markup_fields()[0]->value(), 130);  // its own until the data comes
    gate.set_value();
    ASSERT_TRUE(run_events_until([&] { return calculator->source_button(MarkupSource::Exchange)->isEnabled(); }));
    // The arriving data replaces the shown 130 without another click, because Exchange was already
    // the source.
    EXPECT_DOUBLE_EQ(calculator->markup_fields()[0]->value(), 200);
    // The in-game getter returned nothing, so its button stays disabled even after the reads are
    // done.
    EXPECT_FALSE(calculator->source_button(MarkupSource::InGame)->isEnabled());
    // Signed out the inventory is never asked for.
    EXPECT_EQ(inventory_reads, 0);
}

TEST_F(TiersWidgetTest, AnEditSavesItsTierAndSourceAfterAQuietPeriodOrWhenTheViewCloses) {
    std::filesystem::create_directories(file.parent_path());
    // ArmorSet belongs to another kind than the widget's Weapon and must come through every save
    // unchanged.
    std::ofstream(file) << R"({"ArmorSet": {"1": [111]}, "_source": "ingame"})";
    make_store(false);
    {
        auto calculator = widget();
        EXPECT_EQ(calculator->source(), MarkupSource::InGame);
        // Custom is stored by leaving "_source" out, which is why the key is missing from the
        // saved file below.
        calculator->choose_source(MarkupSource::Custom);
        calculator->select_tier(4);
        // Tier 4 of the worked example: Gazzurdite, Root Acid, Opals, Blazar, Component; the
        // component stands at position 0 of the record, the first material at position 3.
        calculator->markup_fields()[4]->setValue(140);
        EXPECT_TRUE(calculator->save_pending());
        // Runs events until the quiet period has passed and the save is done; without the event
        // loop the pending flag would not clear here.
        ASSERT_TRUE(run_events_until([&] { return !calculator->save_pending(); }));
        // The list is written in record order and ends at the last value that differs from 100:
        // with position 0 at 140 and the rest untouched it is just [140].
        EXPECT_EQ(file_json(file), Json::parse(R"({"ArmorSet": {"1": [111]}, "Weapon": {"4": [140]}})"));

        calculator->markup_fields()[2]->setValue(125);  // the gem, position 1
        // Left pending on purpose: the scope ends at once, so this edit can reach the file only
        // through the widget's destruction. The file is read straight afterwards, with no events
        // run in between.
        EXPECT_TRUE(calculator->save_pending());
    }
    EXPECT_EQ(file_json(file), Json::parse(R"({"ArmorSet": {"1": [111]}, "Weapon": {"4": [140, 125]}})"));
    // Signed out nothing reaches the account.
    EXPECT_TRUE(pushes.empty());
}

TEST_F(TiersWidgetTest, AHeldPreferenceReplyNeverBlocksConstructionAndTheAccountWinsOnArrival) {
    testing::FakeService web;
    testing::HeldReplies held;
    web.on("GET", "/api/users/preferences", [&](const httplib::Request&, httplib::Response& response) {
        // Blocks this reply for as long as "prefs" is held, and counts the arrival that the test
        // waits for.
        held.pass("prefs");
        response.set_content(R"({"wiki.tierMarkups": {"_source": "exchange", "Weapon": {"1": [100, 100, 100, 160]}}})",
                             "application/json");
    });
    SharedConfig config(AppConfig{}, (dir.path() / "config.json").string());
    config.set(&AppConfig::quillane_base_url, web.base_url());
    testing::FakeTokenProvider auth;
    EventBus bus;
    QuillaneClient::Options options;
    // Returns at once, so that no wait in the client's transport costs the test real time.
    options.transport.wait = [](std::chrono::milliseconds) {};
    QuillaneClient client(config, &auth, &bus, options);
    // Built here rather than with make_store so that reads and saves go through a real client. The
    // callbacks refer to the local client, so this store must not outlive the test body.
    store = std::make_unique<MarkupRecordStore>(
        TIER_MARKUPS_PREF_KEY, file, "tier-mu",
        MarkupRecordStore::Services{
            .signed_in = [&client] { return client.is_authenticated(); },
            .read_preferences = [&client] { return client.get_preferences(); },
            .save_preference = [&client](const std::string& key,
                                         const Json& data) { return client.save_preference(key, data); },
            .post = testing::gui_post,
        });
    // The hold comes before the load; otherwise the reply could slip through before the widget is
    // built.
    held.hold("prefs");
    store->load_account();
    auto calculator = widget();  // built while the reply is held
    // There is no preference file and the account's answer is still held, so the calculator starts
    // on its defaults.
    EXPECT_EQ(calculator->source(), MarkupSource::Custom);
    // Proves that the request really is waiting at the service before it is released.
    ASSERT_TRUE(run_events_until([&] { return held.arrived("prefs") == 1; }));
    held.release("prefs");
    ASSERT_TRUE(run_events_until([&] { return calculator->source() == MarkupSource::Exchange; }));
    // Position 3 of tier 1 is the Lysterium Ingot, shown first.
    EXPECT_DOUBLE_EQ(calculator->markup_fields()[0]->value(), 160);
    // The order matters: the calculator holds a pointer to the store and goes first, then the
    // store's work ends, then the store goes while the client it calls still exists. Left to the
    // fixture, the store would be destroyed after the client.
    calculator.reset();
    ASSERT_TRUE(store->wait_idle(std::chrono::seconds(10)));
    store.reset();
}

}  // namespace quillane
