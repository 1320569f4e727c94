#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "hunt/combat_action_log.h"
#include "hunt/enhancer_inference_engine.h"
#include "tracker_fixture.h"

namespace quillane {
namespace {

using testing::TrackerFixture;

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

std::size_t index_of(const std::vector<std::string>& list, const std::string& text) {
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), text) - list.begin());
}

class HuntTrackerTest : public TrackerFixture {};

// One recorded hunt: a looted kill that was a global, a fight lost to the mob with an enhancer
// break, and a heal between fights that joins the next one.
TEST_F(HuntTrackerTest, ScriptedHuntGivesCostsFlagsOpenEncountersAndTrackingLog) {
    go_live();
    testing::play_script(testing::load_script(testing::hunt_data_path("hunt_script.json")), bus, clock,
                         [this] { tracker().check_timeouts(); });

    auto session = tracker().session();
    ASSERT_TRUE(session);
    const double cps = cost_per_shot("Opalo");
    ASSERT_GT(cps, 0.0);

    // The session was announced before its first record was counted, with its loadout snapshot.
    const auto order = event_order();
    ASSERT_TRUE(contains(order, std::string(EVENT_HUNT_SESSION_STARTED.name)));
    EXPECT_LT(index_of(order, std::string(EVENT_HUNT_SESSION_STARTED.name)),
              index_of(order, std::string(EVENT_HUNT_SESSION_UPDATED.name)));
    ASSERT_EQ(session->loadout_entries.size(), 1u);
    EXPECT_EQ(session->loadout_entries[0].weapon_name, "Opalo");
    EXPECT_EQ(HuntTables(*db).get_session_loadouts(session->id).size(), 1u);

    ASSERT_EQ(session->encounters.size(), 2u);
    const auto& kill = *session->encounters[0];
    const auto& death = *session->encounters[1];
    EXPECT_EQ(kill.mob_name, "Atrox Young");
    EXPECT_EQ(kill.outcome, "kill");
    EXPECT_EQ(kill.shots_fired, 4);
    EXPECT_EQ(kill.critical_hits, 1);
    EXPECT_EQ(kill.blocks, 1);
    EXPECT_DOUBLE_EQ(kill.damage_taken, 12.0);
    EXPECT_NEAR(kill.cost, 4 * cps, 1e-9);
    EXPECT_TRUE(kill.is_global);
    EXPECT_FALSE(kill.is_hof);
    // The tool showed on screen before the session existed: the session starts with it.
    ASSERT_EQ(kill.tool_stats.size(), 1u);
    ASSERT_TRUE(kill.tool_stats.count("Opalo"));
    EXPECT_EQ(kill.tool_stats.at("Opalo").shots_fired, 4);
    for (const auto& action : tracker().combat_log()->get_by_encounter(kill.id)) {
        if (!action.is_damage()) continue;
        EXPECT_EQ(action.tool_name, "Opalo");
        EXPECT_EQ(action.tool_source, "ocr_direct");
    }
    ASSERT_TRUE(death.tool_stats.count("Opalo"));
    EXPECT_EQ(kill.is_shared_loot, std::optional<bool>(false));

    EXPECT_EQ(death.outcome, "death");
    EXPECT_TRUE(death.is_open_ended);
    EXPECT_EQ(death.killed_by_mob, "Atrox Young");
    EXPECT_NEAR(death.cost, 2 * cps, 1e-9);
    EXPECT_EQ(death.enhancer_breaks, 1);
    ASSERT_EQ(tracker().open_encounters().size(), 1u);
    EXPECT_EQ(tracker().open_encounters()[0]->id, death.id);
    EXPECT_FALSE(events_named(EVENT_OPEN_ENCOUNTER_UPDATED).empty());

    // The stored rows follow memory.
    const auto rows = HuntTables(*db).get_session_encounters(session->id);
    ASSERT_EQ(rows.size(), 3u);  // the running third fight already has its row
    for (const auto& row : rows) {
        if (row["id"] != kill.id) continue;
        EXPECT_EQ(row["outcome"], "kill");
        EXPECT_EQ(row["is_global"], 1);
        EXPECT_NEAR(row["cost"].get<double>(), 4 * cps, 1e-9);
        EXPECT_EQ(row["hunt_id"], *kill.hunt_id);
    }
    EXPECT_EQ(HuntTables(*db).get_encounter_combat_events(kill.id).size(), 6u);  // four shots, a hit taken, a block

    // The heal between fights was attached to the next fight.
    auto current = tracker().current_encounter();
    ASSERT_TRUE(current);
    const auto actions = tracker().combat_log()->get_by_encounter(current->id);
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions[0].event_type, "self_heal");
    EXPECT_EQ(actions[0].phase, "pre_encounter");

    const auto messages = log_messages();
    EXPECT_TRUE(contains(messages, "Chat log catchup complete — hunt tracking active"));
    EXPECT_TRUE(contains(messages, "Enhancer broke: Weapon Damage Enhancer 1 on Opalo (300→299 total)"));
    EXPECT_TRUE(contains(messages, "GLOBAL: Atrox — 52 PED"));
    EXPECT_TRUE(contains(messages, "DIED to Atrox Young"));
    EXPECT_EQ(events_named(EVENT_HUNT_STARTED).size(), 1u);
    EXPECT_EQ(events_named(EVENT_HUNT_ENCOUNTER_STARTED).size(), 3u);
}

