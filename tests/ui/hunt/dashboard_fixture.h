#pragma once
// A live hunt dashboard over the real hunt tracker: a real bus and bridge, a store file in a
// temporary folder, the recorded catalogue and loadout cache, and a hand-driven clock the tracker
// and the view share. The tracker's timeout check is run by hand; the dialogs the dashboard opens
// are handed to a scripted runner instead of being run modally.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QLabel>

#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/store/database.h"
#include "event_script.h"
#include "fake_game_data.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_tracker.h"
#include "hunt/markup_resolver.h"
#include "hunt/markup_tables.h"
#include "hunt/tool_categorizer.h"
#include "ocr/detectors/detector_events.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/hunt/hunt_dashboard_view.h"
#include "ui/shell/app_signals.h"

namespace quillane::testing {

inline std::string hunt_data(const std::string& name) { return std::string(QUILLANE_HUNT_DATA) + "/" + name; }

class NoTimeoutTimer : public TimeoutScheduler {
public:
    void arm(std::chrono::milliseconds, std::function<void()>) override {}
    void cancel() override {}
    void shutdown() override {}
};

class HuntDashboardTest : public ::testing::Test {
protected:
    HuntDashboardTest() {
        wire_signals(bus, app_signals);
        std::ifstream in(hunt_data("catalog.json"));
        data.lists["get_weapons"] = Json::parse(in)["weapons"];
        config.set(&AppConfig::active_loadout_id, std::optional<std::string>("lo-1"));
        bus.subscribe(EVENT_CONFIG_CHANGED.name, [this](const Payload&) { ++config_events; });
        for (std::string_view name :
             {EVENT_HUNT_SESSION_UPDATED.name, EVENT_HUNT_ENCOUNTER_ENDED.name, EVENT_OPEN_ENCOUNTER_UPDATED.name,
              EVENT_LOOT_BLACKLIST_CHANGED.name, EVENT_CONFIG_CHANGED.name, EVENT_ENHANCER_TIMELINE_EDITED.name,
              EVENT_GEAR_OVERRIDE_CHANGED.name, EVENT_SESSION_MARKUP_CHANGED.name})
            bus.subscribe(name, [this, name](const Payload& p) {
                published.push_back({std::string(name), p.to_json()});
            });
    }

    std::unique_ptr<HuntDashboardView> make_view(bool with_tracker, MarkupResolver* markup_resolver = nullptr,
                                                 HuntClock view_clock = {}) {
        return std::make_unique<HuntDashboardView>(HuntDashboardServices{
            .app_signals = app_signals,
            .db = &db,
            .event_bus = bus,
            .config = config,
            .config_path = config.path(),
            .markup_resolver = markup_resolver,
            .tool_categorizer = &categorizer,
            .hunt_tracker = [this, with_tracker]() -> HuntTracker* { return with_tracker ? &tracker() : nullptr; },
            .utc_now = view_clock ? view_clock : clock.clock(),
            .ask_number =
                [this](QWidget*, const NumberPrompt& prompt) {
                    prompts.push_back(prompt);
                    return number_answer;
                },
            .ask_question =
                [this](QWidget*, const QString& title, const QString&) {
                    questions.push_back(title);
                    return question_answer;
                },
            .show_message = [this](QWidget*, MessageKind, const QString& title,
                                   const QString& text) { messages.push_back(title + "|" + text); },
            .run_dialog =
                [this](QDialog& dialog) {
                    dialogs.push_back(dialog.windowTitle());
                    return on_dialog ? on_dialog(dialog) : int(QDialog::Rejected);
                },
        });
    }

    HuntTracker& tracker() {
        if (!tracker_) {
            HuntTrackerOptions options;
            options.clock = clock.clock();
            options.scheduler = std::make_shared<NoTimeoutTimer>();
            options.loadouts_file = hunt_data("cache/loadouts.json");
            options.ended_encounters_held = held;
            tracker_ = std::make_unique<HuntTracker>(config, bus, db, &data, options);
            bus.publish(EVENT_CATCHUP_COMPLETE);
            EXPECT_TRUE(tracker_->wait_until_warm(std::chrono::minutes(2)));
        }
        return *tracker_;
    }

    // A session started as "Start" would, so the tool chosen next is the session's first: a
    // session that the first shot starts has its tool only from the next change.
    void start_session() {
        tracker();
        bus.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{});
    }
    void shots(const char* tool, int count) {
        bus.publish(EVENT_ACTIVE_TOOL_CHANGED, ActiveToolChange{tool});
        for (int i = 0; i < count; ++i) bus.publish(EVENT_COMBAT, CombatEvent{{}, MessageType::DAMAGE_DEALT, 20.0});
    }
    void loot_and_close(double value) {
        bus.publish(EVENT_LOOT_GROUP, LootGroup{{}, {LootItem{{}, "Animal Hide", 1, value}}, value});
        clock.advance(3.5);
        tracker().check_timeouts();
    }
    // A fight against the mob that the player loses: a death encounter, open-ended.
    void lost_fight(const char* mob) {
        bus.publish(EVENT_MOB_TARGET_CHANGED, MobTargetChange{mob, 0.8, "ocr"});
        shots("Opalo", 2);
        bus.publish(EVENT_PLAYER_DEATH, PlayerDeathEvent{{}, mob});
        clock.advance(5.0);
    }
    // The names of the events published since the last call.
    std::vector<std::string> take_published() {
        std::vector<std::string> names;
        for (const auto& [name, payload] : published) names.push_back(name);
        published.clear();
        return names;
    }

    // A refresh, waited for: its snapshot is read on a worker and installed in steps.
    static void refreshed(HuntDashboardView& view) {
        view.refresh();
        ASSERT_TRUE(run_events_until([&] { return !view.refreshing(); }));
    }

    static QString stat(const HuntDashboardView& view, int row) { return view.stats_block()->value_label(row)->text(); }

    TempDir dir;
    Database db{dir.file("store.db")};
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    EventBus bus;
    AppSignals app_signals;
    FakeGameData data;
    ToolCategorizer categorizer{&data, nullptr};
    ManualClock clock;
    MarkupTables markups{db};
    MarkupResolver resolver{markups, nullptr};
    int config_events = 0;
    std::vector<std::pair<std::string, Json>> published;
    // The scripted answers and what was asked.
    std::optional<double> number_answer;
    bool question_answer = false;
    std::function<int(QDialog&)> on_dialog;
    std::vector<NumberPrompt> prompts;
    std::vector<QString> questions;
    std::vector<QString> messages;
    std::vector<QString> dialogs;
    std::size_t held = 200;  // the tracker's ended encounters kept in memory
    std::unique_ptr<HuntTracker> tracker_;
};

}  // namespace quillane::testing
