#pragma once
// The skill scan's progress over the game: every skill read so far, compared with the values the
// skills page holds, and the buttons "Mark Complete" (hands the readings on) and "Clear".
#include <functional>
#include <map>
#include <string>

#include "core/event_bus.h"
#include "core/json.h"
#include "overlay/overlay_widget.h"

class QLabel;

namespace quillane {

class ScanSummaryOverlay : public OverlayWidget {
    Q_OBJECT

public:
    using SkillValuesFn = std::function<std::map<std::string, double>()>;

    ScanSummaryOverlay(SharedConfig& config, const std::string& config_path, EventBus& event_bus,
                       OverlayManager* manager, SkillValuesFn skill_values_fn);
    ~ScanSummaryOverlay() override;

    // One reading of the scanner ({"skill_name", "current_points"}); later readings of the same
    // skill replace earlier ones.
    void add_reading(const Json& reading);
    // The readings so far, in the order the skills were first read.
    const Json& entries() const { return entries_; }
    void mark_complete();
    void clear_entries();

signals:
    void scan_marked_complete(const quillane::Json& skills);
    void scan_entries_cleared();

private:
    void show_count();

    EventBus& bus_;
    SkillValuesFn skill_values_fn_;
    SubscriptionId subscription_{};
    Json entries_ = Json::array();
    QLabel* label_ = nullptr;
};

}  // namespace quillane
