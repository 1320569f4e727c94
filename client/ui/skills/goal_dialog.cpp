/*
 * Builds the modal form for adding or editing a goal and turns its fields into a GoalResult. The
 * chosen type decides which names fill the target box; the target's text decides the current
 * value, which feeds the label, the hint and, for a new goal, the starting point. Control
 * therefore runs from choose_type to target_changed to update_hint, each reading the widgets
 * afresh through current_value. accept checks the target and stores the result before the dialog
 * closes.
 */
#include "ui/skills/goal_dialog.h"

#include <algorithm>

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/text_format.h"
#include "gui_base/theme.h"
#include "skills/skill_grid_model.h"

namespace quillane {

namespace {

QString goal_dialog_text(const std::string& text) { return QString::fromStdString(text); }

QLabel* goal_dialog_heading(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}

QLabel* goal_dialog_muted() {
    auto* label = new QLabel;
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    return label;
}

// A missing category, as for a typed name that is not in the metadata, counts as having ranks.
bool goal_dialog_rankless(const std::optional<std::string>& category) {
    return category &&
           std::find(RANKLESS_CATEGORIES.begin(), RANKLESS_CATEGORIES.end(), *category) != RANKLESS_CATEGORIES.end();
}

}  // namespace

// Expects ranks in ascending threshold order, since it stops at the first one not reached. With
// thresholds 100 and 500, 500 points give the second name and 50 points still give the first,
// while 0 points give none.
std::optional<std::string> goal_rank_name(double points, const std::vector<RankThreshold>& ranks) {
    if (ranks.empty() || points <= 0) return std::nullopt;
    std::string name = ranks.front().name;
    for (const RankThreshold& rank : ranks) {
        if (points < static_cast<double>(rank.threshold)) break;
        name = rank.name;
    }
    return name;
}

GoalDialog::GoalDialog(GoalDialogInputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)), editing_(inputs_.existing.has_value()) {
    // goal_rank_name and the order of the rank list both depend on this sort. Ranks with equal
    // thresholds keep their given order, and goal_rank_name then settles on the last of them.
    std::stable_sort(inputs_.ranks.begin(), inputs_.ranks.end(),
                     [](const RankThreshold& a, const RankThreshold& b) { return a.threshold < b.threshold; });
    setWindowTitle(editing_ ? QStringLiteral("Edit Goal") : QStringLiteral("Add Goal"));
    setModal(true);
    setMinimumWidth(380);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(theme::SECONDARY));

    // The widgets below are created without a parent; being placed in a layout installed on this
    // dialog makes them its children, so they are deleted with it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    column->addWidget(goal_dialog_heading(QStringLiteral("Goal Type")));
    auto* types = new QHBoxLayout;
    skill_radio_ = new QRadioButton(QStringLiteral("Skill Points"));
    profession_radio_ = new QRadioButton(QStringLiteral("Profession Level"));
    auto* group = new QButtonGroup(this);
    group->addButton(skill_radio_);
    group->addButton(profession_radio_);
    types->addWidget(skill_radio_);
    types->addWidget(profession_radio_);
    types->addStretch(1);
    column->addLayout(types);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1; background-color: %1;").arg(theme::BORDER));
    column->addWidget(line);

    column->addWidget(goal_dialog_heading(QStringLiteral("Target")));
    target_box_ = new QComboBox;
    target_box_->setEditable(true);
    // A typed name stays in the edit line only; by default, Enter would also add it to the list.
    target_box_->setInsertPolicy(QComboBox::NoInsert);
    column->addWidget(target_box_);
    current_label_ = goal_dialog_muted();
    current_label_->setWordWrap(true);
    column->addWidget(current_label_);

    column->addWidget(goal_dialog_heading(QStringLiteral("Starting Point")));
    auto* start_row = new QHBoxLayout;
    start_field_ = new QDoubleSpinBox;
    start_field_->setRange(0, 999999.99);
    start_field_->setDecimals(2);
    start_row->addWidget(start_field_, 1);
    reset_button_ = new QPushButton(QStringLiteral("Reset to Current"));
    reset_button_->setFixedHeight(26);
    start_row->addWidget(reset_button_);
    column->addLayout(start_row);
    start_hint_ = goal_dialog_muted();
    column->addWidget(start_hint_);

    column->addWidget(goal_dialog_heading(QStringLiteral("Target Value")));
    auto* target_row = new QHBoxLayout;
    target_field_ = new QDoubleSpinBox;
    target_field_->setRange(0.01, 999999.99);
    target_field_->setDecimals(2);
    target_row->addWidget(target_field_, 1);
    rank_box_ = new QComboBox;
    rank_box_->addItem(QStringLiteral("\u2014 or pick rank \u2014"));
    // Each threshold travels as item data, so the handler for a picked rank need not map list
    // positions back to ranks, which are shifted by one by the prompt at index 0.
    for (const RankThreshold& rank : inputs_.ranks)
        rank_box_->addItem(goal_dialog_text(rank.name + " (" + format_thousands(rank.threshold) + ")"),
                           QVariant::fromValue<qlonglong>(rank.threshold));
    target_row->addWidget(rank_box_);
    column->addLayout(target_row);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(cancel);
    ok_button_ = new QPushButton(editing_ ? QStringLiteral("Save") : QStringLiteral("Add Goal"));
    ok_button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; "
                                             "border: none; border-radius: 4px; padding: 6px 16px; }")
                                  .arg(theme::ACCENT));
    ok_button_->setDefault(true);
    buttons->addWidget(ok_button_);
    column->addLayout(buttons);

    const bool profession_goal = editing_ && inputs_.existing->profession();
    (profession_goal ? profession_radio_ : skill_radio_)->setChecked(true);
    // The radio buttons' signals are not connected yet, so checking one above filled nothing; this
    // call does the first fill.
    choose_type();

    // Switching type toggles both buttons, one off and one on. Acting only on the checked one runs
    // choose_type once per switch.
    connect(skill_radio_, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) choose_type();
    });
    connect(profession_radio_, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) choose_type();
    });
    connect(target_box_, &QComboBox::currentTextChanged, this, [this] { target_changed(); });
    connect(reset_button_, &QPushButton::clicked, this, [this] {
        // Without a target, current_value would return 0 and the reset would wipe the entered
        // start, so the click is ignored.
        if (!target_box_->currentText().trimmed().isEmpty()) start_field_->setValue(current_value());
    });
    connect(rank_box_, &QComboBox::activated, this, [this](int index) {
        // Index 0 is the prompt and carries no threshold; picking it leaves the target value
        // alone.
        if (index > 0) target_field_->setValue(rank_box_->itemData(index).toDouble());
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_button_, &QPushButton::clicked, this, &GoalDialog::accept);

    if (editing_) {
        const SkillGoal& goal = *inputs_.existing;
        {
            // Blocks the change signal so that target_changed runs once, by the direct call below.
            // The box is editable, so the goal's name is shown even if the list lacks it, for
            // example for a hidden skill.
            const QSignalBlocker blocker(target_box_);
            target_box_->setCurrentText(goal_dialog_text(goal.target_name));
        }
        target_changed();
        // The values are set after choose_type has chosen the decimals, because a spin box rounds
        // to the decimals in force. A goal stored without a start is shown as starting from 0.
        target_field_->setValue(goal.target_value);
        start_field_->setValue(goal.start_value.value_or(0.0));
        // An existing goal keeps its type and target; only the two numbers can be edited.
        skill_radio_->setEnabled(false);
        profession_radio_->setEnabled(false);
        target_box_->setEnabled(false);
        update_hint();
    }
}