TEST_F(HuntTrackerTest, RecordsBeforeCatchupAreHistoryAndOnlyTheFirstCatchupCounts) {
    tracker();
    combat("damage_dealt", 30.0);
    bus.publish(EVENT_LOOT_GROUP, LootGroup{});
    EXPECT_FALSE(tracker().session());
    EXPECT_TRUE(published.empty());
    EXPECT_TRUE(db->execute("SELECT id FROM hunt_sessions").empty());

    go_live();
    bus.publish(EVENT_CATCHUP_COMPLETE);
    const auto messages = log_messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Chat log catchup complete — hunt tracking active"), 1);

    combat("damage_dealt", 30.0);
    EXPECT_TRUE(tracker().session());
    EXPECT_EQ(events_named(EVENT_HUNT_SESSION_STARTED).size(), 1u);
    EXPECT_EQ(scheduler->armed, 1);
}

TEST_F(HuntTrackerTest, InactivityEndsTheSessionOnlyPastTheTimeout) {
    config.set(&AppConfig::session_auto_timeout_ms, std::int64_t{60'000});
    go_live();
    tool("Opalo");
    combat("damage_dealt", 30.0);
    const auto id = tracker().session()->id;

    clock.advance(60.0);  // exactly the timeout: still running
    tracker().check_timeouts();
    ASSERT_TRUE(tracker().session());
    EXPECT_TRUE(events_named(EVENT_SESSION_AUTO_TIMEOUT).empty());

    clock.advance(0.001);
    const auto updates_before = events_named(EVENT_HUNT_SESSION_UPDATED).size();
    tracker().check_timeouts();
    EXPECT_FALSE(tracker().session());
    const auto order = event_order();
    const auto timeout_at = index_of(order, std::string(EVENT_SESSION_AUTO_TIMEOUT.name));
    ASSERT_LT(timeout_at, order.size());
    EXPECT_EQ(order.back(), std::string(EVENT_HUNT_SESSION_UPDATED.name));
    EXPECT_GT(events_named(EVENT_HUNT_SESSION_UPDATED).size(), updates_before);
    EXPECT_NE(events_named(EVENT_SESSION_AUTO_TIMEOUT)[0].find("60.001"), std::string::npos);
    EXPECT_FALSE(HuntTables(*db).get_incomplete_session());
    const auto rows = HuntTables(*db).get_session_encounters(id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["outcome"], "force_closed");
}

TEST_F(HuntTrackerTest, TimedOutFightsStayOpenOnlyWhenTheyDealtDamage) {
    go_live();
    tool("Opalo");
    combat("damage_dealt", 30.0);  // a fight with damage
    clock.advance(200.0);
    tracker().check_timeouts();
    ASSERT_EQ(tracker().open_encounters().size(), 1u);
    EXPECT_EQ(tracker().open_encounters()[0]->outcome, "timeout");

    target("Daikiba");  // a fight without damage
    clock.advance(200.0);
    tracker().check_timeouts();
    EXPECT_EQ(tracker().open_encounters().size(), 1u);
    EXPECT_EQ(tracker().session()->encounters.size(), 2u);
    EXPECT_EQ(HuntTables(*db).get_session_encounters(tracker().session()->id).size(), 2u);
    EXPECT_EQ(scheduler->armed, 3);  // started, then re-armed by each run
}

// The detector names a tool only when it changes: the one named while no session ran, however
// long ago, is the tool of the next session's first shots.
TEST_F(HuntTrackerTest, TheToolNamedBeforeASessionPricesItsFirstShots) {
    go_live();
    tool("Opalo");
    clock.advance(60.0);  // the reading itself is stale by now
    combat("damage_dealt", 30.0);
    auto encounter = tracker().current_encounter();
    ASSERT_TRUE(encounter);
    ASSERT_EQ(encounter->tool_stats.size(), 1u);
    ASSERT_TRUE(encounter->tool_stats.count("Opalo"));
    EXPECT_EQ(encounter->tool_stats.at("Opalo").shots_fired, 1);
    EXPECT_DOUBLE_EQ(encounter->cost, cost_per_shot("Opalo"));
    EXPECT_GT(encounter->cost, 0.0);
    const auto actions = tracker().combat_log()->get_by_encounter(encounter->id);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].tool_name, "Opalo");
    EXPECT_EQ(actions[0].tool_source, "ocr_direct");

    // A change between sessions is what the next one starts with.
    bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{tracker().session()->id});
    tool("Korss H400");
    clock.advance(60.0);
    combat("damage_dealt", 30.0);
    encounter = tracker().current_encounter();
    ASSERT_TRUE(encounter);
    ASSERT_EQ(encounter->tool_stats.size(), 1u);
    EXPECT_EQ(encounter->tool_stats.count("Korss H400"), 1u);
}

