#include "hunt/reload_correlator.h"

#include "core/config.h"
#include "core/logging.h"
#include "hunt/combat_action_log.h"

namespace quillane {

ReloadCorrelator::ReloadCorrelator(const SharedConfig& config, CombatActionLog& combat_log,
                                   CombatRowToolUpdater update_row)
    : combat_log_(combat_log),
      update_row_(std::move(update_row)),
      window_(config.get(&AppConfig::reload_correlation_window_ms)),
      enabled_(config.get(&AppConfig::reload_correlation_enabled)) {}

int ReloadCorrelator::on_reload_drop(const std::optional<std::string>& tool_name, HuntTime time) {
    if (!enabled_ || !tool_name || tool_name->empty()) return 0;
    last_drop_time_ = time;
    last_drop_tool_ = tool_name;
    const auto actions = combat_log_.get_upgradeable_since(time - window_, "ocr_reload");
    int attributed = 0;
    for (const auto& action : actions) {
        if (action.timestamp > time) continue;  // fired after the drop: not this reload
        if (!combat_log_.update_tool(action.id, *tool_name, "ocr_reload", RELOAD_CONFIDENCE)) continue;
        if (update_row_) update_row_(action.id, *tool_name, "ocr_reload", RELOAD_CONFIDENCE);
        ++attributed;
    }
    if (attributed > 0)
        get_logger("ReloadCorrelator").debug("Reload drop: attributed {} events to {}", attributed, *tool_name);
    return attributed;
}

}  // namespace quillane
