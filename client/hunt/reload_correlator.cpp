/*
 * Credits recent shots to the tool named in a reload drop. It asks the combat log for the
 * upgradeable actions since the start of the window, renames them there, and passes on to the row
 * updater only those the log accepted, so the stored rows follow the log.
 */
#include "hunt/reload_correlator.h"

#include "core/checked_number.h"
#include "core/config.h"
#include "core/logging.h"
#include "hunt/combat_action_log.h"

namespace quillane {

ReloadCorrelator::ReloadCorrelator(const SharedConfig& config, CombatActionLog& combat_log,
                                   CombatRowToolUpdater update_row)
    : combat_log_(combat_log),
      update_row_(std::move(update_row)),
      window_(
          configured_duration("reload_correlation_window_ms", config.get(&AppConfig::reload_correlation_window_ms))),
      enabled_(config.get(&AppConfig::reload_correlation_enabled)) {}

int ReloadCorrelator::on_reload_drop(const std::optional<std::string>& tool_name, HuntTime time) {
    if (!enabled_ || !tool_name || tool_name->empty()) return 0;
    // Remembered even if no shot is found; a disabled correlator or an unnamed tool leaves the
    // former drop in place.
    last_drop_time_ = time;
    last_drop_tool_ = tool_name;
    // A window reaching before what the clock can tell takes every shot up to the drop.
    const auto since = checked_add(time, -window_).value_or(HuntTime::min());
    // With a window of 500 ms, a drop at 5.0 s looks at shots from 4.5 s on.
    const auto actions = combat_log_.get_upgradeable_since(since, "ocr_reload");
    int attributed = 0;
    for (const auto& action : actions) {
        if (action.timestamp > time) continue;  // fired after the drop: not this reload
        // A shot the log refuses is neither counted nor written to its row.
        if (!combat_log_.update_tool(action.id, *tool_name, "ocr_reload", RELOAD_CONFIDENCE)) continue;
        if (update_row_) update_row_(action.id, *tool_name, "ocr_reload", RELOAD_CONFIDENCE);
        ++attributed;
    }
    if (attributed > 0)
        get_logger("ReloadCorrelator").debug("Reload drop: attributed {} events to {}", attributed, *tool_name);
    return attributed;
}

}  // namespace quillane
