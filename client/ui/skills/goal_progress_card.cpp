/*
 * Lays out one goal as a fixed-height card and keeps its bar, progress text and eye icon in step
 * with the values it is given. The constructor builds the widgets first and only then calls
 * show_eye and update_progress, because both write through the widget pointers. Later values
 * arrive through update_progress, which measures them against the card's own copy of the goal. The
 * buttons change no goal: "Edit" and "X" only emit its id, while the eye flips the card's own flag
 * and then reports it.
 */
#include "ui/skills/goal_progress_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui_base/icons.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

// An open eye, and the same eye struck through.
constexpr std::string_view GOAL_CARD_EYE =
    R"(<path d="M12 5C6.5 5 2.7 9.4 1.5 12c1.2 2.6 5 7 10.5 7s9.3-4.4 10.5-7C21.3 9.4 17.5 5 12 5zm0 11.5a4.5 4.5 0 1 1 0-9 4.5 4.5 0 0 1 0 9zm0-7a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5z"/>)";
constexpr std::string_view GOAL_CARD_EYE_OFF =
    R"(<path d="M12 5C6.5 5 2.7 9.4 1.5 12c1.2 2.6 5 7 10.5 7s9.3-4.4 10.5-7C21.3 9.4 17.5 5 12 5zm0 11.5a4.5 4.5 0 1 1 0-9 4.5 4.5 0 0 1 0 9zm0-7a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5z"/><path d="M3.3 2l18.7 18.7-1.4 1.4L1.9 3.4z"/>)";

QString goal_card_text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The goal is moved into goal_, so the body reads goal_ and not the emptied parameter. values and
// levels serve only the first update_progress and are not kept.
GoalProgressCard::GoalProgressCard(SkillGoal goal, const SkillPoints& values, const ProfessionLevels& levels,
                                   bool visible, QWidget* parent)
    : QFrame(parent), goal_(std::move(goal)), visible_(visible) {
    // The #GoalProgressCard selector below matches this name. It keeps the border and background
    // on the card itself: the labels inside are QFrames too, and a rule for that type would frame
    // them as well.
    setObjectName(QStringLiteral("GoalProgressCard"));
    setFixedHeight(60);
    setStyleSheet(QStringLiteral("#GoalProgressCard { background: %1; border: 1px solid %2; border-radius: 6px; }")
                      .arg(theme::SECONDARY, theme::BORDER));
    auto* column = new QVBoxLayout(this);
    // 8 px at the bottom: with more, the 60 px card has no room for its 20 px buttons and its bar.
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    auto* name = new QLabel(goal_card_text(goal_.target_name));
    name->setTextFormat(Qt::PlainText);  // a skill or profession name of the game data
    name->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12px;"));
    top->addWidget(name);
    range_ = new QLabel(goal_card_text(goal_range_text(goal_)));
    range_->setTextFormat(Qt::PlainText);
    range_->setStyleSheet(QStringLiteral("font-size: 10px; color: %1;").arg(theme::TEXT_MUTED));
    // On a narrow card the range gives way first, so the progress and the buttons stay whole.
    range_->setMinimumWidth(1);
    top->addWidget(range_);
    // The stretch takes up the spare width, which holds the progress text and the buttons at the
    // right edge.
    top->addStretch(1);
    progress_ = new QLabel;
    progress_->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: bold;"));
    top->addWidget(progress_);
    eye_ = new QPushButton;
    eye_->setFixedSize(20, 20);
    eye_->setFlat(true);
    eye_->setToolTip(QStringLiteral("Toggle chart visibility"));
    eye_->setIconSize(QSize(14, 14));
    top->addWidget(eye_);
    edit_ = new QPushButton(QStringLiteral("Edit"));
    edit_->setFixedSize(32, 20);
    edit_->setStyleSheet(QStringLiteral("font-size: 10px; color: %1; border: none; padding: 0px;").arg(theme::ACCENT));
    top->addWidget(edit_);
    delete_ = new QPushButton(QStringLiteral("X"));
    delete_->setFixedSize(18, 20);
    delete_->setStyleSheet(
        QStringLiteral("font-size: 10px; color: %1; border: none; padding: 0px;").arg(theme::TEXT_MUTED));
    top->addWidget(delete_);
    column->addLayout(top);

    bar_ = new QProgressBar;
    bar_->setFixedHeight(8);
    bar_->setTextVisible(false);
    // 1000 steps for 100 percent let the bar move by a tenth of a percent.
    bar_->setRange(0, 1000);
    column->addWidget(bar_);

    show_eye();
    update_progress(values, levels);
    // The flag flips first, so the new icon and the signal both carry the new state.
    connect(eye_, &QPushButton::clicked, this, [this] {
        visible_ = !visible_;
        show_eye();
        emit visibility_toggled(goal_.id, visible_);
    });
    connect(edit_, &QPushButton::clicked, this, [this] { emit edit_clicked(goal_.id); });
    connect(delete_, &QPushButton::clicked, this, [this] { emit delete_clicked(goal_.id); });
}

void GoalProgressCard::update_progress(const SkillPoints& values, const ProfessionLevels& levels) {
    // The bar and the text are both worked out from this one value, so they cannot disagree.
    const double current = goal_current_value(goal_, values, levels);
    // A goal without a start value is measured from 0.
    const double percent = goal_progress_percent(goal_.start_value.value_or(0.0), goal_.target_value, current);
    // The cast drops what is below a tenth: 45.67 percent becomes 456 of 1000. QProgressBar
    // ignores values outside its range, so percent has to lie within 0 to 100 to show.
    bar_->setValue(static_cast<int>(percent * 10));
    progress_->setText(goal_card_text(goal_progress_text(goal_, current, percent)));
}

void GoalProgressCard::show_eye() {
    // The icon shows the present state, not what a click would do.
    eye_->setIcon(svg_icon(visible_ ? GOAL_CARD_EYE : GOAL_CARD_EYE_OFF, theme::TEXT_MUTED, 14));
}

}  // namespace quillane
