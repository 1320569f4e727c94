/*
 * Ties key combinations from the configuration to events on the bus. start makes the facility and
 * registers each configured combination with a callback that publishes the action's name; stop
 * takes them back and ends the facility; reload does both around a change of configuration. start
 * does not clear earlier registrations, so a restart goes through stop first.
 */
#include "hotkeys/hotkey_manager.h"

#include "core/build_info.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "hotkeys/hotkey_events.h"
#include "platform/hotkey_facility.h"
#include "platform/platform.h"

namespace quillane {
namespace {

const Logger& log() { return get_logger("HotkeyManager"); }

}  // namespace

// Both lists are built once, on first use, and live until the program ends, so the returned
// reference stays valid. The development list starts as a copy of the release list, which keeps
// the shared order.
const std::vector<HotkeyAction>& hotkey_actions(bool dev_build) {
    static const std::vector<HotkeyAction> release = {
        {"hotkey_screenshot", "screenshot", &AppConfig::hotkey_screenshot},
        {"hotkey_save_clip", "save_clip", &AppConfig::hotkey_save_clip},
        {"hotkey_toggle_recording", "toggle_recording", &AppConfig::hotkey_toggle_recording},
    };
    static const std::vector<HotkeyAction> dev = [] {
        auto all = release;
        all.push_back({"hotkey_radar_recalibrate", "radar_recalibrate", &AppConfig::hotkey_radar_recalibrate});
        return all;
    }();
    return dev_build ? dev : release;
}

HotkeyManager::HotkeyManager(SharedConfig& config, EventBus& event_bus)
    : HotkeyManager(config, event_bus, backend(), create_hotkey_facility, is_dev_build()) {}

HotkeyManager::HotkeyManager(SharedConfig& config, EventBus& event_bus, PlatformBackend& backend,
                             HotkeyFacilityFactory make_facility, bool dev_build)
    : config_(&config),
      bus_(event_bus),
      backend_(backend),
      make_facility_(std::move(make_facility)),
      dev_build_(dev_build) {}

// The registered callbacks capture this, so they must be gone before the members are.
HotkeyManager::~HotkeyManager() { stop(); }

void HotkeyManager::start() {
    if (!backend_.supports_global_hotkeys()) return;
    std::lock_guard lock(mutex_);
    // Calling an empty std::function would throw, so a missing maker counts as no facility.
    if (!facility_) facility_ = make_facility_ ? make_facility_() : nullptr;
    if (!facility_) {
        log().warning("keyboard library not installed — skipping");
        return;
    }
    // One snapshot serves the whole loop, so all combinations come from the same state of the
    // configuration.
    AppConfig values = config_->snapshot();
    for (const auto& entry : hotkey_actions(dev_build_)) {
        const std::string& combination = values.*entry.field;
        if (combination.empty()) continue;
        std::string action(entry.action);
        try {
            facility_->add_hotkey(combination,
                                  [this, action] { bus_.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{action}); });
            // Reached only if add_hotkey did not throw, so stop removes just what was really
            // registered; a failure skips that one action.
            registered_.push_back(combination);
            log().info("Registered: {} -> {}", combination, action);
        } catch (const std::exception& e) {
            log().warning("Failed to register {}: {}", combination, e.what());
        }
    }
}

void HotkeyManager::stop() {
    std::unique_ptr<HotkeyFacility> facility;
    {
        std::lock_guard lock(mutex_);
        if (!facility_) return;
        for (const auto& combination : registered_) {
            try {
                facility_->remove_hotkey(combination);
            } catch (const std::exception&) {
                // One combination that will not go away must not keep the others registered.
            }
        }
        registered_.clear();
        // The move leaves facility_ null, so a second stop returns early.
        facility = std::move(facility_);
    }
    // Ending the facility's thread happens outside the lock: a press being handled may be
    // publishing right now.
    facility.reset();
}

void HotkeyManager::reload(SharedConfig& config) {
    stop();
    {
        // Locked only for the swap: stop and start take the same non-recursive mutex themselves.
        std::lock_guard lock(mutex_);
        config_ = &config;
    }
    start();
}

std::vector<std::string> HotkeyManager::registered() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

}  // namespace quillane
