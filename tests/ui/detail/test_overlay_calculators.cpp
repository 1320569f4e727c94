// The card's compact tier and construction-cost calculators over the stores they share with the
// wiki: buttons, rows and footers, sources and their fallback, what a save writes (only what was
// edited here, at once when the widget goes), and the account's record that a fake web service on
// 127.0.0.1 holds back while the tab says it is loading.
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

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
#include "ui/detail/overlay_construction_widget.h"
#include "ui/detail/overlay_tiers_widget.h"

namespace quillane::card {

using testing::run_events_until;
using wiki::MarkupSource;

namespace {

// The tiers calculator multiplies MaxTT by Amount and then by the markup in percent: 0.5 times 10
// is 5.00, and 7.50 at 150.
Json calc_material(const std::string& name, double tt, int amount) {
    return Json{{"Material", {{"Name", name}, {"Properties", {{"Economy", {{"MaxTT", tt}}}}}}}, {"Amount", amount}};
}

// Tiers 1 to 3: the Lysterium Ingot, third in each list and shown first, carries all the TT.
Json calc_item() {
    // The ingot costs 0.5 * tier * 10, so the tiers come to 5.00, 10.00 and 15.00; the other two
    // materials have a TT of 0 and add nothing under any markup.
    Json tiers = Json::array();
    for (int tier = 1; tier <= 3; ++tier) {
        tiers.push_back(
            Json{{"Properties", {{"Tier", tier}}},
                 {"Materials",
                  {calc_material("Tier " + std::to_string(tier) + " Component", 0, 1),
                   calc_material("Blazar Fragment", 0, 10 * tier), calc_material("Lysterium Ingot", 0.5 * tier, 10)}}});
    }
    return Json{{"Name", "Opalo"}, {"Type", "Weapon"}, {"Tiers", tiers}};
}

// A blueprint keeps its ingredients under "Item" where a tier has "Material". A costs 0.01 * 100 =
// 1.00 and B 0.05 * 10 = 0.50, together 1.50.
Json calc_blueprint() {
    auto ingredient = [](const std::string& name, double tt, int amount) {
        return Json{{"Amount", amount}, {"Item", {{"Name", name}, {"Properties", {{"Economy", {{"MaxTT", tt}}}}}}}};
    };
    // The inner braces become a JSON array: nlohmann makes an object from a braced list only when
    // every element is itself a pair that starts with a string, and these elements are objects.
    return Json{{"Name", "Opalo Blueprint"}, {"Materials", {ingredient("A", 0.01, 100), ingredient("B", 0.05, 10)}}};
}

// A file that does not exist reads as null, which differs from an empty object; text that is not
// JSON throws and fails the test.
Json calc_file_json(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return Json();
    return Json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Creates the folder first, since a fresh temporary directory lacks it. The temporary stream
// closes within the statement, so the stores find the full text.
void calc_write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

using Figures = std::array<QString, 3>;

}  // namespace

// A test writes its files, then makes the stores, then the sources if it wants them, and the
// widgets last. The widgets hold plain pointers to stores and sources; as locals of the test body
// they go before the fixture does.
class OverlayCalculatorsTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ended the test early, and lets background work finish while the
    // members it uses still exist. Stores and sources a test never made, or already reset, are
    // null and skipped. The checks are EXPECT because a fatal assertion cannot be used in a
    // destructor.
    ~OverlayCalculatorsTest() override {
        for (auto* store : {tiers.get(), bps.get()})
            if (store != nullptr) {
                EXPECT_TRUE(store->wait_idle(std::chrono::seconds(10)));
            }
        if (sources) {
            EXPECT_TRUE(sources->wait_idle(std::chrono::seconds(10)));
        }
    }

    // Signed out, a store works with its file alone. The two preference functions are left empty
    // and would throw if called, so signed_in must stay false here.
    std::unique_ptr<MarkupRecordStore> make_store(const char* key, const std::filesystem::path& file) {
        return std::make_unique<MarkupRecordStore>(key, file, "calc-mu",
                                                   MarkupRecordStore::Services{
                                                       .signed_in = [] { return false; },
                                                       .read_preferences = {},
                                                       .save_preference = {},
                                                       .post = testing::gui_post,
                                                   });
    }
    void make_stores() {
        tiers = make_store(TIER_MARKUPS_PREF_KEY, tier_file);
        bps = make_store(BP_MARKUPS_PREF_KEY, bp_file);
    }
    // The exchange is the one source with data; the other two answer with nothing. The exchange
    // function reads a member that is destroyed before sources is, which is why the destructor
    // waits for idle first.
    void make_sources() {
        sources = std::make_unique<TierMarkupSources>(TierMarkupSources::Services{
            .exchange_items = [this] { return exchange; },
            .ingame_prices = [] { return std::optional<Json>(); },
            .inventory_markups = [] { return std::optional<Json>(); },
            .signed_in = [] { return false; },
            .post = testing::gui_post,
            .clock = {},
        });
    }
    // Without make_sources() the widget gets a null pointer for its sources and works with custom
    // markups.
    std::unique_ptr<OverlayTiersWidget> tiers_widget() {
        auto made = std::make_unique<OverlayTiersWidget>(calc_item(), tiers.get(), sources.get());
        made->resize(340, 400);
        made->show();
        return made;
    }
    std::unique_ptr<OverlayConstructionWidget> construction_widget(const Json& blueprint = calc_blueprint()) {
        auto made = std::make_unique<OverlayConstructionWidget>(blueprint, bps.get());
        made->resize(340, 300);
        made->show();
        return made;
    }

