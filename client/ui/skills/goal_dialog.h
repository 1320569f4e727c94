#pragma once
// The modal dialog that adds or edits one skill goal: points in a skill or a level in a
// profession, with the starting point progress is measured from. For skills the target can be
// picked from the rank table. It stores nothing: the dashboard writes the result. GUI thread only.
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "ocr/scanner/skill_reference.h"
#include "skills/skill_metadata.h"
#include "ui/skills/skill_dashboard_model.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace quillane {

struct GoalDialogInputs {
    std::vector<SkillMeta> metadata;
    std::vector<ProfessionMeta> professions;
    SkillPoints values;
    ProfessionLevels levels;
    std::vector<RankThreshold> ranks;   // any order
    std::optional<SkillGoal> existing;  // editing this goal
};

// The arguments of the store's add_goal.
struct GoalResult {
    std::string goal_type;
    std::string target_name;
    double target_value = 0.0;
    double start_value = 0.0;
};

// The rank the dialog names for points: none without ranks or at 0 points or less; below the
// lowest threshold the lowest rank. ranks sorted lowest first.
std::optional<std::string> goal_rank_name(double points, const std::vector<RankThreshold>& ranks);

// Said under an empty target list: the lists come from the game-data service.
inline constexpr const char* GOAL_NO_SKILLS_TEXT =
    "No skills to pick from yet: the skill list comes from the game-data service, which has not answered. Type a "
    "skill's name, or open this dialog again once you are online.";
inline constexpr const char* GOAL_NO_PROFESSIONS_TEXT =
    "No professions to pick from yet: the profession list comes from the game-data service, which has not "
    "answered. Type a profession's name, or open this dialog again once you are online.";

class GoalDialog : public QDialog {
    Q_OBJECT

public:
    explicit GoalDialog(GoalDialogInputs inputs, QWidget* parent = nullptr);

    // Absent until accepted.
    const std::optional<GoalResult>& get_goal() const { return result_; }
    // An empty target keeps the dialog open.
    void accept() override;

    QRadioButton* skill_radio() const { return skill_radio_; }
    QRadioButton* profession_radio() const { return profession_radio_; }
    QComboBox* target_box() const { return target_box_; }
    QLabel* current_label() const { return current_label_; }
    QDoubleSpinBox* start_field() const { return start_field_; }
    QPushButton* reset_button() const { return reset_button_; }
    QLabel* start_hint() const { return start_hint_; }
    QDoubleSpinBox* target_field() const { return target_field_; }
    QComboBox* rank_box() const { return rank_box_; }
    QPushButton* ok_button() const { return ok_button_; }

private:
    bool profession_mode() const;
    void choose_type();
    void target_changed();
    double current_value() const;
    void update_hint();

    GoalDialogInputs inputs_;
    bool editing_ = false;
    std::optional<GoalResult> result_;

    QRadioButton* skill_radio_ = nullptr;
    QRadioButton* profession_radio_ = nullptr;
    QComboBox* target_box_ = nullptr;
    QLabel* current_label_ = nullptr;
    QDoubleSpinBox* start_field_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    QLabel* start_hint_ = nullptr;
    QDoubleSpinBox* target_field_ = nullptr;
    QComboBox* rank_box_ = nullptr;
    QPushButton* ok_button_ = nullptr;
};

}  // namespace quillane