bool GoalDialog::profession_mode() const { return profession_radio_->isChecked(); }

// Refills the target box for the checked type and selects the first name, so a target chosen or
// typed before is lost on a switch. Hidden skills are not offered.
void GoalDialog::choose_type() {
    std::vector<std::string> names;
    const bool profession = profession_mode();
    if (profession) {
        for (const ProfessionMeta& p : inputs_.professions) names.push_back(p.name);
    } else {
        for (const SkillMeta& s : inputs_.metadata)
            if (!s.is_hidden) names.push_back(s.name);
    }
    std::sort(names.begin(), names.end());
    // Professions have no ranks to pick from. For skills this is only a first setting, as
    // target_changed hides the list again for a rankless category.
    rank_box_->setVisible(!profession);
    for (QDoubleSpinBox* field : {start_field_, target_field_}) {
        // Lowering the decimals also rounds the value already in the field: 12.34 becomes 12.3
        // when switching to professions.
        field->setDecimals(profession ? 1 : 2);
        field->setSingleStep(profession ? 1.0 : 10.0);
    }
    {
        // Clearing and filling the box would otherwise report changes and run target_changed
        // against a half-filled list.
        const QSignalBlocker blocker(target_box_);
        target_box_->clear();
        for (const std::string& name : names) target_box_->addItem(goal_dialog_text(name));
    }
    if (!names.empty()) {
        target_box_->setCurrentIndex(0);
        // The first name added to the empty box became current while signals were blocked, so
        // setCurrentIndex(0) may see no change and emit nothing; hence the direct call.
        target_changed();
    } else {
        // The lists come from the game-data service; offline they are empty, and a typed name is
        // still taken.
        current_label_->setText(profession ? GOAL_NO_PROFESSIONS_TEXT : GOAL_NO_SKILLS_TEXT);
        update_hint();
    }
}

// Looks the trimmed name up exactly, including case, among levels or skill points according to the
// checked type. A name that is not found counts as 0.
double GoalDialog::current_value() const {
    const std::string name = target_box_->currentText().trimmed().toStdString();
    const SkillPoints& values = inputs_.values;
    if (profession_mode()) {
        auto found = inputs_.levels.find(name);
        return found == inputs_.levels.end() ? 0.0 : found->second;
    }
    auto found = values.find(name);
    return found == values.end() ? 0.0 : found->second;
}

void GoalDialog::target_changed() {
    // Restores the muted colour, which accept replaces with the warning colour when the target is
    // empty.
    current_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    const double current = current_value();
    if (profession_mode()) {
        current_label_->setText(QStringLiteral("Current level: ") + goal_dialog_text(format_fixed(current, 1)));
    } else {
        const std::string name = target_box_->currentText().trimmed().toStdString();
        std::optional<std::string> category;
        for (const SkillMeta& skill : inputs_.metadata)
            if (skill.name == name) category = skill.category;
        std::optional<std::string> rank;
        const bool rankless = goal_dialog_rankless(category);
        rank_box_->setVisible(!rankless);
        if (!rankless) rank = goal_rank_name(current, inputs_.ranks);
        QString text =
            QStringLiteral("Current: ") + goal_dialog_text(format_grouped(current, 2)) + QStringLiteral(" points");
        if (rank) text += QStringLiteral(" (") + goal_dialog_text(*rank) + QStringLiteral(")");
        current_label_->setText(text);
    }
    // For a new goal the start follows the target on each text change, replacing a start entered
    // earlier. When editing, the stored start must survive the call made from the constructor.
    if (!editing_) start_field_->setValue(current);
    update_hint();
}

// Shows the value the reset button would enter, as both read current_value; it is blank without a
// target, when the button does nothing.
void GoalDialog::update_hint() {
    if (target_box_->currentText().trimmed().isEmpty()) {
        start_hint_->clear();
        return;
    }
    const double current = current_value();
    start_hint_->setText(profession_mode()
                             ? QStringLiteral("Current level: ") + goal_dialog_text(format_fixed(current, 1))
                             : QStringLiteral("Current: ") + goal_dialog_text(format_grouped(current, 2)) +
                                   QStringLiteral(" points"));
}

void GoalDialog::accept() {
    const QString name = target_box_->currentText().trimmed();
    if (name.isEmpty()) {
        // The dialog stays open; it says what it waits for.
        current_label_->setText(QStringLiteral("Pick or type a target first."));
        current_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme::WARNING));
        return;
    }
    // Commits text still being typed in the fields, so that the values read below match what they
    // show.
    start_field_->interpretText();
    target_field_->interpretText();
    // Stored before the base class closes the dialog, so code reacting to its acceptance already
    // finds the result.
    result_ = GoalResult{
        .goal_type = std::string(profession_mode() ? GOAL_PROFESSION_LEVEL : GOAL_SKILL_POINTS),
        .target_name = name.toStdString(),
        .target_value = target_field_->value(),
        .start_value = start_field_->value(),
    };
    // The qualified name is needed: a plain accept() would call this method again without end.
    QDialog::accept();
}

}  // namespace quillane
