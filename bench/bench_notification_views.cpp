// The notification views the user opens and sees arrive: the notifications overlay rebuilds its 50
// rows on every show, and each toast is built and the stack laid out again. Goal: a show of the
// overlay well under one frame of a 60 Hz display (16 ms), and a toast under 5 ms. Each round ends
// as the event loop would: the old rows deleted, then every other posted event sent. Outside an
// event loop only a pass for the deletions deletes, and only a pass for everything takes the
// delivered events out of Qt's queue: without it every deletion scans a queue that grows round by
// round.
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <QApplication>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "notifications/notification_manager.h"
#include "overlay/notifications_overlay.h"
#include "overlay/toast_manager.h"

namespace quillane {
namespace {

void settle_posted_events() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
}

void BM_OverlayRefreshFiftyRows(benchmark::State& state) {
    SharedConfig config{AppConfig{}};
    EventBus bus;
    NotificationManager manager(config, bus, nullptr);
    for (int i = 0; i < 60; ++i) {
        bus.publish(EVENT_TRACKER_DAILY_READY,
                    TrackerNotice{.title = "Mission " + std::to_string(i) + " is ready!",
                                  .body = "A body long enough to be elided at the right edge of the row"});
    }
    NotificationsOverlay overlay(config, "", &manager);
    for (auto _ : state) {
        overlay.refresh();
        settle_posted_events();
    }
    state.counters["rows"] = static_cast<double>(overlay.rows().size());
}
BENCHMARK(BM_OverlayRefreshFiftyRows)->Unit(benchmark::kMillisecond);

void BM_ShowToast(benchmark::State& state) {
    SharedConfig config{AppConfig{}};
    ToastManager toasts(config);
    toasts.set_visible(false);  // built and laid out, never painted
    Notification n;
    n.id = new_notification_id();
    n.source = "stream";
    n.title = "Someone is live";
    n.body = "Playing Entropia Universe";
    n.metadata = Json{{"channel_url", "https://twitch.example/someone"}};
    for (auto _ : state) {
        toasts.show_toast(n);
        settle_posted_events();
    }
    toasts.clear();
}
BENCHMARK(BM_ShowToast)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillane
