/*
 * Pins the contract between the event bus and the Qt signal object that carries its events to
 * widgets. The first tests hold the event catalogue and the declared signals to fixed tables; the
 * rest build a bus and an AppSignals, join them with wire_signals, publish, and look at what the
 * receivers get. An event published on the GUI thread arrives before publish returns, while one
 * from a worker waits until the GUI event loop runs. The wiring has to come before the publish,
 * because earlier events are not replayed.
 */
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QLabel>
#include <QMetaMethod>
#include <QSignalSpy>

#include "core/event_bus.h"
#include "gui_base/event_catalogue.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_session.h"
#include "support/ui_wait.h"
#include "ui/shell/app_signals.h"

namespace quillane {
namespace {

// A type known only to this file, so a receiver can reach it only if the payload carries the typed
// object through the bridge.
struct Marker {
    int value;
};

// The signal a bridged event feeds: its own name, but "combat" and "global" feed combat_event
// and global_event.
std::string signal_name_for(std::string_view event) {
    if (event == EVENT_COMBAT.name) return "combat_event";
    if (event == EVENT_GLOBAL.name) return "global_event";
    return std::string(event);
}

// The catalogue built from the areas' headers: every name once, in the fixed order, with its
// bridge flag (a name or flag that moves breaks stored logs and the bridge).
TEST(EventCatalogue, ListsTheHundredAndOneNamesInOrderWithTheirBridgeFlags) {
    // 64 of the 101 rows are true, the figure that the bridging test below counts again. A new
    // event needs a row here at its place in the catalogue, and a bridged one also raises the 64
    // and the 68 further down.
    const std::vector<std::pair<std::string_view, bool>> expected{
        {"skill_gain", true},
        {"combat", true},
        {"loot_group", true},
        {"enhancer_break", true},
        {"tier_increase", true},
        {"effect_received", false},
        {"enhancer_redetect_prompt", false},
        {"enhancer_redetect_decision", false},
        {"global", true},
        {"trade_chat", true},
        {"parser_error", false},
        {"ocr_progress", true},
        {"ocr_complete", true},
        {"ocr_cancel", false},
        {"ocr_manual_trigger", false},
        {"skill_scanned", true},
        {"auth_state_changed", true},
        {"api_scope_error", true},
        {"hunt_session_started", true},
        {"hunt_session_stopped", true},
        {"hunt_encounter_started", true},
        {"hunt_encounter_ended", true},
        {"hunt_session_updated", true},
        {"mob_target_changed", true},
        {"active_tool_changed", true},
        {"hunt_started", true},
        {"hunt_ended", true},
        {"hunt_updated", false},
        {"hunt_split", true},
        {"hunt_merged", false},
        {"hunt_end_requested", false},
        {"session_auto_timeout", true},
        {"loot_blacklist_changed", false},
        {"active_loadout_changed", false},
        {"session_loadout_updated", false},
        {"player_death", false},
        {"player_revived", false},
        {"open_encounter_updated", true},
        {"tracking_log", true},
        {"tool_cost_filter_changed", false},
        {"gear_override_changed", true},
        {"session_markup_changed", true},
        {"enhancer_timeline_edited", true},
        {"skills_uploaded", true},
        {"skills_upload_failed", true},
        {"skill_data_optin_prompt", true},
        {"skill_data_optin_result", false},
        {"skill_data_upload_status", true},
        {"config_changed", true},
        {"hotkey_triggered", true},
        {"catchup_complete", true},
        {"catchup_progress", true},
        {"reparse_requested", false},
        {"reparse_complete", true},
        {"historical_import_progress", true},
        {"historical_import_complete", true},
        {"notification", true},
        {"trade_request", true},
        {"tracker_daily_ready", false},
        {"tracker_event_reminder", false},
        {"ingested_global", true},
        {"ingested_trade", true},
        {"ingestion_status", true},
        {"update_available", true},
        {"update_progress", true},
        {"update_ready", true},
        {"update_error", true},
        {"update_apply", false},
        {"group_download_progress", true},
        {"group_download_complete", true},
        {"group_download_error", true},
        {"target_lock_update", false},
        {"target_lock_lost", false},
        {"market_price_scan", false},
        {"market_price_error", false},
        {"market_price_debug", false},
        {"market_price_lost", false},
        {"player_status_update", false},
        {"player_status_lost", false},
        {"radar_coordinates", false},
        {"radar_lost", false},
        {"radar_debug", false},
        {"screenshot_saved", true},
        {"clip_saved", true},
        {"capture_error", true},
        {"own_global", true},
        {"recording_started", true},
        {"recording_stopped", true},
        {"clip_encoding_started", true},
        {"clip_encoding_progress", true},
        {"clip_buffer_progress", true},
        {"obs_connected", true},
        {"obs_disconnected", true},
        {"obs_error", true},
        {"debug_regions", false},
        {"debug_row", false},
        {"skills_template_debug", false},
        {"ocr_overlays_hide", false},
        {"ocr_overlays_show", false},
        {"ocr_page_changed", true},
        {"roi_config_changed", false},
    };
    // The size check is fatal because the loop indexes ALL_EVENTS by the table's length; a shorter
    // catalogue would be read past its end.
    ASSERT_EQ(ALL_EVENTS.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ALL_EVENTS[i].name, expected[i].first) << i;
        EXPECT_EQ(ALL_EVENTS[i].bridged, expected[i].second) << expected[i].first;
    }
}

// The 64 signals fed by bridged events and 4 without an event make 68. Those four are the ones
// checked at 40, 41, 51 and 67: their names have no row in the catalogue table, and their indexes
// move as soon as a signal is declared before them.
TEST(AppSignals, DeclaresSixtyEightSignalsWithTheDirectOnesInPlace) {
    AppSignals app_signals;
    const QMetaObject* meta = app_signals.metaObject();
    std::vector<std::string> names;
    // Counting starts at methodOffset() because the indexes below it belong to the base class,
    // whose own signals, such as destroyed, would be counted too. Slots and invokable methods
    // share the same index range, hence the test of the method type.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal) names.push_back(meta->method(i).name().toStdString());
    }
    ASSERT_EQ(names.size(), 68U);
    EXPECT_EQ(names[0], "auth_state_changed");
    EXPECT_EQ(names[40], "new_news_post");
    EXPECT_EQ(names[41], "new_event");
    EXPECT_EQ(names[51], "inventory_open_wiki");
    EXPECT_EQ(names[67], "open_entity_overlay");
}