TEST_F(HuntTrackerTest, StopEndsEverythingOnceAndAStopWithoutSessionPublishesNothing) {
    go_live();
    bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{"none"});
    EXPECT_TRUE(published.empty());

    tool("Opalo");
    combat("damage_dealt", 30.0);
    target("Atrox Young");
    combat("damage_dealt", 30.0);
    clock.advance(5.0);
    std::thread other([this] { tracker().stop(); });
    tracker().stop();
    other.join();
    EXPECT_FALSE(tracker().session());
    EXPECT_FALSE(HuntTables(*db).get_incomplete_session());
    const auto rows = db->execute("SELECT outcome, end_time FROM mob_encounters");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["outcome"], "force_closed");
    EXPECT_FALSE(rows[0]["end_time"].is_null());
    EXPECT_EQ(events_named(EVENT_HUNT_ENDED).size(), 1u);
    // Stopped for good: later records start nothing.
    combat("damage_dealt", 30.0);
    EXPECT_FALSE(tracker().session());
}

TEST_F(HuntTrackerTest, ManualHuntEndClosesFightsAndTheNextKillStartsANewHunt) {
    go_live();
    tool("Opalo");
    combat("damage_dealt", 30.0);
    bus.publish(EVENT_HUNT_END_REQUESTED, HuntSessionEvent{"x"});
    EXPECT_EQ(events_named(EVENT_HUNT_ENDED).size(), 1u);
    combat("damage_dealt", 30.0);
    bus.publish(EVENT_HUNT_END_REQUESTED.name);  // a generic publisher's request without payload
    EXPECT_EQ(tracker().session()->hunts.size(), 2u);
    EXPECT_EQ(events_named(EVENT_HUNT_STARTED).size(), 2u);
}

