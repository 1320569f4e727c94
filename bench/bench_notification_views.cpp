// The notification views the user opens and sees arrive: the notifications overlay rebuilds its 50
// rows on every show, and each toast is built and the stack laid out again. Goal: a show of the
// overlay well under one frame of a 60 Hz display (16 ms), and a toast under 5 ms.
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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    toasts.clear();
}
BENCHMARK(BM_ShowToast)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillane
