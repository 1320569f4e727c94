/*
 * Keeps the newest reading of each kind that comes over the event bus, stamped with the clock as
 * it arrives, and hands out copies of the whole. The constructor ties one handler to each event,
 * and the handlers write their own part of the state under one mutex. Player-status readings are
 * also compared with the reload value before them; a fall from full calls the registered listeners
 * with the tool name last reported by the active-tool event. A loss event clears the values but
 * leaves the last-seen time, so staleness depends on time alone.
 */
#include "hunt/ocr_state_tracker.h"

#include <exception>

#include "core/json_field.h"
#include "core/logging.h"
#include "hunt/hunt_events.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/radar/radar_events.h"

namespace quillane {

namespace {

const Logger& ocr_state_tracker_log() {
    static const Logger& logger = get_logger("OCRState");
    return logger;
}

}  // namespace

OCRStateTracker::OCRStateTracker(EventBus* bus, HuntClock clock)
    : bus_(bus), clock_(clock ? std::move(clock) : system_hunt_clock()) {
    // Without a bus there is nothing to subscribe to: the list stays empty, so stop() never
    // reaches the null pointer, and the handlers can still be called directly.
    if (!bus_) return;
    // The radar readings have no records yet: their maps are read through the shared helper.
    auto add = [this](const auto& event, auto fn) {
        // The name is kept as a view for stop(), so the text behind it must outlive the
        // subscription.
        subscriptions_.emplace_back(event.name, bus_->subscribe(event, std::move(fn)));
    };
    add(EVENT_PLAYER_STATUS_UPDATE, [this](const PlayerStatusUpdate& reading) { on_player_status(reading); });
    add(EVENT_PLAYER_STATUS_LOST, [this] { on_player_status_lost(); });
    add(EVENT_TARGET_LOCK_UPDATE, [this](const TargetLockUpdate& reading) { on_target_lock(reading); });
    add(EVENT_TARGET_LOCK_LOST, [this] { on_target_lock_lost(); });
    add(EVENT_RADAR_COORDINATES, [this](const Json& reading) { on_radar(reading); });
    add(EVENT_RADAR_LOST, [this] { on_radar_lost(); });
    add(EVENT_ACTIVE_TOOL_CHANGED, [this](const ActiveToolChange& change) { on_active_tool(change); });
}

OCRStateTracker::~OCRStateTracker() { stop(); }

void OCRStateTracker::stop() {
    std::vector<std::pair<std::string_view, SubscriptionId>> subscriptions;
    {
        std::lock_guard lock(subscriptions_mutex_);
        // Swapping the list out gives each id to one caller only: a second stop() finds an empty
        // list. The bus is then called without the lock.
        subscriptions.swap(subscriptions_);
    }
    for (const auto& [event, id] : subscriptions) bus_->unsubscribe(event, id);
}

OCRState OCRStateTracker::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void OCRStateTracker::on_reload_drop(ReloadDropListener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

bool OCRStateTracker::is_stale(const std::string& kind) const {
    std::optional<HuntTime> seen;
    {
        std::lock_guard lock(mutex_);
        if (kind == "status") seen = state_.status_last_seen;
        else if (kind == "target") seen = state_.target_last_seen;
        else if (kind == "location") seen = state_.location_last_seen;
        else if (kind == "tool") seen = state_.tool_last_seen;
        else return true;
    }
    // The limit itself still counts as fresh: a reading exactly 10 s old is not stale, one a
    // moment older is.
    return !seen || clock_() - *seen > STALE_THRESHOLD;
}

void OCRStateTracker::on_player_status(const PlayerStatusUpdate& reading) {
    // Read once, so that the last-seen time, the drop time and the time given to the listeners are
    // equal.
    const auto now = clock_();
    std::vector<ReloadDropListener> to_call;
    std::optional<std::string> drop_tool;
    {
        std::lock_guard lock(mutex_);
        state_.status_last_seen = now;
        state_.health_pct = reading.health_pct;
        state_.tool_equipped = reading.tool_equipped;
        // A reading without a reload value keeps the old baseline: 1.0, none, 0.2 still counts as
        // a drop.
        if (const auto reload = reading.reload_pct) {
            if (previous_reload_) {
                // Only crossing full matters: 0.6 to 1.0 completes a reload, 1.0 to 0.3 is a drop,
                // 0.3 to 0.1 is neither. The first value seen only sets the baseline.
                if (*previous_reload_ < 1.0 && *reload >= 1.0) state_.reload_completed_at = now;
                if (*previous_reload_ >= 1.0 && *reload < 1.0) {
                    state_.reload_dropped_at = now;
                    state_.reload_drop_tool = state_.ocr_tool_name;
                    drop_tool = state_.ocr_tool_name;
                    // Copied under the lock and called after it, so a listener may call state()
                    // without a deadlock.
                    to_call = listeners_;
                }
            }
            previous_reload_ = reload;
            state_.reload_pct = reload;
        }
    }
    for (const auto& listener : to_call) {
        // An exception ends only the listener that threw it; the next ones still hear of the drop.
        try {
            listener(drop_tool, now);
        } catch (const std::exception& e) {
            ocr_state_tracker_log().error("Reload drop callback error: {}", e.what());
        } catch (...) {
            ocr_state_tracker_log().error("Reload drop callback error: {}", "unknown error");
        }
    }
}

void OCRStateTracker::on_player_status_lost() {
    std::lock_guard lock(mutex_);
    state_.health_pct.reset();
    state_.reload_pct.reset();
    state_.tool_equipped.reset();
    // Without a baseline the first value after a loss cannot be a drop: 1.0, lost, 0.4 calls
    // nobody.
    previous_reload_.reset();
}

void OCRStateTracker::on_target_lock(const TargetLockUpdate& reading) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    state_.target_last_seen = now;
    state_.target_hp_pct = reading.hp_pct;
    state_.target_is_shared = reading.is_shared;
    state_.target_raw_name = reading.raw_name;
}

void OCRStateTracker::on_target_lock_lost() {
    std::lock_guard lock(mutex_);
    state_.target_hp_pct.reset();
    state_.target_is_shared.reset();
    state_.target_raw_name.reset();
}

void OCRStateTracker::on_radar(const Json& reading) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    // Stamped before the shape is checked, so a reading that is no object counts as seen but keeps
    // the old coordinates.
    state_.location_last_seen = now;
    if (!reading.is_object()) return;
    // A coordinate missing from the reading becomes empty here instead of keeping its older value,
    // so the pair does not mix two readings.
    state_.lon = json_field<double>(reading, "lon");
    state_.lat = json_field<double>(reading, "lat");
    state_.location_confidence = json_field<double>(reading, "confidence").value_or(0.0);
}

void OCRStateTracker::on_radar_lost() {
    std::lock_guard lock(mutex_);
    state_.lon.reset();
    state_.lat.reset();
    state_.location_confidence = 0.0;
}

void OCRStateTracker::on_active_tool(const ActiveToolChange& change) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    state_.tool_last_seen = now;
    state_.ocr_tool_name = change.tool_name;
}

}  // namespace quillane