    // Declared first because the two paths below are built from it, and so destroyed last, after
    // the stores that write into it.
    testing::TempDir dir;
    std::filesystem::path tier_file = dir.path() / ".quillane" / TIER_MARKUPS_FILE;
    std::filesystem::path bp_file = dir.path() / ".quillane" / BP_MARKUPS_FILE;
    std::unique_ptr<MarkupRecordStore> tiers;
    std::unique_ptr<MarkupRecordStore> bps;
    std::unique_ptr<TierMarkupSources> sources;
    // Lists the component but not the ingot, so a test can see what happens to a material the
    // source does not know.
    std::optional<Json> exchange = Json::parse(R"([{"n": "Tier 1 Component", "w": 300, "i": 5}])");
};

TEST(OverlayTierNames, ANameThatLooksLikeMarkupShowsAsWrittenInItsTooltip) {
    // Qt shows a tooltip that looks like HTML as rich text, so such a name is escaped and wrapped
    // in a paragraph; a plain name is passed on as it is. The label's own text stays unescaped in
    // both cases.
    for (const auto& [name, tip] : std::vector<std::pair<QString, QString>>{
             {"Tier 1 Component", "Tier 1 Component"},
             {"<b>Bold</b> & Co", "<p style=\"white-space:pre-wrap\">&lt;b&gt;Bold&lt;/b&gt; &amp; Co</p>"}}) {
        std::unique_ptr<QLabel> label(card::make_overlay_name(name, nullptr));
        EXPECT_EQ(label->text(), name);
        EXPECT_EQ(label->toolTip(), tip);
    }
}

TEST_F(OverlayCalculatorsTest, TierButtonsRowsAndFootersUnderCustomMarkups) {
    make_stores();
    auto calculator = tiers_widget();
    EXPECT_EQ(calculator->selected_tier(), 1);
    // All ten buttons can be used although the item has data for three tiers; the rest are marked
    // by a dashed border, in the property as well as in the style sheet.
    for (int tier = 1; tier <= 10; ++tier) {
        EXPECT_TRUE(calculator->tier_button(tier)->isEnabled()) << tier;
        EXPECT_EQ(calculator->tier_button(tier)->property("dashed").toBool(), tier > 3) << tier;
        EXPECT_EQ(calculator->tier_button(tier)->styleSheet().contains("dashed"), tier > 3) << tier;
    }
    ASSERT_FALSE(calculator->row_names().empty());
    EXPECT_EQ(calculator->row_names()[0], "Lysterium Ingot");
    EXPECT_EQ(calculator->row_costs()[0], "5.00");
    calculator->spin_boxes()[0]->setValue(150);
    EXPECT_EQ(calculator->row_costs()[0], "7.50");
    // Base cost, what the markup adds, and their sum: 5.00 at 150 percent adds 2.50.
    EXPECT_EQ(calculator->tier_figures(), (Figures{"5.00", "2.50", "7.50"}));
    EXPECT_EQ(calculator->tier_label(), "Tier 1");

    // Tier 3 adds tiers 1 to 3, each with its own markups: 7.50 + 10.00 + 15.00.
    calculator->tier_button(3)->click();
    // The 150 belongs to tier 1, so tier 3 on its own has no markup; the 2.50 appears again only
    // in the cumulative figures.
    EXPECT_EQ(calculator->tier_figures(), (Figures{"15.00", "0.00", "15.00"}));
    EXPECT_EQ(calculator->cumulative_figures(), (Figures{"30.00", "2.50", "32.50"}));
    EXPECT_EQ(calculator->cumulative_label(), "Up to 3");

    // The only value of tier 1 sits at position 2: the gaps before it read 100.
    EXPECT_TRUE(calculator->save_pending());
    // Writes at once instead of waiting for the delayed save. The list follows the order of the
    // item's materials, not that of the rows, so the first row's value lands third, and tiers
    // nobody edited are not written.
    calculator->flush();
    EXPECT_EQ(calc_file_json(tier_file), Json::parse(R"({"Weapon": {"1": [100, 100, 150]}})"));
}

TEST_F(OverlayCalculatorsTest, StoredTierMarkupsSourcesAndTheirFallback) {
    // Mixes usable values with a null, a string and keys that are not tier numbers. The widget has
    // to read past these and the save has to keep them.
    calc_write(tier_file, R"({"_source": "market", "Weapon": {"1": [null, "x", 120], "2": [100, 100, 125.5],
                               "abc": [1], "_meta": [2]}})");
    make_stores();
    make_sources();
    auto calculator = tiers_widget();
    EXPECT_EQ(calculator->source(), MarkupSource::Exchange);
    // The button is enabled once the lookups have arrived. The in-game source delivered nothing,
    // so its button stays disabled.
    ASSERT_TRUE(run_events_until([&] { return calculator->source_button(MarkupSource::Exchange)->isEnabled(); }));
    // The exchange lacks the ingot: its own 120 holds; the component's 300 applies to a TT of 0.
    EXPECT_EQ(calculator->row_costs()[0], "6.00");
    // Markups can be edited only under the Custom source.
    EXPECT_FALSE(calculator->spin_boxes()[0]->isEnabled());
    EXPECT_FALSE(calculator->source_button(MarkupSource::InGame)->isEnabled());

    calculator->source_button(MarkupSource::Custom)->click();
    EXPECT_TRUE(calculator->spin_boxes()[0]->isEnabled());
    calculator->tier_button(2)->click();
    EXPECT_EQ(calculator->spin_boxes()[0]->value(), 126);  // shown whole, computed exactly
    // 10.00 at 125.5 percent is 12.55; computing with the displayed 126 would give 12.60.
    EXPECT_EQ(calculator->row_costs()[0], "12.55");
    calculator.reset();  // the switch to Custom is saved as the widget goes
    const Json saved = calc_file_json(tier_file);
    // Custom is stored as the absence of the key.
    EXPECT_FALSE(saved.contains("_source"));
    // Showing 125.5 as 126 is not an edit, so the stored number keeps its fraction, and the odd
    // entries come back unchanged.
    EXPECT_EQ(saved["Weapon"], Json::parse(R"({"1": [null, "x", 120], "2": [100, 100, 125.5], "abc": [1],
                                               "_meta": [2]})"));
}

