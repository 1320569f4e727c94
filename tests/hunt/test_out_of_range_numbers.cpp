// Numbers from stored rows, service replies and the configuration that no 64-bit whole number can
// hold: each reader of the hunt engine says what such a number means there, instead of converting
// it into a wrapped or undefined value.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/config.h"
#include "core/store/database.h"
#include "fake_game_data.h"
#include "hunt/combat_action_log.h"
#include "hunt/encounter_manager.h"
#include "hunt/enhancer_inference_engine.h"
#include "hunt/enhancer_state.h"
#include "hunt/entity_resolver.h"
#include "hunt/hunt_tables.h"
#include "hunt/markup_resolver.h"
#include "hunt/reload_correlator.h"
#include "hunt/session_loadout_manager.h"
#include "hunt/tool_inference_engine.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t BEYOND_SIGNED = std::numeric_limits<std::uint64_t>::max();  // wraps to -1 when cast
const Json TOO_LARGE = 1e300;                                                       // no whole number can hold it
const Json JUST_ABOVE = 9.3e18;                                                     // just past the signed range

// Enhancer counts of a loadout and of a stored state: one out of range counts as none.
TEST(OutOfRangeNumbers, EnhancerCountsCountAsNone) {
    for (const Json& count : {TOO_LARGE, JUST_ABOVE, Json(BEYOND_SIGNED), Json(-1e300)}) {
        SCOPED_TRACE(count.dump());
        const Json loadout{{"Gear", {{"Weapon", {{"Name", "Opalo"}, {"Enhancers", {{"Damage", count}}}}}}}};
        EXPECT_TRUE(EnhancerState::from_loadout(loadout).slots().empty());
        const auto slot = EnhancerSlot::from_dict(Json{{"num_slots", count}, {"stacks", {count, 7}}});
        EXPECT_EQ(slot.num_slots, 0);
        EXPECT_EQ(slot.stacks, (std::vector<std::int64_t>{0, 7}));
    }
    EXPECT_EQ(EnhancerSlot::from_dict(Json{{"num_slots", 2.9}}).num_slots, 2);  // in range: cut, as before
}

// A stored enhancer delta replayed at a restore: a count out of range reads as 0.
TEST(OutOfRangeNumbers, StoredEnhancerDeltasReadOutOfRangeCountsAsZero) {
    for (const Json& count : {TOO_LARGE, Json(BEYOND_SIGNED)}) {
        SCOPED_TRACE(count.dump());
        testing::TempDir dir;
        Database db(dir.file("store.db"));
        HuntTables tables(db);
        tables.insert_hunt_session("s1", "2026-05-01T12:00:00");
        LoadoutEventDetails details;
        details.enhancer_delta = Json{{"category", "weapon"}, {"slot", "Damage"}, {"new_total", count}}.dump();
        tables.insert_loadout_event("s1", "2026-05-01T12:01:00", "enhancer_break", details);
        SharedConfig config;
        ToolInferenceEngine inference;
        SessionLoadoutManager manager(config, db, nullptr, inference, "");
        manager.on_active_loadout_changed(
            Json{{"Gear", {{"Weapon", {{"Name", "Opalo"}, {"Enhancers", {{"Damage", 3}}}}}}}}, std::nullopt,
            std::nullopt);
        HuntSession session;
        session.id = "s1";
        manager.restore_session(session);
        EXPECT_EQ(manager.enhancer_state().get_slot("weapon", "Damage").total_count(), 0);
    }
}

// The data service's ids: a record whose Id no entity can have is left out, as one without an Id.
TEST(OutOfRangeNumbers, EntityRecordsWithIdsOutOfRangeAreLeftOut) {
    testing::FakeGameData data;
    data.lists["get_mobs"] =
        Json::array({Json{{"Id", TOO_LARGE}, {"Name", "Far Atrox"}},
                     Json{{"Id", BEYOND_SIGNED}, {"Name", "Wrapped Atrox"}}, Json{{"Id", 7.0}, {"Name", "Atrox"}}});
    EntityResolver resolver(&data);
    resolver.load();
    EXPECT_FALSE(resolver.resolve_mob("Far Atrox"));
    EXPECT_FALSE(resolver.resolve_mob("Wrapped Atrox"));
    EXPECT_FALSE(resolver.get_mob_name(-1));
    EXPECT_EQ(resolver.resolve_mob("Atrox"), 7);
}

