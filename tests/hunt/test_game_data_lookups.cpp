/*
 * Tests the hunt lookups that lean on a game data service: names to ids, loot classification,
 * markup prices and tool categories. Fakes take the place of the service, the markup store and the
 * market, so the tests can show what a lookup still answers with partial data or none. The
 * resolver, the loot filter and the loadout manager fetch on background threads; GatedSource holds
 * those fetches at a known point, and wait_until_ready or wait_until_idle marks when results may
 * be read. Markups go through a chain of sources that the refresh calls fill.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/config.h"
#include "core/store/database.h"
#include "fake_game_data.h"
#include "hunt/entity_resolver.h"
#include "hunt/loot_filter.h"
#include "hunt/markup_resolver.h"
#include "hunt/session_loadout_manager.h"
#include "hunt/tool_categorizer.h"
#include "hunt/tool_inference_engine.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::FakeGameData;
using namespace std::chrono_literals;

class GameDataTest : public ::testing::Test {
protected:
    GameDataTest() {
        // Two mobs differ only in case and the residue is both an item and a material, so the
        // tests can tell which record a lookup prefers.
        data.lists["get_mobs"] = FakeGameData::named({{1, "Atrox"}, {2, "Unknown"}, {3, "ATROX"}});
        data.lists["get_items"] = FakeGameData::named({{10, "Animal Oil Residue"}, {11, "Shrapnel"}});
        data.lists["get_materials"] = FakeGameData::named({{20, "animal oil residue"}, {21, "Lysterium Stone"}});
        data.lists["get_weapons"] = FakeGameData::named({{30, "Opalo"}});
    }
    FakeGameData data;
};

TEST_F(GameDataTest, ResolverAnswersNothingBeforeLoadingThenIgnoresCase) {
    EntityResolver resolver(&data);
    EXPECT_FALSE(resolver.is_ready());
    EXPECT_FALSE(resolver.resolve_mob("Atrox"));
    resolver.load();
    EXPECT_TRUE(resolver.is_ready());
    EXPECT_EQ(resolver.resolve_mob("atrox"), 3);  // the later record wins
    EXPECT_FALSE(resolver.resolve_mob("Unknown"));
    EXPECT_EQ(resolver.resolve_item("ANIMAL OIL RESIDUE"), 10);  // item before material
    EXPECT_EQ(resolver.get_item_name(10), "Animal Oil Residue");
    EXPECT_FALSE(resolver.get_item_name(20));
    EXPECT_EQ(resolver.resolve_item("lysterium stone"), 21);
    EXPECT_EQ(resolver.resolve_weapon("opalo"), 30);
    EXPECT_EQ(resolver.get_mob_name(1), "Atrox");
    EXPECT_FALSE(resolver.resolve_item(""));
}

TEST_F(GameDataTest, ResolverFailuresLeaveWhatLoaded) {
    // Lost items cost just the items: materials and weapons are still fetched.
    data.failing = {"get_items"};
    EntityResolver partial(&data);
    partial.load();
    EXPECT_EQ(partial.resolve_mob("Atrox"), 3);
    EXPECT_EQ(partial.resolve_item("Lysterium Stone"), 21);
    EXPECT_EQ(partial.resolve_weapon("Opalo"), 30);

    // The mob list is different: when it fails, items and weapons stay empty too. The resolver
    // still reports ready, so a waiter is let go.
    data.failing = {"get_mobs"};
    EntityResolver none(&data);
    none.load();
    EXPECT_TRUE(none.is_ready());
    EXPECT_FALSE(none.resolve_mob("Atrox") || none.resolve_item("Shrapnel") || none.resolve_weapon("Opalo"));

    EntityResolver offline(nullptr);
    EXPECT_TRUE(offline.is_ready());
    EXPECT_FALSE(offline.resolve_item("Shrapnel"));
}

TEST_F(GameDataTest, ResolverWarmsUpOnItsOwnThread) {
    EntityResolver resolver(&data);
    resolver.warmup();
    ASSERT_TRUE(resolver.wait_until_ready(10s));
    EXPECT_EQ(resolver.resolve_weapon("Opalo"), 30);
}

// Holds every call until released, and counts the calls that come after the owner of a warm-up
// has gone.
class GatedSource : public GameDataSource {
public:
    // Keeps a reference, so the fake must outlive this gate and the threads that call through it.
    explicit GatedSource(FakeGameData& data) : data_(data) {}

    std::optional<Json> get_list(std::string_view getter) override {
        hold();
        return data_.get_list(getter);
    }
    Json get_mob_loots(const std::string& mob_name) override {
        hold();
        return data_.get_mob_loots(mob_name);
    }

    void wait_for_first_call() { wait_for_calls(1); }
    void wait_for_calls(int count) {
        // Counts calls that have arrived, not ones that have finished. While the gate is shut, a
        // count of two means two fetches in flight at once.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return calls_ >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void owner_gone() {
        std::lock_guard lock(mutex_);
        owner_gone_ = true;
    }
    int calls_after_owner_gone() {
        std::lock_guard lock(mutex_);
        return calls_after_owner_gone_;
    }

private:
    // The call is counted and announced before it blocks, or wait_for_calls would never wake. Once
    // opened, the gate stays open and later calls pass straight through. The lock ends with this
    // method, so the fake itself is called outside it.
    void hold() {
        std::unique_lock lock(mutex_);
        if (owner_gone_) ++calls_after_owner_gone_;
        ++calls_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }

    FakeGameData& data_;
    std::mutex mutex_;  // guards the fields below
    std::condition_variable changed_;
    bool released_ = false;
    bool owner_gone_ = false;
    int calls_ = 0;
    int calls_after_owner_gone_ = 0;
};

// A warm-up whose owner goes while a list is being fetched: the owner waits for that fetch, and
// nothing runs on (or is fetched for) the owner after it has gone.
TEST_F(GameDataTest, WarmUpsEndBeforeTheirOwnerGoes) {
    SharedConfig config;
    testing::TempDir dir;
    Database db(dir.file("store.db"));
    ToolInferenceEngine inference;
    struct Case {
        const char* name;
        // shared_ptr<void> lets owners of unrelated types share one table. It still runs the right
        // destructor, as the deleter was fixed when the typed pointer was made.
        std::function<std::shared_ptr<void>(GameDataSource*)> start;
    };
    const std::vector<Case> cases{
        {"entity resolver",
         [](GameDataSource* source) {
             auto resolver = std::make_shared<EntityResolver>(source);
             resolver->warmup();
             return std::shared_ptr<void>(resolver);
         }},
        {"loot filter",
         [&config](GameDataSource* source) {
             auto filter = std::make_shared<LootFilter>(config, source);
             filter->warmup();
             return std::shared_ptr<void>(filter);
         }},
        {"loot filter's loot tables",
         [&config](GameDataSource* source) {
             auto filter = std::make_shared<LootFilter>(config, source);
             // No warmup here: classifying with a mob is what asks for its table. Three mobs give
             // the filter several tables to fetch when it is told to go.
             for (const char* mob : {"Atrox", "Daikiba", "Snablesnot"})
                 filter->classify("Animal Oil Residue", std::string(mob));
             return std::shared_ptr<void>(filter);
         }},
        {"loadout manager",
         [&](GameDataSource* source) {
             auto manager =
                 std::make_shared<SessionLoadoutManager>(config, db, source, inference, dir.file("loadouts.json"));
             manager->warmup();
             return std::shared_ptr<void>(manager);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the owner, so it is still there when the owner's threads make their last
        // call.
        GatedSource source(data);
        std::shared_ptr<void> owner = c.start(&source);
        source.wait_for_first_call();
        // The reset blocks until the held fetch returns, and the release that frees it comes from
        // this thread; done in line, the reset would wait for good. Release may also win the race,
        // as calls count as late only once the reset has returned.
        std::thread going([&] {
            owner.reset();
            source.owner_gone();
        });
        source.release();
        going.join();
        EXPECT_EQ(source.calls_after_owner_gone(), 0);
    }
}

class LootFilterTest : public GameDataTest {
protected:
    LootFilterTest() {
        // The ingot is a refining product that Atrox also drops and Daikiba does not, which is the
        // case the filter has to tell apart. The blacklist key is lower case while the tests ask
        // for Daikiba, so matching it must ignore case.
        data.lists["get_refining_recipes"] = Json::array({Json{{"Product", {{"Name", "Lysterium Ingot"}}}}});
        data.loots["Atrox"] = Json::array(
            {Json{{"Item", {{"Name", "Animal Oil Residue"}}}}, Json{{"Item", {{"Name", "Lysterium Ingot"}}}}});
        data.loots["Daikiba"] = Json::array({Json{{"Item", {{"Name", "Animal Hide"}}}}});
        config.set(&AppConfig::loot_blacklist_per_mob, TextListMap{{"daikiba", {"Animal Hide"}}});
    }
    SharedConfig config;
};

TEST_F(LootFilterTest, ClassificationTable) {
    struct Case {
        const char* item;
        std::optional<std::string> mob;
        bool blacklisted, refining, in_table, counts;
    };
    // An item counts when it is neither blacklisted nor a refining output. A refining product is
    // cleared of that label when the mob's own table lists it, as with Atrox. Without a table to
    // consult, for no mob or for Unknown, the item passes as in the table.
    const Case cases[] = {
        {"UNIVERSAL AMMO", std::nullopt, true, false, true, false},
        {"Animal Hide", std::string("Daikiba"), true, false, true, false},
        {"Animal Hide", std::string("Atrox"), false, false, false, true},  // not listed, still counts
        {"Lysterium Ingot", std::string("Atrox"), false, false, true, true},
        {"Lysterium Ingot", std::string("Daikiba"), false, true, false, false},
        {"Lysterium Ingot", std::string("Unknown"), false, true, true, false},
        {"Lysterium Ingot", std::nullopt, false, true, true, false},
        {"Animal Oil Residue", std::nullopt, false, false, true, true},
    };
    LootFilter filter(config, &data);
    // These answers are thrown away: the calls just request the tables, and the cases below need
    // them in place.
    for (const char* mob : {"Atrox", "Daikiba", "Unknown"}) filter.classify("Animal Oil Residue", std::string(mob));
    ASSERT_TRUE(filter.wait_until_idle(10s));
    for (const auto& c : cases) {
        const auto r = filter.classify(c.item, c.mob);
        const auto label = std::string(c.item) + " / " + c.mob.value_or("(none)");
        EXPECT_EQ(r.is_blacklisted, c.blacklisted) << label;
        EXPECT_EQ(r.is_refining_output, c.refining) << label;
        EXPECT_EQ(r.is_in_loot_table, c.in_table) << label;
        EXPECT_EQ(r.should_count, c.counts) << label;
    }
    EXPECT_EQ(data.calls("get_refining_recipes"), 1);
    EXPECT_EQ(data.loot_calls("Atrox"), 1);  // cached
    EXPECT_EQ(data.loot_calls("Unknown"), 0);
    // The cache key ignores case, so ATROX drops the Atrox table and the next item fetches it
    // again.
    filter.invalidate_mob_cache(std::string("ATROX"));
    filter.classify("Animal Oil Residue", std::string("Atrox"));
    ASSERT_TRUE(filter.wait_until_idle(10s));
    EXPECT_EQ(data.loot_calls("Atrox"), 2);
}

TEST_F(LootFilterTest, UnreachableServiceLeavesOnlyTheBlacklists) {
    data.failing = {"get_refining_recipes", "get_mob_loots"};
    // A clock the test moves by hand, so the retry waits pass without sleeping.
    std::atomic<std::int64_t> seconds{0};  // read on the filter's thread
    LootFilter filter(config, &data,
                      [&] { return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds)); });
    // The first round makes both requests fail. The second falls inside the retry wait, so neither
    // count goes past 1.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(filter.classify("Lysterium Ingot", std::string("Atrox")).should_count);
        ASSERT_TRUE(filter.wait_until_idle(10s));
        EXPECT_TRUE(filter.classify("Lysterium Ingot", std::string("Atrox")).is_in_loot_table);
        ASSERT_TRUE(filter.wait_until_idle(10s));
    }
    EXPECT_FALSE(filter.classify("Universal Ammo", std::string("Atrox")).should_count);
    EXPECT_EQ(data.loot_calls("Atrox"), 1);  // a failed mob is not asked again on every loot line
    EXPECT_EQ(data.calls("get_refining_recipes"), 1);

    // Asked again after the retry wait, which doubles while the service stays down; the table
    // is used once the service answers.
    struct Step {
        std::int64_t at_seconds;
        int calls;
    };
    // Failures at 0, 30, 90 and 210 seconds are followed by waits of 30, 60, 120 and 240. The
    // steps at 29 and 89 are one second early and add no call; the next try is due at 210 + 240 =
    // 450.
    const Step steps[] = {{29, 1}, {30, 2}, {89, 2}, {90, 3}, {210, 4}};
    for (const auto& step : steps) {
        seconds = step.at_seconds;
        filter.classify("Lysterium Ingot", std::string("Atrox"));
        ASSERT_TRUE(filter.wait_until_idle(10s));
        EXPECT_EQ(data.loot_calls("Atrox"), step.calls) << step.at_seconds << " s";
    }
    data.failing.clear();
    seconds = 450;
    filter.classify("Lysterium Ingot", std::string("Atrox"));
    ASSERT_TRUE(filter.wait_until_idle(10s));
    EXPECT_TRUE(filter.classify("Animal Hide", std::string("Atrox")).should_count);
    // False proves the fetched table is in use, since without one the answer would be true.
    EXPECT_FALSE(filter.classify("Animal Hide", std::string("Atrox")).is_in_loot_table);
    EXPECT_EQ(data.loot_calls("Atrox"), 5);
    // A new session's cache asks at once.
    data.failing = {"get_mob_loots"};
    filter.classify("Animal Oil Residue", std::string("Daikiba"));
    ASSERT_TRUE(filter.wait_until_idle(10s));
    // Emptying the cache drops the retry wait as well. The clock still stands at 450, so the
    // second call can't come from time passing.
    filter.invalidate_mob_cache();
    filter.classify("Animal Oil Residue", std::string("Daikiba"));
    ASSERT_TRUE(filter.wait_until_idle(10s));
    EXPECT_EQ(data.loot_calls("Daikiba"), 2);
    LootFilter offline(config, nullptr);
    EXPECT_TRUE(offline.classify("Lysterium Ingot", std::nullopt).should_count);
    EXPECT_TRUE(offline.wait_until_idle(0ms));
}

// Items that come while the lists are still being fetched are classified at once, as when the
// service cannot answer; the items after the lists have arrived use them.
TEST_F(LootFilterTest, ClassifiesAtOnceWhileTheListsAreFetchedAndUsesThemWhenTheyArrive) {
    GatedSource held(data);
    LootFilter filter(config, &held);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LootClassification> early;
    // Classified on a thread of its own, so a call that blocked would show up as a failed wait
    // below and not as a hung test.
    std::thread chat([&] {
        std::vector<LootClassification> results;
        for (int i = 0; i < 3; ++i) results.push_back(filter.classify("Lysterium Ingot", std::string("Daikiba")));
        // The results are handed over in one move under the lock, so a non-empty early holds all
        // three.
        std::lock_guard lock(mutex);
        early = std::move(results);
        changed.notify_all();
    });
    {
        // A failure bound only: classifying waits for nothing.
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return !early.empty(); }));
    }
    held.wait_for_calls(2);  // the refining products and the mob's table are being fetched
    held.release();
    chat.join();
    for (const auto& r : early) EXPECT_TRUE(r.should_count && r.is_in_loot_table && !r.is_refining_output);

    ASSERT_TRUE(filter.wait_until_idle(10s));
    EXPECT_EQ(data.loot_calls("Daikiba"), 1);  // asked once, however many items came meanwhile
    const auto later = filter.classify("Lysterium Ingot", std::string("Daikiba"));
    // Same item and mob as the early calls, but the ingot is now known as a refining product that
    // Daikiba's table does not list, so it stops counting.
    EXPECT_TRUE(later.is_refining_output && !later.is_in_loot_table && !later.should_count);
    EXPECT_FALSE(filter.classify("Animal Oil Residue", std::string("Daikiba")).is_in_loot_table);

    // A table asked for before the cache was emptied is not kept: the next item asks afresh.
    GatedSource second_source(data);
    LootFilter second(config, &second_source);
    second.classify("Animal Oil Residue", std::string("Daikiba"));
    second_source.wait_for_calls(2);
    // The fetch is in flight at this point, so its result arrives for a cache that has since been
    // emptied.
    second.invalidate_mob_cache();
    second_source.release();
    ASSERT_TRUE(second.wait_until_idle(10s));
    // True shows that the stale table was discarded. This call also starts the fresh fetch that
    // makes the next answer false.
    EXPECT_TRUE(second.classify("Animal Oil Residue", std::string("Daikiba")).is_in_loot_table);
    ASSERT_TRUE(second.wait_until_idle(10s));
    EXPECT_FALSE(second.classify("Animal Oil Residue", std::string("Daikiba")).is_in_loot_table);
    EXPECT_EQ(data.loot_calls("Daikiba"), 3);
}

class FakeMarkupStore : public MarkupStore {
public:
    std::optional<Json> get_custom_markup(const std::string& name) override {
        auto it = custom.find(name);
        if (it == custom.end()) return std::nullopt;
        return it->second;
    }
    void set_custom_markup(const std::string& name, double value, const std::string& type,
                           const std::string& updated_at) override {
        custom[name] =
            Json{{"item_name", name}, {"markup_value", value}, {"markup_type", type}, {"updated_at", updated_at}};
    }
    void remove_custom_markup(const std::string& name) override { custom.erase(name); }
    std::vector<Json> get_all_custom_markups() override {
        std::vector<Json> rows;
        for (const auto& [name, row] : custom) rows.push_back(row);
        return rows;
    }
    Json get_session_markups(const std::string& session_id) override {
        // Plays a store that fails while reading a session; the resolver has to carry on down the
        // chain.
        if (session_id == "broken") throw std::runtime_error("locked");
        return session;
    }
    std::map<std::string, Json> custom;
    Json session = Json::object();
};

class FakeMarket : public MarketDataSource {
public:
    bool is_authenticated() override { return signed_in; }
    std::optional<Json> get_exchange_items() override { return exchange; }
    std::optional<Json> get_inventory_markups() override { return inventory; }
    std::optional<Json> get_ingame_prices() override { return ingame; }
    bool signed_in = true;
    // Just Shrapnel has w, the figure the resolver uses. Opalo (L) has only m, the median that
    // never answers on its own. The rest carry a type and no price, for the type lookups.
    std::optional<Json> exchange = Json::array({Json{{"i", 1}, {"n", "Shrapnel"}, {"t", "Material"}, {"w", 101.5}},
                                                Json{{"i", 2}, {"n", "Opalo (L)"}, {"t", "Weapon"}, {"m", 130.0}},
                                                Json{{"i", 3}, {"n", "Ghost Helmet (L)"}, {"t", "Armor"}},
                                                Json{{"i", 4}, {"n", "Amp Thing"}, {"t", "WeaponAmplifier"}},
                                                Json{{"i", 5}, {"n", "Refiner Thing"}, {"t", "Refiner"}}});
    // Inventory rows know items by id, so they need the exchange list to get a name; 99 matches no
    // row there.
    std::optional<Json> inventory =
        Json::array({Json{{"item_id", 1}, {"markup", 104.0}}, Json{{"item_id", 99}, {"markup", 1.0}}});
    // A zero for one day is passed over for a longer period, so Animal Hide ends at 115. Zero
    // Thing and Nothing differ in the 3650-day field: with it present, even at 0, the resolver
    // answers from this source.
    std::optional<Json> ingame =
        Json::array({Json{{"item_name", "Animal Hide"}, {"markup_1d", 0}, {"markup_7d", 115.0}},
                     Json{{"item_name", "Zero Thing"}, {"markup_1d", 0}, {"markup_3650d", 0}},
                     Json{{"item_name", "Nothing"}, {"markup_1d", 0}}});
};

class MarkupResolverTest : public ::testing::Test {
protected:
    FakeMarkupStore store;
    FakeMarket market;
    // Armor is priced by absolute markup in this fixture.
    MarkupResolver resolver{
        store, &market, [] {
            return std::optional<PercentMarkupCheck>([](const std::string& type, const std::string&,
                                                        const std::optional<std::string>&) { return type != "Armor"; });
        }};
};

TEST_F(MarkupResolverTest, DefaultsBeforeAnyRefresh) {
    const auto r = resolver.resolve("Animal Hide");
    EXPECT_EQ(r.source, "default");
    EXPECT_DOUBLE_EQ(r.markup_value, 100.0);
    EXPECT_EQ(resolver.compute_mu_value("Animal Hide", 10.0), (std::pair<double, std::string>{10.0, "default"}));
    // Percentages scale, 10 * 120 / 100 = 12; absolute markups add, 10 + 5 = 15. The default of
    // 100 percent therefore leaves a value as it was.
    EXPECT_DOUBLE_EQ((MarkupResult{120.0, "percentage", "x"}.compute(10.0)), 12.0);
    EXPECT_DOUBLE_EQ((MarkupResult{5.0, "absolute", "x"}.compute(10.0)), 15.0);
}

TEST_F(MarkupResolverTest, ChainOrderAndCaseRules) {
    // Session keys are in lower case, so Shrapnel finds its entry although it is spelled with a
    // capital.
    store.session = Json{{"shrapnel", {{"value", 150}}}, {"animal hide", {{"type", "percentage"}}}};
    store.set_custom_markup("Shrapnel", 120.0, "percentage", "t");
    EXPECT_EQ(resolver.resolve("Shrapnel", std::string("s1")).source, "session");
    EXPECT_DOUBLE_EQ(resolver.resolve("Shrapnel", std::string("s1")).markup_value, 150.0);
    EXPECT_EQ(resolver.resolve("Shrapnel", std::string("broken")).source, "custom");
    EXPECT_EQ(resolver.resolve("shrapnel").source, "default");  // custom markups match the exact name
    EXPECT_EQ(resolver.resolve("Animal Hide", std::string("s1")).source, "default");  // no value: ignored

    ASSERT_TRUE(resolver.refresh_exchange_cache());
    // The custom row is spelled Shrapnel, so this other casing slips past it and reaches the
    // exchange.
    EXPECT_EQ(resolver.resolve("SHRAPNEL").source, "exchange");
    EXPECT_DOUBLE_EQ(resolver.resolve("shrapnel").markup_value, 101.5);
    EXPECT_EQ(resolver.resolve("Opalo (L)").source, "default");  // a median alone never answers
    ASSERT_TRUE(resolver.refresh_ingame_cache());
    EXPECT_DOUBLE_EQ(resolver.resolve("animal hide").markup_value, 115.0);
    EXPECT_EQ(resolver.resolve("Zero Thing").source, "ingame");
    EXPECT_EQ(resolver.resolve("Nothing").source, "default");
    ASSERT_TRUE(resolver.refresh_inventory_markups());
    EXPECT_EQ(resolver.resolve("shrapnel").source, "inventory");
    EXPECT_DOUBLE_EQ(resolver.resolve("shrapnel").markup_value, 104.0);
}

TEST_F(MarkupResolverTest, AbsoluteItemsDefaultToNoMarkupAndCustomValuesAreClamped) {
    ASSERT_TRUE(resolver.refresh_exchange_cache());
    const auto helmet = resolver.resolve("Ghost Helmet (L)");
    EXPECT_EQ(helmet.markup_type, "absolute");
    EXPECT_DOUBLE_EQ(helmet.markup_value, 0.0);
    // 0 is added to the value, so it stays 7. Read as a percentage, the same 0 would wipe it out.
    EXPECT_DOUBLE_EQ(resolver.compute_mu_value("Ghost Helmet (L)", 7.0).first, 7.0);

    // The lowest values are 100 for a percentage, the default type, and 0 for an absolute markup.
    resolver.set_custom_markup("A", 90.0);
    resolver.set_custom_markup("B", -3.0, "absolute");
    EXPECT_DOUBLE_EQ(store.custom["A"]["markup_value"].get<double>(), 100.0);
    EXPECT_DOUBLE_EQ(store.custom["B"]["markup_value"].get<double>(), 0.0);
    EXPECT_NE(store.custom["A"]["updated_at"].get<std::string>().find("+00:00"), std::string::npos);
    resolver.remove_custom_markup("A");
    EXPECT_EQ(resolver.get_all_custom_markups().size(), 1u);
}

TEST_F(MarkupResolverTest, FailedRefreshesKeepWhatWasThere) {
    ASSERT_TRUE(resolver.refresh_inventory_markups());  // loads the exchange first
    market.signed_in = false;
    EXPECT_FALSE(resolver.refresh_inventory_markups());
    EXPECT_EQ(resolver.resolve("Shrapnel").source, "inventory");
    // An empty list counts as a failed refresh, so it can't wipe the known items.
    market.exchange = Json::array();
    EXPECT_FALSE(resolver.refresh_exchange_cache());
    EXPECT_EQ(resolver.exchange_item_type("shrapnel"), "Material");
    MarkupResolver offline(store, nullptr);
    EXPECT_FALSE(offline.refresh_exchange_cache() || offline.refresh_ingame_cache() ||
                 offline.refresh_inventory_markups());
}

TEST_F(MarkupResolverTest, CategorizerUsesTheIndexFirstAndTheExchangeAsFallback) {
    FakeGameData game;
    // Names repeat across lists to pin the order of precedence: weapons beat implants, and finders
    // beat the misc tools, which leaves Shared Name 2 with no category. The failing armor list
    // must not keep the others from loading.
    game.lists["get_weapons"] = FakeGameData::named({{1, " Opalo "}, {2, "Shared Name"}}, "Weapon");
    game.lists["get_implants"] = FakeGameData::named({{3, "Shared Name"}}, "Implant");
    game.lists["get_finders"] = FakeGameData::named({{4, "Shared Name 2"}});
    game.lists["get_misc_tools"] = FakeGameData::named({{5, "Shared Name 2"}});
    game.failing = {"get_armors"};
    ASSERT_TRUE(resolver.refresh_exchange_cache());
    ToolCategorizer categorizer(&game, &resolver);
    testing::LogCapture logs;

    EXPECT_EQ(categorizer.category_for(std::string("opalo")), "offense");
    EXPECT_EQ(categorizer.category_for(std::string("Shared Name")), "offense");
    EXPECT_FALSE(categorizer.category_for(std::string("Shared Name 2")));  // mining first
    EXPECT_EQ(categorizer.category_for(std::string("Amp Thing")), "offense");
    EXPECT_FALSE(categorizer.category_for(std::string("Refiner Thing")));
    EXPECT_EQ(categorizer.category_for(std::string("Mystery")), "utility");
    EXPECT_EQ(categorizer.category_for(std::string("Mystery")), "utility");
    // Asked twice, warned once. Adding both spellings leaves the casing of the message open.
    EXPECT_EQ(logs.count("Unknown tool category for 'mystery'") + logs.count("Unknown tool category for 'Mystery'"),
              1u);
    EXPECT_FALSE(categorizer.category_for(std::nullopt));
    EXPECT_EQ(categorizer.item_type_for(std::string("Opalo")), "Weapon");
    EXPECT_FALSE(categorizer.item_type_for(std::string("Amp Thing")));  // exchange only
    EXPECT_EQ(game.calls("get_weapons"), 1);

    // Loadout names are trimmed and compared without case. The Consumables array must be stepped
    // over, as it has no Name.
    const Json loadout{{"Gear", {{"Weapon", {{"Name", "  OPALO "}}}, {"Consumables", Json::array()}}}};
    EXPECT_TRUE(ToolCategorizer::is_in_loadout(std::string("Opalo"), &loadout));
    EXPECT_FALSE(ToolCategorizer::is_in_loadout(std::string("Vivo"), &loadout));
    EXPECT_FALSE(ToolCategorizer::is_in_loadout(std::string("Opalo"), nullptr));
}

}  // namespace
}  // namespace quillane