TEST_F(OverlayCalculatorsTest, ASaveKeepsWhatTheWikiSavedMeanwhile) {
    make_stores();
    auto calculator = tiers_widget();
    // This edit is still waiting for its delayed save when the store changes underneath it.
    calculator->spin_boxes()[0]->setValue(110);
    // The wiki's calculator saves tier 2 of the same kind while the card is open.
    tiers->set("Weapon", Json::parse(R"({"2": [100, 100, 300]})"));
    tiers->save();
    calculator.reset();  // an edit of the last half second is not lost
    // The other save replaced the whole Weapon entry with one that holds just tier 2. The widget
    // puts its edited tier 1 into what the store has now; writing back the copy it opened with
    // would lose the 300.
    EXPECT_EQ(calc_file_json(tier_file), Json::parse(R"({"Weapon": {"1": [100, 100, 110], "2": [100, 100, 300]}})"));
}

TEST_F(OverlayCalculatorsTest, ItemsWithoutTiersAndFetchesThatArriveLate) {
    make_stores();
    make_sources();
    {
        OverlayTiersWidget bare(Json{{"Name", "Plain"}, {"Type", "Weapon"}}, tiers.get(), sources.get());
        // With no tiers at all every button is disabled, unlike an item that has some.
        for (int tier = 1; tier <= 10; ++tier) EXPECT_FALSE(bare.tier_button(tier)->isEnabled());
        bool said = false;
        for (QLabel* label : bare.findChildren<QLabel*>()) said = said || label->text() == "No tier data available";
        EXPECT_TRUE(said);
    }
    // The widget went before its sources arrived: delivering them touches nothing.
    ASSERT_TRUE(sources->wait_idle(std::chrono::seconds(10)));
    // Runs the deliveries that were posted while the widget was already gone; the sources still
    // keep the exchange lookup for whoever comes next.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sources->lookups().exchange != nullptr);
}

