#pragma once
// On a reload-bar drop, attributes the shots of the last moment (the correlation window) to the
// tool on screen, in the session's combat action log and in the stored combat rows.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "hunt/hunt_clock.h"

namespace quillane {

class CombatActionLog;
class SharedConfig;

// Writes a new attribution into the stored combat row (the store's update_combat_event_tool).
using CombatRowToolUpdater = std::function<void(const std::string& action_id, const std::string& tool_name,
                                                const std::string& source, double confidence)>;

class ReloadCorrelator {
public:
    static constexpr double RELOAD_CONFIDENCE = 0.95;

    // Reads reload_correlation_window_ms and reload_correlation_enabled once.
    ReloadCorrelator(const SharedConfig& config, CombatActionLog& combat_log, CombatRowToolUpdater update_row);

    // The number of shots attributed to the tool.
    int on_reload_drop(const std::optional<std::string>& tool_name, HuntTime time);
    const std::optional<std::string>& last_drop_tool() const { return last_drop_tool_; }
    const std::optional<HuntTime>& last_drop_time() const { return last_drop_time_; }

private:
    CombatActionLog& combat_log_;
    CombatRowToolUpdater update_row_;
    HuntTime::duration window_;
    bool enabled_;
    std::optional<std::string> last_drop_tool_;
    std::optional<HuntTime> last_drop_time_;
};

}  // namespace quillane