TEST(AppSignals, EachBridgedEventFeedsExactlyItsOwnSignal) {
    EventBus bus;
    AppSignals app_signals;
    wire_signals(bus, app_signals);

    const QMetaObject* meta = app_signals.metaObject();
    // One spy for each declared signal, found by name, including the four that no event feeds, so
    // that an event raising the wrong signal leaves a trace in some spy.
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            spies[method.name().toStdString()] = std::make_unique<QSignalSpy>(&app_signals, method);
    }

    int bridged = 0;
    for (const EventInfo& info : ALL_EVENTS) {
        bus.publish(info.name, Json{{"event", std::string(info.name)}});
        if (!info.bridged) {
            // On this fresh bus wire_signals is the only source of subscribers, so a count of 0
            // shows that it left the event alone.
            EXPECT_EQ(bus.subscriber_count(info.name), 0U) << info.name;
            continue;
        }
        ++bridged;
        const std::string name = signal_name_for(info.name);
        ASSERT_TRUE(spies.contains(name)) << name;
        // A count of 2 would mean that an earlier event had already raised this signal. Taking the
        // emission out afterwards empties the spy, so a later event that raises it by mistake is
        // caught by the loop at the end.
        ASSERT_EQ(spies[name]->count(), 1) << name;
        const auto payload = spies[name]->takeFirst().at(0).value<Payload>();
        EXPECT_EQ(payload.to_json()["event"], std::string(info.name));
    }
    EXPECT_EQ(bridged, 64);
    for (const auto& [name, spy] : spies) EXPECT_EQ(spy->count(), 0) << name << " fired for another event";
}

TEST(AppSignals, ReceiversGetThePublishedObjectItself) {
    EventBus bus;
    AppSignals app_signals;
    wire_signals(bus, app_signals);
    // The test compares addresses, not values: a bridge that copied the object or went through
    // JSON would hand over a different Marker, even one that also holds 7. The local payload lives
    // to the end of the test and keeps its object valid for the comparison.
    const Payload published = Payload::of(Marker{7});
    const Marker* received = nullptr;
    QObject::connect(&app_signals, &AppSignals::skill_gain, &app_signals,
                     [&](const Payload& payload) { received = payload.get<Marker>(); });
    bus.publish(EVENT_SKILL_GAIN.name, published);
    EXPECT_EQ(received, published.get<Marker>());
}

TEST(AppSignals, EventsPublishedBeforeWiringReachNoWidget) {
    EventBus bus;
    AppSignals app_signals;
    QSignalSpy spy(&app_signals, &AppSignals::global_event);
    bus.publish(EVENT_GLOBAL, GlobalEvent{});
    wire_signals(bus, app_signals);
    // Gives a queued delivery the chance to arrive, so that the 0 below is not a matter of timing.
    // The second publish then brings the count to 1, which shows that the wiring works and that
    // the first event was dropped rather than delayed.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
    bus.publish(EVENT_GLOBAL, GlobalEvent{});
    EXPECT_EQ(spy.count(), 1);
}

TEST(AppSignals, GuiThreadPublishDeliversBeforePublishReturns) {
    EventBus bus;
    AppSignals app_signals;
    wire_signals(bus, app_signals);
    QLabel label;
    QObject::connect(&app_signals, &AppSignals::notification, &label, [&](const Payload& payload) {
        label.setText(QString::fromStdString(payload.to_json()["title"]));
    });
    // No event loop runs between this publish and the check, so the text can only be there if the
    // receiver ran inside publish.
    bus.publish(EVENT_NOTIFICATION, Json{{"title", "now"}});
    EXPECT_EQ(label.text(), "now");
}