// With the loadout's signature as the inference band: fifteen hits inside it confirm "no
// enhancers", three above it contradict and raise a prompt; nobody answers, so after the prompt
// timeout the tool is sampled again.
TEST_F(HuntTrackerTest, UnansweredRedetectPromptResolvesAsRedetect) {
    go_live();
    tool("Opalo");
    combat("damage_dealt", 1.0);  // starts the session, which loads the signature
    tool("Opalo");                // registers the tool with inference now that it has a signature
    const auto signature = tracker().tool_inference().get_signature("Opalo");
    ASSERT_TRUE(signature);
    const double inside = (signature->damage_min + signature->damage_max) / 2.0;
    for (int i = 0; i < 15; ++i) combat("damage_dealt", inside);
    for (int i = 0; i < 3; ++i) combat("damage_dealt", signature->damage_max * 1.5 + 1.0);
    ASSERT_EQ(events_named(EVENT_ENHANCER_REDETECT_PROMPT).size(), 1u);
    EXPECT_TRUE(tracker().enhancer_inference().is_awaiting_decision("Opalo"));

    clock.advance(30.0);
    tracker().check_timeouts();
    EXPECT_TRUE(tracker().enhancer_inference().is_awaiting_decision("Opalo"));
    clock.advance(31.0);
    tracker().check_timeouts();
    EXPECT_FALSE(tracker().enhancer_inference().is_awaiting_decision("Opalo"));
    EXPECT_EQ(tracker().enhancer_inference().get_state("Opalo")->state, InferenceState::UNKNOWN);
}

TEST_F(HuntTrackerTest, IgnoreAnswerStopsPromptsForTheTool) {
    go_live();
    tool("Opalo");
    combat("damage_dealt", 1.0);
    tool("Opalo");
    const auto signature = tracker().tool_inference().get_signature("Opalo");
    ASSERT_TRUE(signature);
    bus.publish(EVENT_ENHANCER_REDETECT_DECISION, EnhancerRedetectDecision{" Opalo ", RedetectDecision::IGNORE_TOOL});
    EXPECT_TRUE(tracker().enhancer_inference().is_disabled("Opalo"));
    const double inside = (signature->damage_min + signature->damage_max) / 2.0;
    for (int i = 0; i < 15; ++i) combat("damage_dealt", inside);
    for (int i = 0; i < 3; ++i) combat("damage_dealt", signature->damage_max * 1.5 + 1.0);
    EXPECT_TRUE(events_named(EVENT_ENHANCER_REDETECT_PROMPT).empty());
}

TEST_F(HuntTrackerTest, AnOverrideEditedWithoutASessionPricesTheNextSessionsShots) {
    go_live();
    tool("Opalo");
    combat("damage_dealt", 30.0);  // a first session reads the override table
    ASSERT_GT(tracker().current_encounter()->cost, 0.0);
    bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{tracker().session()->id});
    ASSERT_FALSE(tracker().session());

    GearOverride opalo;
    opalo.decay_pec_per_use = 50.0;
    opalo.ammo_use_per_shot = 0.0;
    MarkupTables(*db).set_gear_override("opalo", opalo);
    bus.publish(EVENT_GEAR_OVERRIDE_CHANGED, GearOverrideChanged{"opalo"});

    combat("damage_dealt", 30.0);
    ASSERT_TRUE(tracker().session());
    EXPECT_DOUBLE_EQ(tracker().current_encounter()->cost, 50.0);
}

// Views keep copies of ended encounters, and a recalculation announces no encounter: its summary
// names the ended ones whose cost it changed, those still in memory and those read back from the
// store alike, and nothing else does.
TEST_F(HuntTrackerTest, ARecalculationsSummaryCarriesTheNewCostsOfEndedEncounters) {
    ended_encounters_held = 1;
    go_live();
    tool("Opalo");
    looted_kill();
    const std::string first = tracker().session()->encounters.at(0)->id;
    looted_kill();
    const std::string second = tracker().session()->encounters.at(1)->id;
    clock.advance(20.0);
    // Shared with the subscription, which the bus keeps past the test's end.
    auto summaries = std::make_shared<std::vector<HuntSessionSummary>>();
    bus.subscribe(EVENT_HUNT_SESSION_UPDATED, [summaries](const HuntSessionSummary& s) { summaries->push_back(s); });
    combat("damage_dealt", 30.0);  // the first kill leaves memory; a third fight is alive
    ASSERT_EQ(tracker().session()->encounters.size(), 1u);
    ASSERT_EQ(summaries->size(), 1u);
    EXPECT_TRUE(summaries->front().repriced_costs.empty());

    GearOverride opalo;
    opalo.decay_pec_per_use = 50.0;
    opalo.ammo_use_per_shot = 0.0;
    MarkupTables(*db).set_gear_override("opalo", opalo);
    summaries->clear();
    bus.publish(EVENT_GEAR_OVERRIDE_CHANGED, GearOverrideChanged{"opalo"});
    ASSERT_FALSE(summaries->empty());
    const std::map<std::string, double> expected{{first, 150.0}, {second, 150.0}};  // three shots at 50 PEC
    EXPECT_EQ(summaries->front().repriced_costs, expected);
    EXPECT_DOUBLE_EQ(tracker().session()->encounters.at(0)->cost, 150.0);
}

