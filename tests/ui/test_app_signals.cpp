/*
 * Checks the bridge that turns events published on an EventBus into Qt signals of AppSignals.
 * wire_signals subscribes the signals to the bus and must run before a publish for it to arrive;
 * earlier events are not replayed. A payload travels from publish through the signal to the
 * connected slots as the same object. Slots run inside publish when it is called on the GUI
 * thread, and wait for the GUI event loop when it is called on a worker.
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
#include "core/events.h"
#include "ui/app_signals.h"
#include "ui_wait.h"

namespace quillane {
namespace {

struct Marker {
    int value;
};

// The signal a bridged event feeds: its own name, but "combat" and "global" feed combat_event
// and global_event.
std::string signal_name_for(std::string_view event) {
    if (event == EVENT_COMBAT) return "combat_event";
    if (event == EVENT_GLOBAL) return "global_event";
    return std::string(event);
}

// The fixed positions pin the declaration order: a signal inserted in the middle shifts the later
// ones and fails here.
TEST(AppSignals, DeclaresSixtySevenSignalsWithTheDirectOnesInPlace) {
    AppSignals app_signals;
    const QMetaObject* meta = app_signals.metaObject();
    std::vector<std::string> names;
    // Starting at methodOffset leaves out the signals inherited from QObject, such as destroyed.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            names.push_back(meta->method(i).name().toStdString());
    }
    ASSERT_EQ(names.size(), 67U);
    EXPECT_EQ(names[0], "auth_state_changed");
    EXPECT_EQ(names[39], "new_news_post");
    EXPECT_EQ(names[40], "new_event");
    EXPECT_EQ(names[50], "inventory_open_wiki");
    EXPECT_EQ(names[66], "open_entity_overlay");
}

TEST(AppSignals, EachBridgedEventFeedsExactlyItsOwnSignal) {
    EventBus bus;
    AppSignals app_signals;
    wire_signals(bus, app_signals);

    const QMetaObject* meta = app_signals.metaObject();
    // Held by pointer because a QSignalSpy is a QObject and cannot be copied or moved.
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            spies[method.name().toStdString()] = std::make_unique<QSignalSpy>(&app_signals, method);
    }

    int bridged = 0;
    for (const EventInfo& info : ALL_EVENTS) {
        // Each payload carries its event's own name, so a signal fed by the wrong event shows up
        // in the comparison below.
        bus.publish(info.name, Json{{"event", std::string(info.name)}});
        if (!info.bridged) {
            EXPECT_EQ(bus.subscriber_count(info.name), 0U) << info.name;
            continue;
        }
        ++bridged;
        const std::string name = signal_name_for(info.name);
        // Must come before the lookup: operator[] on a missing name would insert a null pointer,
        // and the next line would dereference it.
        ASSERT_TRUE(spies.contains(name)) << name;
        ASSERT_EQ(spies[name]->count(), 1) << name;
        // Taking the record out returns the count to 0. A stray emission before this event's turn
        // makes its count 2, and one after it is caught by the final loop.
        const auto payload = spies[name]->takeFirst().at(0).value<Payload>();
        EXPECT_EQ(payload.to_json()["event"], std::string(info.name));
    }
    // Keeps the loop from passing with events skipped by mistake. Of the 67 signals, 4 have no
    // event behind them.
    EXPECT_EQ(bridged, 63);
    for (const auto& [name, spy] : spies) EXPECT_EQ(spy->count(), 0) << name << " fired for another event";
}

TEST(AppSignals, ReceiversGetThePublishedObjectItself) {
    EventBus bus;
    AppSignals app_signals;
    wire_signals(bus, app_signals);
    const Payload published = Payload::of(Marker{7});
    const Marker* received = nullptr;
    QObject::connect(&app_signals, &AppSignals::skill_gain, &app_signals,
                     [&](const Payload& payload) { received = payload.get<Marker>(); });
    bus.publish(EVENT_SKILL_GAIN, published);
    // Compares addresses, not values: an equal copy of the marker would fail.
    EXPECT_EQ(received, published.get<Marker>());
}

TEST(AppSignals, EventsPublishedBeforeWiringReachNoWidget) {
    EventBus bus;
    AppSignals app_signals;
    QSignalSpy spy(&app_signals, &AppSignals::global_event);
    bus.publish(EVENT_GLOBAL, Json{{"value", 1}});
    wire_signals(bus, app_signals);
    // Gives anything queued by the early publish a chance to arrive before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
    bus.publish(EVENT_GLOBAL, Json{{"value", 2}});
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
    bus.publish(EVENT_NOTIFICATION, Json{{"title", "now"}});
    // No event loop runs between publish and this check, so the slot must have been called
    // directly.
    EXPECT_EQ(label.text(), "now");
}

TEST(AppSignals, WorkerPublishReachesTheLabelOnlyWhenTheGuiLoopRunsAndInOrder) {
    EventBus bus;
    AppSignals app_signals;
    wire_signals(bus, app_signals);
    QLabel label;
    std::vector<std::string> seen;
    // The label as context object ties the slot to the GUI thread, so the worker's emissions are
    // queued. It also means seen is touched by that thread alone and needs no lock.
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

    // Queued calls to one receiver arrive in the order they were posted, so first precedes second
    // and the label ends on second.
    ASSERT_TRUE(testing::run_events_until([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(label.text(), "second");
}

}  // namespace
}  // namespace quillane
