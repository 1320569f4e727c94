/*
 * Drives a HuntTracker through the same event bus it would use in the program and collects its
 * output for comparison. The constructor prepares the game data, the config, the database and the
 * subscriptions, but the tracker itself is built by the first call to tracker(), so a test can
 * still change settings before that. Helpers such as combat(), tool() and target() publish input
 * events, and go_live() ends the catch-up phase. Recorded events come back as JSON text in
 * publication order, while log lines are read from the tracker.
 */
#pragma once
// A hunt tracker over a real store in a temporary folder, a hand-driven clock, a timer the test
// fires itself, the loadout cache fixture and a recorder of what the tracker publishes.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "event_script.h"
#include "fake_game_data.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_tables.h"
#include "hunt/hunt_tracker.h"
#include "hunt/markup_tables.h"
#include "hunt/tool_inference_engine.h"
#include "hunt/tracking_log.h"
#include "support/temp_dir.h"

namespace quillane::testing {

inline std::string hunt_data_path(const std::string& name) {
    // Without the variable the path is relative, such as data/catalog.json, so the test must then
    // run from the folder that holds data.
    const char* root = std::getenv("QUILLANE_TEST_DATA");
    return std::string(root ? root : "data") + "/" + name;
}

// Never fires on its own: the test calls the tracker's check.
class ManualScheduler : public TimeoutScheduler {
public:
    // The delay and the callback are dropped; only the number of calls is kept, so tests can check
    // that a timer was armed or cancelled.
    void arm(std::chrono::milliseconds, std::function<void()>) override { ++armed; }
    void cancel() override { ++cancelled; }
    void shutdown() override {}
    int armed = 0;
    int cancelled = 0;
};

// One recorded event. The payload is kept as JSON so that events of different types fit in one
// list.
struct Published {
    std::string event;
    Json payload;
};

class TrackerFixture : public ::testing::Test {
protected:
    // Only these events are recorded. Asking events_named for any other name returns an empty list
    // even if the event was published, so a new event has to be added here first.
    static constexpr std::string_view RECORDED[] = {EVENT_HUNT_SESSION_STARTED.name,
                                                    EVENT_HUNT_SESSION_UPDATED.name,
                                                    EVENT_HUNT_ENCOUNTER_STARTED.name,
                                                    EVENT_HUNT_ENCOUNTER_ENDED.name,
                                                    EVENT_HUNT_STARTED.name,
                                                    EVENT_HUNT_ENDED.name,
                                                    EVENT_HUNT_SPLIT.name,
                                                    EVENT_OPEN_ENCOUNTER_UPDATED.name,
                                                    EVENT_SESSION_AUTO_TIMEOUT.name,
                                                    EVENT_ENHANCER_REDETECT_PROMPT.name,
                                                    EVENT_ENHANCER_TIMELINE_EDITED.name,
                                                    EVENT_SESSION_LOADOUT_UPDATED.name};

    // Passing a path lets a test open a store of its own choice; by default the store lives in the
    // temporary folder and goes away with it.
    explicit TrackerFixture(std::string db_file = {}) {
        std::ifstream in(hunt_data_path("catalog.json"));
        const auto catalog = Json::parse(in);
        data.lists["get_weapons"] = catalog["weapons"];
        config.set(&AppConfig::active_loadout_id, std::optional<std::string>("lo-1"));
        db_path = db_file.empty() ? dir.file("store.db") : db_file;
        db = std::make_unique<Database>(db_path);
        for (auto event : RECORDED)
            bus.subscribe(event, [this, event](const Payload& payload) {
                // Callbacks may run on another thread than the test, so writing here and copying
                // in the readers below use the same lock.
                std::lock_guard lock(mutex);
                published.push_back({std::string(event), payload.to_json()});
            });
    }

    // Builds the tracker on first use and returns the same one afterwards. The options are read
    // only at that moment, so a later change to ended_encounters_held takes effect only after
    // drop_tracker().
    HuntTracker& tracker() {
        if (!tracker_) {
            HuntTrackerOptions options;
            options.clock = clock.clock();
            options.scheduler = scheduler;
            options.loadouts_file = hunt_data_path("cache/loadouts.json");
            if (ended_encounters_held) options.ended_encounters_held = *ended_encounters_held;
            tracker_ = std::make_unique<HuntTracker>(config, bus, *db, &data, options);
        }
        return *tracker_;
    }
    // Live, with the loadout warm-up's result applied (the catch-up itself never waits for it).
    void go_live() {
        // Called for its side effect: the tracker must exist before the event below is published,
        // or it would miss the end of the catch-up.
        tracker();
        bus.publish(EVENT_CATCHUP_COMPLETE);
        ASSERT_TRUE(tracker().wait_until_warm(std::chrono::minutes(2)));
    }
    // The store, config and bus stay, so the next tracker() call acts like a program restart on
    // the same data.
    void drop_tracker() { tracker_.reset(); }

    void combat(const char* type, std::optional<double> amount = {}) {
        // Turns the event's text name into its enum value through the JSON conversion, so tests
        // can use the same names as stored events.
        bus.publish(EVENT_COMBAT, CombatEvent{{}, Json(type).get<MessageType>(), amount});
    }
    void target(const char* mob) { bus.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{mob, 0.8, "ocr"}); }
    // A looted kill of "Atrox Young" with "Opalo", closed by the timer: three shots and one loot
    // line. The first shot may start the session, so tool and name follow it.
    void looted_kill(double loot = 12.5) {
        // The shots add up to 30 + 31 + 32 = 93 damage. The loot value is used for both the single
        // item and the group total, so the two agree. The clock has to move before the check, and
        // the check must be called by hand because the scheduler never fires.
        combat("damage_dealt", 30.0);
        tool("Opalo");
        target("Atrox Young");
        for (double amount : {31.0, 32.0}) combat("damage_dealt", amount);
        bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Hide", 10, loot}}, loot});
        clock.advance(3.5);
        tracker().check_timeouts();
    }
    void tool(const char* name) { bus.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{name}); }

    template <class T>
    std::vector<std::string> events_named(const Event<T>& event) {
        return events_named(event.name);
    }
    std::vector<std::string> events_named(std::string_view name) {
        std::vector<std::string> out;
        std::lock_guard lock(mutex);
        for (const auto& p : published)
            if (p.event == name) out.push_back(p.payload.dump());
        return out;
    }
    std::vector<std::string> event_order() {
        std::vector<std::string> out;
        std::lock_guard lock(mutex);
        for (const auto& p : published) out.push_back(p.event);
        return out;
    }
    std::vector<std::string> log_messages() {
        std::vector<std::string> out;
        // Reads the current tracker's log and builds a tracker if there is none, so lines from
        // before drop_tracker() are not included.
        for (const auto& entry : tracker().tracking_log().entries()) out.push_back(entry.message);
        return out;
    }
    double cost_per_shot(const std::string& tool_name) {
        return tracker().tool_inference().get_cost_per_shot(tool_name);
    }

    // Declared before the database so that it is destroyed after it: the store is closed before
    // its folder is removed.
    TempDir dir;
    std::string db_path;
    std::unique_ptr<Database> db;
    SharedConfig config;
    EventBus bus;
    FakeGameData data;
    ManualClock clock;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::optional<std::size_t> ended_encounters_held;  // the tracker's default when absent
    std::mutex mutex;                                  // guards published
    std::vector<Published> published;

private:
    // Declared last, so it is destroyed first, while the config, bus, database and game data it
    // was given still exist.
    std::unique_ptr<HuntTracker> tracker_;
};

}  // namespace quillane::testing