// What changes a kill after it ended (a late loot line, a global for it) announces it again, with
// all of its loot and before the summary, so the views that keep its ended record replace it.
TEST_F(HuntTrackerTest, AKillThatChangesAfterItsEndIsAnnouncedAgainBeforeTheSummary) {
    go_live();
    tool("Opalo");
    combat("damage_dealt", 30.0);
    target("Atrox Young");
    combat("damage_dealt", 31.0);
    bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Hide", 10, 12.5}}, 12.5});
    clock.advance(1.0);
    combat("damage_received", 5.0);  // the kill closes
    ASSERT_EQ(tracker().session()->encounters.size(), 1u);
    const std::string kill_id = tracker().session()->encounters.front()->id;
    ASSERT_EQ(events_named(EVENT_HUNT_ENCOUNTER_ENDED).size(), 1u);

    clock.advance(2.0);
    {
        std::lock_guard lock(mutex);
        published.clear();
    }
    bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Oil Residue", 200, 2.0}}, 2.0});
    auto ended = events_named(EVENT_HUNT_ENCOUNTER_ENDED);
    ASSERT_EQ(ended.size(), 1u);
    const Json late = Json::parse(ended[0]);
    EXPECT_EQ(late["id"], kill_id);
    EXPECT_DOUBLE_EQ(late["loot_total_ped"].get<double>(), 14.5);
    ASSERT_EQ(late["loot_items"].size(), 2u);
    EXPECT_EQ(late["loot_items"][1]["item_name"], "Animal Oil Residue");
    auto order = event_order();
    EXPECT_LT(index_of(order, std::string(EVENT_HUNT_ENCOUNTER_ENDED.name)),
              index_of(order, std::string(EVENT_HUNT_SESSION_UPDATED.name)));
    EXPECT_DOUBLE_EQ(tracker().session_summary()->totals.loot_total, 14.5);

    {
        std::lock_guard lock(mutex);
        published.clear();
    }
    GlobalEvent global;
    global.target_name = "Atrox Young";
    global.value = 14.0;
    bus.publish(EVENT_GLOBAL, global);
    ended = events_named(EVENT_HUNT_ENCOUNTER_ENDED);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(Json::parse(ended[0])["id"], kill_id);
    EXPECT_EQ(Json::parse(ended[0])["is_global"], true);
    order = event_order();
    EXPECT_LT(index_of(order, std::string(EVENT_HUNT_ENCOUNTER_ENDED.name)),
              index_of(order, std::string(EVENT_HUNT_SESSION_UPDATED.name)));
}

// Without a tool on screen the shots go to the loadout's weapon by their damage: the encounter's
// per-tool figures name the tool that its combat actions name, not "Unknown".
TEST_F(HuntTrackerTest, AnInferredWeaponsShotsCountForItInTheEncountersTools) {
    go_live();
    for (double amount : {20.0, 21.0, 22.0}) combat("damage_dealt", amount);
    const auto encounter = tracker().current_encounter();
    ASSERT_TRUE(encounter);
    std::map<std::string, std::int64_t> by_action;
    for (const auto& action : tracker().combat_log()->get_by_encounter(encounter->id))
        ++by_action[action.tool_name.value_or("Unknown")];
    ASSERT_EQ(by_action.count("Opalo"), 1u) << "the damage should be in the weapon's range";
    std::map<std::string, std::int64_t> by_stats;
    for (const auto& [name, stats] : encounter->tool_stats) by_stats[name] = stats.shots_fired;
    EXPECT_EQ(by_stats, by_action);
}

TEST_F(HuntTrackerTest, WithoutALoadoutTheTrackingLogSaysCostTrackingIsOff) {
    config.set(&AppConfig::active_loadout_id, std::optional<std::string>());
    go_live();
    combat("damage_dealt", 30.0);
    EXPECT_TRUE(contains(log_messages(), "No active loadout or evaluation failed — cost tracking disabled"));
    EXPECT_DOUBLE_EQ(tracker().current_encounter()->cost, 0.0);
    EXPECT_TRUE(HuntTables(*db).get_session_loadouts(tracker().session()->id).empty());
}

// A catalogue service that answers only when the test lets it, so the warm-ups and the loot
// table look-ups hang for as long as the test needs, as they do when the service is unreachable.
class HeldGameData : public testing::FakeGameData {
public:
    std::optional<Json> get_list(std::string_view getter) override {
        wait_for_release();
        return FakeGameData::get_list(getter);
    }
    Json get_mob_loots(const std::string& mob_name) override {
        wait_for_release();
        return FakeGameData::get_mob_loots(mob_name);
    }
    void wait_for_release() {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return released; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;  // guards released
    std::condition_variable released_;
    bool released = false;
};

// The chat watcher publishes while it holds its reading lock: nothing it reaches may wait for the
// network. The records are handled at once (loot with what is known); the shots are priced when
// the warm-up has ended.
TEST_F(HuntTrackerTest, RecordsAreHandledWhileTheLoadoutWarmupHangsAndPricedWhenItEnds) {
    HeldGameData held;
    held.lists = data.lists;
    held.lists["get_refining_recipes"] = Json::array({Json{{"Product", {{"Name", "Lysterium Ingot"}}}}});
    held.loots["Atrox Young"] = Json::array({Json{{"Item", {{"Name", "Animal Hide"}}}}});
    HuntTrackerOptions options;
    options.clock = clock.clock();
    options.scheduler = scheduler;
    options.loadouts_file = testing::hunt_data_path("cache/loadouts.json");
    HuntTracker held_tracker(config, bus, *db, &held, options);

    std::mutex handled_mutex;
    std::condition_variable changed;
    bool handled = false;
    std::thread watcher([&] {
        bus.publish(EVENT_CATCHUP_COMPLETE);
        tool("Opalo");
        combat("damage_dealt", 30.0);
        target("Atrox Young");
        combat("damage_dealt", 31.0);
        // Before the lists are known the refining product counts, as with the service down.
        bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Lysterium Ingot", 2, 1.5}}, 1.5});
        std::lock_guard lock(handled_mutex);
        handled = true;
        changed.notify_all();
    });
    {
        // A failure bound only, far above handling four records and below the old 30 s wait.
        std::unique_lock lock(handled_mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return handled; }));
    }
    auto session = held_tracker.session();
    ASSERT_TRUE(session);
    auto fight = held_tracker.current_encounter();
    ASSERT_TRUE(fight);
    EXPECT_EQ(fight->shots_fired, 2);
    EXPECT_DOUBLE_EQ(fight->cost, 0.0);
    ASSERT_EQ(fight->loot_items.size(), 1u);
    EXPECT_FALSE(fight->loot_items[0].is_refining_output);
    EXPECT_TRUE(fight->loot_items[0].is_in_loot_table);
    EXPECT_DOUBLE_EQ(fight->effective_loot_ped(), 1.5);
    // No snapshot with a cost of 0 stands in for the loadout's.
    EXPECT_TRUE(HuntTables(*db).get_session_loadouts(session->id).empty());

    held.release();
    watcher.join();
    ASSERT_TRUE(held_tracker.wait_until_warm(std::chrono::minutes(2)));
    const double cps = held_tracker.tool_inference().get_cost_per_shot("Opalo");
    ASSERT_GT(cps, 0.0);
    EXPECT_NEAR(held_tracker.current_encounter()->cost, 2 * cps, 1e-9);
    const auto snapshots = HuntTables(*db).get_session_loadouts(session->id);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_NEAR(snapshots[0]["cost_per_shot"].get<double>(), cps, 1e-9);
    EXPECT_FALSE(events_named(EVENT_SESSION_LOADOUT_UPDATED).empty());
    held_tracker.stop();
}

