#pragma once
// "Scan ROI Configuration": the ten regions of the skills window detector, as pixel offsets from
// the SKILLS title at its native size. Every change is published at once on
// EVENT_ROI_CONFIG_CHANGED, so that the running scanner and the scan highlight follow it before
// anything is saved; Save stores only the regions that differ from their defaults in
// scan_roi_overrides and keeps the dialog open. Runs on the GUI thread, shown modally.
#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <QDialog>

#include "core/json.h"

class QSpinBox;

namespace quillane {

class EventBus;
class SharedConfig;

class ScanRoiDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int SPIN_MIN = -2000;
    static constexpr int SPIN_MAX = 2000;

    ScanRoiDialog(SharedConfig& config, EventBus& event_bus, QWidget* parent = nullptr);

    // The spin box of a region's field ("x", "y", "w" or "h"); nullptr for another name.
    QSpinBox* spinbox(std::string_view name, std::string_view field) const;

    // Every region's current values, in ROI_NAMES order: name to [x, y, w, h].
    Json current_regions() const;
    // The regions that differ from their defaults, in ROI_NAMES order: what Save stores.
    Json changed_regions() const;

    void reset_region(std::string_view name);
    void reset_all();
    void save();

private:
    void set_region(std::string_view name, const std::array<int, 4>& values);
    void publish();

    SharedConfig& config_;
    EventBus& bus_;
    // region name to its spin boxes by field
    std::map<std::string, std::map<std::string, QSpinBox*, std::less<>>, std::less<>> spinboxes_;
};

}  // namespace quillane
