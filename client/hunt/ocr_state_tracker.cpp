#include "hunt/ocr_state_tracker.h"

#include <exception>

#include "core/events.h"
#include "core/logging.h"

namespace quillane {

namespace {

const Logger& log() {
    static const Logger& logger = get_logger("OCRState");
    return logger;
}

std::optional<double> real_field(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<bool> bool_field(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::string> text_field(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

OCRStateTracker::OCRStateTracker(EventBus* bus, HuntClock clock)
    : bus_(bus), clock_(clock ? std::move(clock) : system_hunt_clock()) {
    if (!bus_) return;
    auto add = [this](std::string_view event, std::function<void(const Payload&)> fn) {
        subscriptions_.emplace_back(event, bus_->subscribe(event, std::move(fn)));
    };
    add(EVENT_PLAYER_STATUS_UPDATE, [this](const Payload& p) { on_player_status(p.to_json()); });
    add(EVENT_PLAYER_STATUS_LOST, [this](const Payload&) { on_player_status_lost(); });
    add(EVENT_TARGET_LOCK_UPDATE, [this](const Payload& p) { on_target_lock(p.to_json()); });
    add(EVENT_TARGET_LOCK_LOST, [this](const Payload&) { on_target_lock_lost(); });
    add(EVENT_RADAR_COORDINATES, [this](const Payload& p) { on_radar(p.to_json()); });
    add(EVENT_RADAR_LOST, [this](const Payload&) { on_radar_lost(); });
    add(EVENT_ACTIVE_TOOL_CHANGED, [this](const Payload& p) { on_active_tool(p.to_json()); });
}

OCRStateTracker::~OCRStateTracker() {
    stop();
}

void OCRStateTracker::stop() {
    std::vector<std::pair<std::string_view, SubscriptionId>> subscriptions;
    {
        std::lock_guard lock(subscriptions_mutex_);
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
        if (kind == "status")
            seen = state_.status_last_seen;
        else if (kind == "target")
            seen = state_.target_last_seen;
        else if (kind == "location")
            seen = state_.location_last_seen;
        else if (kind == "tool")
            seen = state_.tool_last_seen;
        else
            return true;
    }
    return !seen || clock_() - *seen > STALE_THRESHOLD;
}

void OCRStateTracker::on_player_status(const Json& reading) {
    const auto now = clock_();
    std::vector<ReloadDropListener> to_call;
    std::optional<std::string> drop_tool;
    {
        std::lock_guard lock(mutex_);
        state_.status_last_seen = now;
        if (!reading.is_object()) return;
        state_.health_pct = real_field(reading, "health_pct");
        state_.tool_equipped = bool_field(reading, "tool_equipped");
        if (const auto reload = real_field(reading, "reload_pct")) {
            if (previous_reload_) {
                if (*previous_reload_ < 1.0 && *reload >= 1.0) state_.reload_completed_at = now;
                if (*previous_reload_ >= 1.0 && *reload < 1.0) {
                    state_.reload_dropped_at = now;
                    state_.reload_drop_tool = state_.ocr_tool_name;
                    drop_tool = state_.ocr_tool_name;
                    to_call = listeners_;
                }
            }
            previous_reload_ = reload;
            state_.reload_pct = reload;
        }
    }
    for (const auto& listener : to_call) {
        try {
            listener(drop_tool, now);
        } catch (const std::exception& e) {
            log().error("Reload drop callback error: {}", e.what());
        } catch (...) {
            log().error("Reload drop callback error: {}", "unknown error");
        }
    }
}

void OCRStateTracker::on_player_status_lost() {
    std::lock_guard lock(mutex_);
    state_.health_pct.reset();
    state_.reload_pct.reset();
    state_.tool_equipped.reset();
    previous_reload_.reset();
}

void OCRStateTracker::on_target_lock(const Json& reading) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    state_.target_last_seen = now;
    if (!reading.is_object()) return;
    state_.target_hp_pct = real_field(reading, "hp_pct");
    state_.target_is_shared = bool_field(reading, "is_shared");
    state_.target_raw_name = text_field(reading, "raw_name");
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
    state_.location_last_seen = now;
    if (!reading.is_object()) return;
    state_.lon = real_field(reading, "lon");
    state_.lat = real_field(reading, "lat");
    state_.location_confidence = real_field(reading, "confidence").value_or(0.0);
}

void OCRStateTracker::on_radar_lost() {
    std::lock_guard lock(mutex_);
    state_.lon.reset();
    state_.lat.reset();
    state_.location_confidence = 0.0;
}

void OCRStateTracker::on_active_tool(const Json& reading) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    state_.tool_last_seen = now;
    if (reading.is_object()) {
        state_.ocr_tool_name = text_field(reading, "tool_name");
    } else if (reading.is_string() && !reading.get<std::string>().empty()) {
        state_.ocr_tool_name = reading.get<std::string>();
    } else {
        state_.ocr_tool_name.reset();
    }
}

}  // namespace quillane
