#pragma once
// The latest on-screen reading of each kind (player status, target lock, radar, active tool) with
// the time it arrived, and the reload-bar drops that tell the tool on screen was just used.
// Readings arrive on the detectors' threads; one mutex guards the state, and drop listeners are
// called after it is released (the tracker's listener takes the tracker's serialisation, under
// which the tracker also reads this state).
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "core/json.h"
#include "hunt/hunt_clock.h"
#include "hunt/hunt_events.h"

namespace quillane {

struct OCRState {
    std::optional<double> health_pct;
    std::optional<double> reload_pct;  // 1.0 = full
    std::optional<HuntTime> reload_completed_at;
    std::optional<HuntTime> reload_dropped_at;
    std::optional<std::string> reload_drop_tool;
    std::optional<bool> tool_equipped;
    std::optional<HuntTime> status_last_seen;
    std::optional<double> target_hp_pct;
    std::optional<bool> target_is_shared;
    std::optional<std::string> target_raw_name;
    std::optional<HuntTime> target_last_seen;
    std::optional<double> lon;
    std::optional<double> lat;
    double location_confidence = 0.0;
    std::optional<HuntTime> location_last_seen;
    std::optional<std::string> ocr_tool_name;
    std::optional<HuntTime> tool_last_seen;
};

using ReloadDropListener = std::function<void(const std::optional<std::string>& tool_name, HuntTime time)>;

class OCRStateTracker {
public:
    static constexpr std::chrono::seconds STALE_THRESHOLD{10};

    // Subscribes to the player-status, target-lock, radar and active-tool events; bus may be null.
    explicit OCRStateTracker(EventBus* bus, HuntClock clock = system_hunt_clock());
    ~OCRStateTracker();
    OCRStateTracker(const OCRStateTracker&) = delete;
    OCRStateTracker& operator=(const OCRStateTracker&) = delete;

    // Unsubscribes; safe to call twice and from two threads.
    void stop();

    OCRState state() const;
    void on_reload_drop(ReloadDropListener listener);
    // "status", "target", "location" or "tool": never seen, unknown kind, or older than 10 s.
    bool is_stale(const std::string& kind) const;

    // The readings by their map forms (what the events carry).
    void on_player_status(const PlayerStatusUpdate& reading);
    void on_player_status_lost();
    void on_target_lock(const TargetLockUpdate& reading);
    void on_target_lock_lost();
    void on_radar(const Json& reading);
    void on_radar_lost();
    void on_active_tool(const ActiveToolChange& change);

private:
    EventBus* bus_;
    HuntClock clock_;
    std::mutex subscriptions_mutex_;  // guards subscriptions_
    std::vector<std::pair<std::string_view, SubscriptionId>> subscriptions_;

    mutable std::mutex mutex_;  // guards state_, previous_reload_, listeners_
    OCRState state_;
    std::optional<double> previous_reload_;
    std::vector<ReloadDropListener> listeners_;
};

}  // namespace quillane