TEST_F(OverlayCalculatorsTest, ConstructionCostsAndWhatTheirSavesWrite) {
    // "cheap" is no number, so B is computed at 100 percent; "Other" is not part of the blueprint
    // and must survive the save.
    calc_write(bp_file, R"({"B": "cheap", "Other": 140})");
    make_stores();
    auto calculator = construction_widget();
    EXPECT_EQ(calculator->row_costs(), (std::vector<QString>{"1.00", "0.50"}));
    EXPECT_EQ(calculator->totals(), (Figures{"1.50", "0.00", "1.50"}));
    calculator->spin_boxes()[0]->setValue(120);
    EXPECT_EQ(calculator->row_costs()[0], "1.20");
    // A now costs 1.00 at 120 percent, so 0.20 is added to the base of 1.50.
    EXPECT_EQ(calculator->totals(), (Figures{"1.50", "0.20", "1.70"}));
    // Saved meanwhile elsewhere: kept by this widget's save.
    bps->set("Elsewhere", Json(150));
    bps->save();
    calculator.reset();
    // Only A was edited, so B keeps its unreadable text. The 120.0 is a matter of spelling:
    // nlohmann compares 120 and 120.0 as equal.
    EXPECT_EQ(calc_file_json(bp_file), Json::parse(R"({"B": "cheap", "Other": 140, "Elsewhere": 150, "A": 120.0})"));

    auto reopened = construction_widget();
    EXPECT_EQ(reopened->spin_boxes()[0]->value(), 120);
    reopened->spin_boxes()[0]->setValue(100);
    reopened->flush();
    // 100 is what a missing entry means, so setting it removes the key instead of storing it.
    EXPECT_FALSE(calc_file_json(bp_file).contains("A"));

    auto empty = construction_widget(Json{{"Name", "Nothing"}, {"Materials", Json::array()}});
    // The message is the only label: no rows, headers or totals are built for an empty list.
    ASSERT_EQ(empty->findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(empty->findChild<QLabel*>()->text(), "No material data");
    EXPECT_TRUE(empty->spin_boxes().empty());
}

TEST_F(OverlayCalculatorsTest, TheAccountsRecordWinsAndTheTabsWaitForIt) {
    // The files say 111 where the account says 160 and 200, so the spin boxes show which record
    // was used.
    calc_write(tier_file, R"({"Weapon": {"1": [100, 100, 111]}})");
    calc_write(bp_file, R"({"A": 111})");
    testing::FakeService web;
    testing::HeldReplies held;
    web.on("GET", "/api/users/preferences", [&](const httplib::Request&, httplib::Response& response) {
        held.pass("prefs");
        response.set_content(
            R"({"wiki.tierMarkups": {"Weapon": {"1": [100, 100, 160]}}, "wiki.bpMarkups": {"A": 200}})",
            "application/json");
    });
    SharedConfig config(AppConfig{}, (dir.path() / "config.json").string());
    config.set(&AppConfig::quillane_base_url, web.base_url());
    testing::FakeTokenProvider auth;
    EventBus bus;
    QuillaneClient::Options options;
    // Replaces the transport's pauses with nothing, so the test does not sleep through them.
    options.transport.wait = [](std::chrono::milliseconds) {};
    QuillaneClient client(config, &auth, &bus, options);
    // These functions refer to the local client, so the stores that hold them must be gone before
    // the client is.
    const MarkupRecordStore::Services services{
        .signed_in = [&client] { return client.is_authenticated(); },
        .read_preferences = [&client] { return client.get_preferences(); },
        .save_preference = [&client](const std::string& key,
                                     const Json& data) { return client.save_preference(key, data); },
        .post = testing::gui_post,
    };
    tiers = std::make_unique<MarkupRecordStore>(TIER_MARKUPS_PREF_KEY, tier_file, "calc-mu", services);
    bps = std::make_unique<MarkupRecordStore>(BP_MARKUPS_PREF_KEY, bp_file, "calc-bp", services);
    // Held before either store asks, so both widgets are sure to open while their record is still
    // on its way.
    held.hold("prefs");
    tiers->load_account();
    bps->load_account();
    auto tier_calculator = tiers_widget();
    auto construction = construction_widget();
    EXPECT_TRUE(tier_calculator->loading());
    EXPECT_TRUE(construction->loading());
    // No spin box exists while loading, so nothing can be edited that the arriving record would
    // replace.
    EXPECT_TRUE(tier_calculator->spin_boxes().empty());
    // At least one, because both stores read the same preferences and either request may come
    // first; release_all() then lets through whatever waits.
    ASSERT_TRUE(run_events_until([&] { return held.arrived("prefs") >= 1; }));
    held.release_all();
    ASSERT_TRUE(run_events_until([&] { return !tier_calculator->loading() && !construction->loading(); }));
    EXPECT_EQ(tier_calculator->spin_boxes()[0]->value(), 160);
    EXPECT_EQ(construction->spin_boxes()[0]->value(), 200);
    // The widgets go first, since they hold plain pointers to the stores and may still save as
    // they are destroyed.
    tier_calculator.reset();
    construction.reset();
    ASSERT_TRUE(tiers->wait_idle(std::chrono::seconds(10)));
    ASSERT_TRUE(bps->wait_idle(std::chrono::seconds(10)));
    // The fixture's members outlive the locals of this body. Left to the fixture, the stores would
    // still hold functions that refer to a destroyed client; reset here, they are null when the
    // fixture's destructor runs.
    tiers.reset();
    bps.reset();
}

}  // namespace quillane::card