// A session auto-timeout beyond what the clock can tell never ends the session.
TEST_F(HuntTrackerTest, AnAutoTimeoutBeyondTheClockNeverEndsTheSession) {
    config.set(&AppConfig::session_auto_timeout_ms, std::numeric_limits<std::int64_t>::max());
    go_live();
    combat("damage_dealt", 30.0);
    clock.advance(48 * 3600.0);
    tracker().check_timeouts();
    EXPECT_TRUE(tracker().session());
    EXPECT_TRUE(events_named(EVENT_SESSION_AUTO_TIMEOUT).empty());
}

// A hunt that ends while the loadout warm-up still waits for the service (a slow or unreachable
// one, and a short first hunt): when the warm-up brings the loadout, the ended session's stored
// fights are priced as a running session's would be; when it brings none, the session is marked
// as having no cost data, and that is said once.
struct EndedBeforeWarmupCase {
    const char* name;
    bool stopped_by_call;  // stop() (shutdown) instead of the stop event
    bool loadout_known;
};

void PrintTo(const EndedBeforeWarmupCase& c, std::ostream* out) { *out << c.name; }

class EndedBeforeWarmupTest : public TrackerFixture, public ::testing::WithParamInterface<EndedBeforeWarmupCase> {};

TEST_P(EndedBeforeWarmupTest, TheEndedSessionIsPricedOrMarkedWhenTheWarmupEnds) {
    const auto& c = GetParam();
    if (!c.loadout_known) config.set(&AppConfig::active_loadout_id, std::optional<std::string>("lo-gone"));
    HeldGameData held;
    held.lists = data.lists;
    HuntTrackerOptions options;
    options.clock = clock.clock();
    options.scheduler = scheduler;
    options.loadouts_file = testing::hunt_data_path("cache/loadouts.json");
    HuntTracker held_tracker(config, bus, *db, &held, options);
    HuntTables tables(*db);

    bus.publish(EVENT_CATCHUP_COMPLETE);
    combat("damage_dealt", 30.0);
    tool("Opalo");
    target("Atrox Young");
    combat("damage_dealt", 31.0);
    bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Hide", 10, 12.5}}, 12.5});
    clock.advance(3.5);
    held_tracker.check_timeouts();
    const std::string session_id = held_tracker.session()->id;
    ASSERT_EQ(held_tracker.session()->encounters.size(), 1u);
    const std::string kill_id = held_tracker.session()->encounters[0]->id;
    auto kill_row = [&] { return tables.get_session_encounters(session_id).at(0); };
    auto no_cost_data = [&] { return tables.get_hunt_session(session_id)->value("no_cost_data", -1); };
    ASSERT_DOUBLE_EQ(kill_row()["cost"].get<double>(), 0.0);

    if (c.stopped_by_call) held_tracker.stop();
    else bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{session_id});
    ASSERT_FALSE(held_tracker.session());
    EXPECT_EQ(no_cost_data(), 1);  // until the warm-up says otherwise

    held.release();
    ASSERT_TRUE(held_tracker.wait_until_warm(std::chrono::minutes(2)));
    const auto snapshots = tables.get_session_loadouts(session_id);
    std::size_t said = 0;
    for (const auto& entry : held_tracker.tracking_log().entries())
        if (entry.message.find("has no cost data") != std::string::npos) ++said;
    if (c.loadout_known) {
        const double cps = held_tracker.tool_inference().get_cost_per_shot("Opalo");
        ASSERT_GT(cps, 0.0);
        EXPECT_NEAR(kill_row()["cost"].get<double>(), 2 * cps, 1e-9);
        const auto tools = tables.get_encounter_tool_stats(kill_id);
        ASSERT_EQ(tools.size(), 1u);
        EXPECT_EQ(tools[0]["tool_name"], "Opalo");
        EXPECT_EQ(tools[0]["shots_fired"], 2);
        const auto hunts = tables.get_session_hunts(session_id);
        ASSERT_EQ(hunts.size(), 1u);
        EXPECT_NEAR(hunts[0]["total_cost"].get<double>(), 2 * cps, 1e-9);
        ASSERT_EQ(snapshots.size(), 1u);
        EXPECT_NEAR(snapshots[0]["cost_per_shot"].get<double>(), cps, 1e-9);
        const auto events = tables.get_session_loadout_events(session_id);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["event_type"], "initial");
        EXPECT_EQ(no_cost_data(), 0);
        EXPECT_EQ(said, 0u);
    } else {
        EXPECT_DOUBLE_EQ(kill_row()["cost"].get<double>(), 0.0);
        EXPECT_TRUE(snapshots.empty());
        EXPECT_EQ(no_cost_data(), 1);
        EXPECT_EQ(said, 1u);
    }
    held_tracker.stop();
}

