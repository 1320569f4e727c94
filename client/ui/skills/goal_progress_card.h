#pragma once
// One goal's card on the skills dashboard: the target, its start-to-target range, the progress text
// and bar, and the eye, "Edit" and "X" buttons. GUI thread only.
#include <cstdint>

#include <QFrame>

#include "ui/skills/skill_dashboard_model.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillane {

class GoalProgressCard : public QFrame {
    Q_OBJECT

public:
    GoalProgressCard(SkillGoal goal, const SkillPoints& values, const ProfessionLevels& levels, bool visible,
                     QWidget* parent = nullptr);

    std::int64_t goal_id() const { return goal_.id; }
    bool is_chart_visible() const { return visible_; }
    // Redraws the bar and the progress text from new values, in place.
    void update_progress(const SkillPoints& values, const ProfessionLevels& levels);

    QLabel* progress_label() const { return progress_; }
    QLabel* range_label() const { return range_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* eye_button() const { return eye_; }
    QPushButton* edit_button() const { return edit_; }
    QPushButton* delete_button() const { return delete_; }

signals:
    void edit_clicked(qint64 goal_id);
    void delete_clicked(qint64 goal_id);
    void visibility_toggled(qint64 goal_id, bool visible);

private:
    void show_eye();

    SkillGoal goal_;
    bool visible_ = true;
    QLabel* range_ = nullptr;
    QLabel* progress_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* eye_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
};

}  // namespace quillane