TEST(AppSignals, WorkerPublishReachesTheLabelOnlyWhenTheGuiLoopRunsAndInOrder) {
    EventBus bus;
    AppSignals app_signals;
    wire_signals(bus, app_signals);
    QLabel label;
    std::vector<std::string> seen;
    // The label is the connection's context object and lives on the GUI thread, so the lambda runs
    // there even for a signal raised by the worker. That is why it may touch the widget and the
    // vector without a lock.
    QObject::connect(&app_signals, &AppSignals::notification, &label, [&](const Payload& payload) {
        seen.push_back(payload.to_json()["title"]);
        label.setText(QString::fromStdString(seen.back()));
    });

    std::thread worker([&] {
        bus.publish(EVENT_NOTIFICATION, Json{{"title", "first"}});
        bus.publish(EVENT_NOTIFICATION, Json{{"title", "second"}});
    });
    worker.join();
    // Both emissions are done; the receivers wait for the GUI loop.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(label.text(), "");

    ASSERT_TRUE(testing::run_events_until([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(label.text(), "second");
}

// Builds a summary that the test can recognise by its kill count. The repriced costs are keyed by
// encounter id; left empty, the summary carries nothing that would be lost when a later one
// replaces it.
HuntSessionSummary summary_of(std::int64_t kills, std::map<std::string, double> repriced = {}) {
    HuntSessionSummary summary;
    summary.session_id = "s1";
    summary.totals.kill_count = kills;
    summary.repriced_costs = std::move(repriced);
    return summary;
}

// The engine publishes a session summary with every combat line: from a worker, a summary takes the
// place of one still waiting for the GUI thread, so a burst costs the GUI thread one. It never
// takes the place of one published before an encounter's end (the hunt views take both in their
// order), nor of one whose repriced costs it would lose; one published on the GUI thread comes at
// once, after those still waiting.
TEST(AppSignals, SummariesFromAWorkerTakeTheWaitingOnesPlaceButNeverAcrossAHuntEvent) {
    EventBus bus;
    AppSignals app_signals;
    wire_signals(bus, app_signals);
    std::vector<std::string> seen;
    std::map<std::string, double> repriced;
    QObject receiver;
    QObject::connect(&app_signals, &AppSignals::hunt_session_updated, &receiver, [&](const Payload& payload) {
        const auto* summary = payload.get<HuntSessionSummary>();
        // A fatal assertion inside a lambda leaves only the lambda: a wrong payload type stops
        // this handler before the null pointer is used, while the test itself goes on.
        ASSERT_TRUE(summary);
        seen.push_back("summary " + std::to_string(summary->totals.kill_count));
        for (const auto& [id, cost] : summary->repriced_costs) repriced[id] = cost;
    });
    QObject::connect(&app_signals, &AppSignals::hunt_encounter_ended, &receiver,
                     [&](const Payload& payload) { seen.push_back("ended " + payload.get<MobEncounter>()->id); });
    std::thread worker([&] {
        // This thread sits in join meanwhile, so nothing is delivered and the summaries share one
        // waiting place: 1 to 100 leave just 100. The encounter's end then closes that place, and
        // 101 opens a new one behind it.
        for (int kills = 1; kills <= 100; ++kills) bus.publish(EVENT_HUNT_SESSION_UPDATED, summary_of(kills));
        MobEncounter ended;
        ended.id = "e1";
        bus.publish(EVENT_HUNT_ENCOUNTER_ENDED, ended);
        for (int kills = 101; kills <= 150; ++kills) bus.publish(EVENT_HUNT_SESSION_UPDATED, summary_of(kills));
        // 151 may replace the waiting 150, which has no repriced costs, but 152 may not replace
        // 151, or the 5.0 for e1 would be lost. Of 153 publishes, four deliveries remain.
        bus.publish(EVENT_HUNT_SESSION_UPDATED, summary_of(151, {{"e1", 5.0}}));
        bus.publish(EVENT_HUNT_SESSION_UPDATED, summary_of(152));
    });
    worker.join();
    ASSERT_TRUE(testing::run_events_until([&] { return !seen.empty() && seen.back() == "summary 152"; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"summary 100", "ended e1", "summary 151", "summary 152"}));
    EXPECT_EQ(repriced, (std::map<std::string, double>{{"e1", 5.0}}));

    seen.clear();
    std::thread([&] { bus.publish(EVENT_HUNT_SESSION_UPDATED, summary_of(153)); }).join();
    // 153 is still waiting at this point, so it has to be delivered first, inside this same
    // publish. If 154 overtook it, the receivers would end on the older total.
    bus.publish(EVENT_HUNT_SESSION_UPDATED, summary_of(154));
    EXPECT_EQ(seen, (std::vector<std::string>{"summary 153", "summary 154"}));
    // Whatever the worker's publish left in the event queue runs now, and it must not deliver 153
    // a second time.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace quillane
