#pragma once
// The system-wide hotkeys of the capture actions (screenshot, save clip, recording and, in
// development builds, radar recalibration). Each press publishes EVENT_HOTKEY_TRIGGERED with the
// action's HotkeyTrigger on the hotkey facility's thread. The overlay hotkeys are the overlay
// manager's, not these.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"

namespace quillane {

class EventBus;
class HotkeyFacility;
class PlatformBackend;

struct HotkeyAction {
    std::string_view config_key;
    std::string_view action;
    std::string AppConfig::*field;
};

// HOTKEY_ACTIONS in registration order; the radar entry only in a development build.
const std::vector<HotkeyAction>& hotkey_actions(bool dev_build);

using HotkeyFacilityFactory = std::function<std::unique_ptr<HotkeyFacility>()>;

class HotkeyManager {
public:
    HotkeyManager(SharedConfig& config, EventBus& event_bus);
    // For tests and other desktops: the backend asked about hotkey support, the facility maker
    // and the build channel.
    HotkeyManager(SharedConfig& config, EventBus& event_bus, PlatformBackend& backend,
                  HotkeyFacilityFactory make_facility, bool dev_build);
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Registers every configured hotkey.
    void start();
    // Unregisters everything; safe to call twice and from two threads at once.
    void stop();
    // stop, take the record, start.
    void reload(SharedConfig& config);

    // The combinations registered now, in registration order.
    std::vector<std::string> registered() const;

private:
    SharedConfig* config_;
    EventBus& bus_;
    PlatformBackend& backend_;
    HotkeyFacilityFactory make_facility_;
    bool dev_build_;

    mutable std::mutex mutex_;  // guards facility_ and registered_; start and stop run on two threads
    std::unique_ptr<HotkeyFacility> facility_;
    std::vector<std::string> registered_;
};

}  // namespace quillane
