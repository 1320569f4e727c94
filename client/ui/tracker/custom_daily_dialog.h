#pragma once
// The modal dialog that defines a custom daily or edits one: its name, cooldown (an amount and a
// unit), what starts the cooldown, its planet and an optional waypoint, whose planet fills the
// planet field as the user types it. After "Save" the result waits in result_data().
#include <optional>

#include <QDialog>

#include "tracker/tracker_rules.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quillane {

inline constexpr int CUSTOM_DAILY_DIALOG_WIDTH = 400;

class CustomDailyDialog : public QDialog {
    Q_OBJECT

public:
    // existing: the custom daily to edit, or null for a new one.
    CustomDailyDialog(QWidget* parent, const TrackedMission* existing);

    // Set by "Save"; absent until then.
    const std::optional<CustomDailyResult>& result_data() const { return result_; }

    QLineEdit* name_field() const { return name_; }
    QSpinBox* amount_box() const { return amount_; }
    QComboBox* unit_list() const { return unit_; }
    QComboBox* starts_on_list() const { return starts_on_; }
    QLineEdit* planet_field() const { return planet_; }
    QLineEdit* waypoint_field() const { return waypoint_; }
    QPushButton* save_button() const { return save_; }

    // "Save": with a name the dialog closes accepted; without one nothing happens.
    void save();

private:
    QLineEdit* name_ = nullptr;
    QSpinBox* amount_ = nullptr;
    QComboBox* unit_ = nullptr;
    QComboBox* starts_on_ = nullptr;
    QLineEdit* planet_ = nullptr;
    QLineEdit* waypoint_ = nullptr;
    QPushButton* save_ = nullptr;
    std::optional<CustomDailyResult> result_;
};

}  // namespace quillane