INSTANTIATE_TEST_SUITE_P(Orders, EndedBeforeWarmupTest,
                         ::testing::Values(EndedBeforeWarmupCase{"StopEventThenLoadout", false, true},
                                           EndedBeforeWarmupCase{"StopCallThenLoadout", true, true},
                                           EndedBeforeWarmupCase{"StopEventThenNoLoadout", false, false},
                                           EndedBeforeWarmupCase{"StopCallThenNoLoadout", true, false}),
                         [](const ::testing::TestParamInfo<EndedBeforeWarmupCase>& param) {
                             return std::string(param.param.name);
                         });

// The loadout page's loadout, with its figures, prices a session that ends while the warm-up still
// hangs: when the warm-up ends without a loadout of its own, that session is not marked.
TEST_F(HuntTrackerTest, ASessionPricedByTheLoadoutPageIsNotMarked) {
    config.set(&AppConfig::active_loadout_id, std::optional<std::string>("lo-gone"));
    HeldGameData held;
    held.lists = data.lists;
    HuntTrackerOptions options;
    options.clock = clock.clock();
    options.scheduler = scheduler;
    options.loadouts_file = testing::hunt_data_path("cache/loadouts.json");
    HuntTracker held_tracker(config, bus, *db, &held, options);
    bus.publish(EVENT_CATCHUP_COMPLETE);
    combat("damage_dealt", 30.0);
    const std::string id = held_tracker.session()->id;
    loadout::LoadoutStats stats;
    stats.total_damage = 30.0;
    stats.cost = 3.0;
    bus.publish(EVENT_ACTIVE_LOADOUT_CHANGED,
                ActiveLoadoutEvent{Json{{"Id", "page"}, {"Gear", {{"Weapon", {{"Name", "Opalo"}}}}}},
                                   std::string("Opalo"), stats});
    bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{id});
    held.release();
    ASSERT_TRUE(held_tracker.wait_until_warm(std::chrono::minutes(2)));
    EXPECT_EQ(HuntTables(*db).get_hunt_session(id)->value("no_cost_data", -1), 0);
    for (const auto& entry : held_tracker.tracking_log().entries())
        EXPECT_EQ(entry.message.find("has no cost data"), std::string::npos);
    held_tracker.stop();
}

// A session that ends after the warm-up brought no loadout is marked at once, and said once.
TEST_F(HuntTrackerTest, ASessionWithoutALoadoutEndsMarkedAsWithoutCostData) {
    config.set(&AppConfig::active_loadout_id, std::optional<std::string>());
    go_live();
    combat("damage_dealt", 30.0);
    const std::string id = tracker().session()->id;
    bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{id});
    EXPECT_EQ(HuntTables(*db).get_hunt_session(id)->value("no_cost_data", -1), 1);
    const auto messages = log_messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("has no cost data") != std::string::npos; }),
              1);

    // With a loadout the next session is priced and not marked.
    config.set(&AppConfig::active_loadout_id, std::optional<std::string>("lo-1"));
    combat("damage_dealt", 30.0);
    const std::string next = tracker().session()->id;
    bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{next});
    EXPECT_EQ(HuntTables(*db).get_hunt_session(next)->value("no_cost_data", -1), 0);
}

}  // namespace
}  // namespace quillane
