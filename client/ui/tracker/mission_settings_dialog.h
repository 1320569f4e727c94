#pragma once
// The modal notification settings of one tracked entry: notices on or off, and how many minutes
// before the end the "ready soon" notice comes. "Save" closes it accepted.
#include <QDialog>

#include "tracker/tracked_mission.h"

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace quillane {

inline constexpr int MISSION_SETTINGS_WIDTH = 320;

class MissionSettingsDialog : public QDialog {
    Q_OBJECT

public:
    MissionSettingsDialog(QWidget* parent, const TrackedMission& entry);

    bool notify() const;
    int minutes_before() const;

    QCheckBox* notify_box() const { return notify_; }
    QSpinBox* minutes_box() const { return minutes_; }
    QPushButton* save_button() const { return save_; }

private:
    QCheckBox* notify_ = nullptr;
    QSpinBox* minutes_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace quillane