class EmptyMarkupStore : public MarkupStore {
public:
    std::optional<Json> get_custom_markup(const std::string&) override { return std::nullopt; }
    void set_custom_markup(const std::string&, double, const std::string&, const std::string&) override {}
    void remove_custom_markup(const std::string&) override {}
    std::vector<Json> get_all_custom_markups() override { return {}; }
    Json get_session_markups(const std::string&) override { return Json::object(); }
};

class IdMarket : public MarketDataSource {
public:
    bool is_authenticated() override { return true; }
    std::optional<Json> get_exchange_items() override { return exchange; }
    std::optional<Json> get_inventory_markups() override { return inventory; }
    std::optional<Json> get_ingame_prices() override { return std::nullopt; }
    std::optional<Json> exchange;
    std::optional<Json> inventory;
};

// The exchange's and the inventory's item ids: an exchange item with an id out of range is kept by
// name without one, and an inventory markup for such an id names no item (they never meet).
TEST(OutOfRangeNumbers, MarkupIdsOutOfRangeMatchNothing) {
    for (const Json& id : {TOO_LARGE, Json(BEYOND_SIGNED)}) {
        SCOPED_TRACE(id.dump());
        EmptyMarkupStore store;
        IdMarket market;
        market.exchange = Json::array({Json{{"i", id}, {"n", "Far Item"}, {"t", "Material"}, {"w", 120.0}}});
        market.inventory = Json::array({Json{{"item_id", id}, {"markup", 150.0}}});
        MarkupResolver resolver(store, &market);
        ASSERT_TRUE(resolver.refresh_inventory_markups());
        const auto far = resolver.resolve("Far Item");
        EXPECT_EQ(far.source, "exchange");
        EXPECT_DOUBLE_EQ(far.markup_value, 120.0);
    }
}

// A configured timeout of the encounter manager beyond what the clock can tell never runs out
// (the other two are a year, so that only the row's own timeout could close the fight).
TEST(OutOfRangeNumbers, EncounterTimeoutsBeyondTheClockNeverRunOut) {
    struct Case {
        const char* name;
        std::int64_t AppConfig::*key;
        bool looted;
    };
    const Case cases[] = {{"idle", &AppConfig::encounter_close_timeout_ms, false},
                          {"looted", &AppConfig::loot_close_timeout_ms, true},
                          {"overlong", &AppConfig::max_encounter_duration_ms, false}};
    constexpr std::int64_t YEAR_MS = 365LL * 24 * 3600 * 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedConfig config;
        for (auto key : {&AppConfig::encounter_close_timeout_ms, &AppConfig::loot_close_timeout_ms,
                         &AppConfig::max_encounter_duration_ms})
            config.set(key, YEAR_MS);
        config.set(c.key, std::numeric_limits<std::int64_t>::max());
        HuntSession session;
        HuntTime now = *parse_iso("2026-05-01T12:00:00");
        EncounterManager manager(config, session, [&] { return now; });
        manager.on_damage_dealt(10.0);
        if (c.looted) manager.on_loot_group(1.0);
        now += 48h;
        EXPECT_TRUE(manager.check_timeout().empty());
    }
}

// A reload window beyond what the clock can tell takes every shot before the drop.
TEST(OutOfRangeNumbers, AReloadWindowBeyondTheClockTakesEveryShotBeforeTheDrop) {
    SharedConfig config;
    config.set(&AppConfig::reload_correlation_window_ms, std::numeric_limits<std::int64_t>::max());
    CombatActionLog log;
    const HuntTime drop = *parse_iso("2026-05-01T12:00:00");
    CombatAction shot;
    shot.id = "a1";
    shot.timestamp = drop - 1h;
    shot.event_type = "damage_dealt";
    log.append(shot);
    ReloadCorrelator correlator(config, log, nullptr);
    EXPECT_EQ(correlator.on_reload_drop(std::string("Opalo"), drop), 1);
}

// The saved form of enhancer inference: a counter out of range reads as 0, as a missing one.
TEST(OutOfRangeNumbers, StoredInferenceCountersReadAsZero) {
    EnhancerInferenceEngine engine;
    engine.register_tool("Opalo", 10.0, 20.0, "damage");
    Json saved = engine.to_dict();
    saved["tools"]["Opalo"]["over_count"] = TOO_LARGE;
    saved["tools"]["Opalo"]["in_range_count"] = BEYOND_SIGNED;
    const auto back = EnhancerInferenceEngine::from_dict(saved).to_dict();
    EXPECT_EQ(back["tools"]["Opalo"]["over_count"], 0);
    EXPECT_EQ(back["tools"]["Opalo"]["in_range_count"], 0);
}

}  // namespace
}  // namespace quillane
