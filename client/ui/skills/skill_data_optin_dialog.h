#pragma once
// The one question of the skill-data contribution: whether the user contributes, and whether the
// skills changed during the scan (then the next full and clean scan is sent instead). Closing the
// window any other way than with a button declines.
#include <QDialog>

class QPushButton;
class QRadioButton;
class QWidget;

namespace quillane {

class AppSignals;
class EventBus;

class SkillDataOptinDialog : public QDialog {
    Q_OBJECT

public:
    explicit SkillDataOptinDialog(QWidget* parent = nullptr);

    // The answer, once the dialog has closed; both false until "Contribute" is pressed.
    bool accepted_result() const { return accepted_result_; }
    bool skills_changed() const { return skills_changed_; }

    QPushButton* decline_button() const { return decline_button_; }
    QPushButton* contribute_button() const { return contribute_button_; }
    QRadioButton* current_choice() const { return current_choice_; }
    QRadioButton* changed_choice() const { return changed_choice_; }

private:
    bool accepted_result_ = false;
    bool skills_changed_ = false;
    QPushButton* decline_button_ = nullptr;
    QPushButton* contribute_button_ = nullptr;
    QRadioButton* current_choice_ = nullptr;
    QRadioButton* changed_choice_ = nullptr;
};

// The page's side of the exchange: each bridged skill_data_optin_prompt runs the dialog modally
// over page on the GUI thread and publishes the answer as EVENT_SKILL_DATA_OPTIN_RESULT on bus
// (when there is one). The prompt's payload is not read.
void connect_skill_data_optin(QWidget& page, AppSignals& bridge, EventBus* bus);

}  // namespace quillane
