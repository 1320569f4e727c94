#pragma once
// The skill scan's progress over the game: every skill read so far, compared with the values the
// skills page holds, and the buttons "Mark Complete" (hands the readings on) and "Clear".
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "ocr/skill_records.h"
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

    // One reading of the scanner; later readings of the same skill replace earlier ones.
    void add_reading(const SkillReading& reading);
    // The readings so far, in the order the skills were first read.
    const std::vector<SkillReading>& entries() const { return entries_; }
    void mark_complete();
    void clear_entries();

signals:
    void scan_marked_complete(const std::vector<quillane::SkillReading>& readings);
    void scan_entries_cleared();

private:
    void show_count();

    EventBus& bus_;
    SkillValuesFn skill_values_fn_;
    SubscriptionId subscription_{};
    std::vector<SkillReading> entries_;
    QLabel* label_ = nullptr;
};

}  // namespace quillane
