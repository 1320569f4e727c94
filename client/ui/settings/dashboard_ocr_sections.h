#pragma once
// Two sections of the settings page: Dashboard (the filters of the globals and trade tickers) and
// OCR (the capture backend with its warning on older Windows, the HDR and trace switches, the skill
// scanner's switch and regions, the skill-data opt-in, and each game-screen detector's switch,
// threshold and regions).
//
// "Enable skill scanner" is the scan loop's ocr_auto_scan_enabled, which it follows at its next
// turn; overlay_enabled (the overlay manager's focus polling) has no box. The opt-in box shows the
// stored consent again each time the page is shown, so an opt-in made on the skills page is kept.
#include <QObject>

#include "ui/settings/section_layout.h"

class QGroupBox;
class QPushButton;

namespace quillane {

class SettingBinding;

// The lowest Windows build at which Windows Graphics Capture can be throttled.
inline constexpr int WGC_MIN_UPDATE_INTERVAL_BUILD = 22621;

QGroupBox* build_dashboard_section(SettingsContext& context, QWidget* parent);

class OcrSection : public QObject {
    Q_OBJECT

public:
    OcrSection(SettingsContext& context, QWidget* parent);
    QGroupBox* box() const { return box_; }
    QPushButton* reset_button() const { return reset_; }
    QPushButton* scan_roi_button() const { return scan_roi_; }
    QPushButton* roi_button(int detector) const { return detector_roi_[detector]; }

    // The four thresholds back to 0.9 and 80; one save follows.
    void reset_thresholds();

private:
    SettingsContext& context_;
    QGroupBox* box_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* scan_roi_ = nullptr;
    QPushButton* detector_roi_[3] = {};
    SettingBinding* thresholds_[3] = {};
    SettingBinding* text_threshold_ = nullptr;
};

}  // namespace quillane
