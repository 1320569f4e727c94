/*
 * Lets the user tick skills or professions to chart and keeps the ticked ones of the current mode
 * as the result. The constructor turns the inputs into two sorted row lists and two tick maps, one
 * pair per mode. The table is only a view of them: search picks and orders the rows, fill writes
 * them, and refresh_ticks draws the check marks. Clicks and presets change the maps first and the
 * marks after, so ticks outlast a search, a sort or a change of mode. The result is written only
 * when OK is pressed.
 */
#include "ui/skills/skill_picker_dialog.h"

#include <algorithm>

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/text_format.h"
#include "gui_base/fuzzy_score.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

constexpr int PICKER_ROW_ROLE = Qt::UserRole + 1;   // the row's index in its mode's list
constexpr int PICKER_SORT_ROLE = Qt::UserRole + 2;  // the number a numeric column sorts by

QString picker_text(const std::string& text) { return QString::fromStdString(text); }

// A cell that sorts by its number rather than its text.
class PickerNumberItem : public QTableWidgetItem {
public:
    // The shown text may hold a prefix or grouping commas, so the bare number is stored beside it
    // for sorting.
    PickerNumberItem(const QString& text, double number) : QTableWidgetItem(text) {
        setData(PICKER_SORT_ROLE, number);
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // The table's sort calls this to compare two cells. As text "1,200.00" would come before
    // "300.00"; as numbers 300 comes before 1200.
    bool operator<(const QTableWidgetItem& other) const override {
        return data(PICKER_SORT_ROLE).toDouble() < other.data(PICKER_SORT_ROLE).toDouble();
    }
};

// Enabled is the only flag left, so Qt neither edits nor selects the cell, nor toggles its check
// mark by itself. A click on the mark therefore changes the tick once, through flip.
QTableWidgetItem* picker_cell(QTableWidgetItem* item) {
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

// The first entry is a caption, not a choice: preset_box ignores index 0 and returns the box to
// it, so the real items start at index 1. The box has no parent until a layout takes it.
QComboBox* picker_box(const QString& first, std::vector<std::string> items) {
    auto* box = new QComboBox;
    box->setCursor(Qt::PointingHandCursor);
    box->addItem(first);
    for (const std::string& item : items) box->addItem(picker_text(item));
    return box;
}

}  // namespace

// The steps build on each other: the row lists come first, then the tick maps made from them, then
// the widgets, then the first fill through switch_mode. The signals are connected last, so setting
// up the widgets does not set off a search or a preset.
SkillPickerDialog::SkillPickerDialog(SkillPickerInputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)) {
    // Hidden skills get no row. A skill without a stored value shows 0 points, and one without an
    // id is still listed but cannot be ticked, since ticks are kept by id.
    for (const SkillMeta& skill : inputs_.metadata) {
        if (skill.is_hidden) continue;
        SkillRow row{skill.name, skill.category.value_or(""), 0.0, std::nullopt};
        auto value = inputs_.values.find(skill.name);
        if (value != inputs_.values.end()) row.points = value->second;
        auto id = inputs_.name_to_id.find(skill.name);
        if (id != inputs_.name_to_id.end()) row.id = id->second;
        skill_rows_.push_back(std::move(row));
    }
    // By category, then by name; skills without a category have an empty one and so come first.
    std::stable_sort(skill_rows_.begin(), skill_rows_.end(), [](const SkillRow& a, const SkillRow& b) {
        return std::tie(a.category, a.name) < std::tie(b.category, b.name);
    });
    // Professions are ticked by name, so one without a name is left out. The same pass builds the
    // reverse lookup from a skill to the professions that use it, which the top professions and
    // the skill preset need.
    for (const ProfessionMeta& profession : inputs_.professions) {
        if (profession.name.empty()) continue;
        ProfessionRow row{profession.name, profession.category.value_or("Uncategorized"), 0.0,
                          static_cast<int>(profession.skills.size())};
        auto level = inputs_.levels.find(profession.name);
        if (level != inputs_.levels.end()) row.level = level->second;
        profession_rows_.push_back(std::move(row));
        for (const SkillWeight& skill : profession.skills) skill_professions_[skill.name].insert(profession.name);
    }
    std::stable_sort(profession_rows_.begin(), profession_rows_.end(),
                     [](const ProfessionRow& a, const ProfessionRow& b) { return a.name < b.name; });
    // In profession mode "Top Gaining" stands for each profession that uses at least one of the
    // top skills. The ids are turned back into names for this, and an id without a name, or a
    // skill that no profession uses, adds nothing.
    std::map<std::int64_t, std::string> id_names;
    for (const auto& [name, id] : inputs_.name_to_id) id_names[id] = name;
    for (std::int64_t id : inputs_.top_skill_ids) {
        auto name = id_names.find(id);
        if (name == id_names.end()) continue;
        auto professions = skill_professions_.find(name->second);
        if (professions != skill_professions_.end())
            top_professions_.insert(professions->second.begin(), professions->second.end());
    }
    // Every row that can be ticked gets an entry, true or false. The presets later walk only the
    // existing entries, so a skill left out here could not be ticked by them. Preselected ids
    // without a row are dropped.
    const std::set<std::int64_t> preselected(inputs_.preselected_ids.begin(), inputs_.preselected_ids.end());
    for (const SkillRow& row : skill_rows_)
        if (row.id) skill_ticks_[*row.id] = preselected.contains(*row.id);
    const std::set<std::string> preselected_names(inputs_.preselected_professions.begin(),
                                                  inputs_.preselected_professions.end());
    // Profession rows all have a name, so each gets an entry.
    for (const ProfessionRow& row : profession_rows_)
        profession_ticks_[row.name] = preselected_names.contains(row.name);

    setWindowTitle(QStringLiteral("Pick Skills to Chart"));
    setModal(true);
    setMinimumSize(600, 450);
    resize(700, 520);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(theme::SECONDARY));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto* modes = new QHBoxLayout;
    skills_radio_ = new QRadioButton(QStringLiteral("Skills"));
    professions_radio_ = new QRadioButton(QStringLiteral("Professions"));
    // Without profession rows that mode would be an empty table, so it cannot be chosen.
    professions_radio_->setEnabled(!profession_rows_.empty());
    auto* group = new QButtonGroup(this);
    group->addButton(skills_radio_);
    group->addButton(professions_radio_);
    modes->addWidget(skills_radio_);
    modes->addWidget(professions_radio_);
    modes->addStretch(1);
    column->addLayout(modes);

    auto* presets = new QHBoxLayout;
    presets->addWidget(new QLabel(QStringLiteral("Presets:")));
    top_button_ = new QPushButton(QStringLiteral("Top Gaining"));
    top_button_->setCursor(Qt::PointingHandCursor);
    presets->addWidget(top_button_);
    // The set gives each category once and in order. Skills without a category have no entry here
    // and are ticked one by one or through a profession.
    std::set<std::string> categories;
    for (const SkillRow& row : skill_rows_)
        if (!row.category.empty()) categories.insert(row.category);
    category_box_ = picker_box(QStringLiteral("Category\u2026"), {categories.begin(), categories.end()});
    std::vector<std::string> profession_names;
    for (const ProfessionRow& row : profession_rows_) profession_names.push_back(row.name);
    profession_box_ = picker_box(QStringLiteral("Profession\u2026"), profession_names);
    // Professions without a category are noted apart, because their rows carry the substitute
    // "Uncategorized" and the box must offer the same word to match them.
    std::set<std::string> prof_categories;
    bool uncategorized = false;
    for (const ProfessionMeta& profession : inputs_.professions) {
        if (profession.name.empty()) continue;
        if (profession.category) {
            prof_categories.insert(*profession.category);
        } else {
            uncategorized = true;
        }
    }
    std::vector<std::string> prof_category_list(prof_categories.begin(), prof_categories.end());
    // "Uncategorized" is taken out and added back at the end, so it comes last and only once, even
    // when some professions have no category and others name it themselves. "Combat",
    // "Uncategorized", "Welding" becomes "Combat", "Welding", "Uncategorized".
    std::erase(prof_category_list, "Uncategorized");
    if (uncategorized || prof_categories.contains("Uncategorized")) prof_category_list.emplace_back("Uncategorized");
    prof_category_box_ = picker_box(QStringLiteral("Category\u2026"), prof_category_list);
    std::vector<std::string> linked_skills;
    for (const auto& [skill, professions] : skill_professions_) linked_skills.push_back(skill);
    skill_box_ = picker_box(QStringLiteral("Skill\u2026"), linked_skills);
    for (QComboBox* box : {category_box_, profession_box_, prof_category_box_, skill_box_}) presets->addWidget(box);
    clear_button_ = new QPushButton(QStringLiteral("Clear All"));
    clear_button_->setCursor(Qt::PointingHandCursor);
    presets->addWidget(clear_button_);
    presets->addStretch(1);
    column->addLayout(presets);

    search_ = new QLineEdit;
    search_->setClearButtonEnabled(true);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                          "border-radius: 4px; padding: 4px 8px; }")
                               .arg(theme::PRIMARY, theme::TEXT, theme::BORDER));
    column->addWidget(search_);

    table_ = new QTableWidget(0, 3);
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    // A header click sorts; filling never does, so a search keeps its best-first order.
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 means that no column shows a sort arrow.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->setStyleSheet(
        QStringLiteral("QTableWidget { background: %1; alternate-background-color: %2; gridline-color: %3; "
                       "border: 1px solid %3; border-radius: 6px; } QHeaderView::section { background: %4; "
                       "color: %5; font-size: 11px; font-weight: 600; }")
            .arg(theme::SECONDARY, theme::TABLE_ROW_ALT, theme::BORDER, theme::PRIMARY, theme::TEXT_MUTED));
    column->addWidget(table_, 1);

    auto* bottom = new QHBoxLayout;
    count_ = new QLabel;
    count_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    bottom->addWidget(count_);
    bottom->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    bottom->addWidget(cancel);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; "
                                     "border-radius: 4px; padding: 6px 16px; }")
                          .arg(theme::ACCENT));
    bottom->addWidget(ok);
    column->addLayout(bottom);

    // A request for profession mode falls back to skills when there are no professions to list.
    const bool start_professions = inputs_.mode == MODE_PROFESSIONS && !profession_rows_.empty();
    (start_professions ? professions_radio_ : skills_radio_)->setChecked(true);
    // The radio buttons are not connected yet, so checking one did not switch the mode; this call
    // sets up the columns and fills the table for the first time.
    switch_mode(start_professions);
    search_->setFocus();

    // A change of mode makes both buttons emit toggled, one off and one on. Acting only on the
    // checked one switches once.
    connect(skills_radio_, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) switch_mode(false);
    });
    connect(professions_radio_, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) switch_mode(true);
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { search(); });
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        QHeaderView* header = table_->horizontalHeader();
        const Qt::SortOrder order =
            header->sortIndicatorSection() == section && header->sortIndicatorOrder() == Qt::AscendingOrder
                ? Qt::DescendingOrder
                : Qt::AscendingOrder;
        header->setSortIndicator(section, order);
        table_->sortItems(section, order);
    });
    // The column is ignored: a click anywhere in a row flips its tick.
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { flip(row); });
    // The preset replaces the ticks of the current mode rather than adding to them; the other
    // mode's ticks stay as they are.
    connect(top_button_, &QPushButton::clicked, this, [this] {
        if (profession_mode_) {
            replace_profession_ticks(top_professions_);
        } else {
            replace_skill_ticks({inputs_.top_skill_ids.begin(), inputs_.top_skill_ids.end()});
        }
    });
    connect(clear_button_, &QPushButton::clicked, this, [this] {
        if (profession_mode_) {
            replace_profession_ticks({});
        } else {
            replace_skill_ticks({});
        }
    });
    // The four boxes share one handler, which tells them apart by the captured pointer.
    for (QComboBox* box : {category_box_, profession_box_, prof_category_box_, skill_box_})
        connect(box, &QComboBox::currentIndexChanged, this, [this, box](int index) { preset_box(box, index); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &SkillPickerDialog::accept);
}

// The mode is set first because search, fill and refresh_ticks all read it to choose their list.
// Neither tick map is touched, so going back to a mode shows its earlier ticks again.
void SkillPickerDialog::switch_mode(bool professions) {
    profession_mode_ = professions;
    category_box_->setVisible(!professions);
    profession_box_->setVisible(!professions);
    prof_category_box_->setVisible(professions);
    skill_box_->setVisible(professions);
    search_->setPlaceholderText(professions ? QStringLiteral("Search professions\u2026")
                                            : QStringLiteral("Search skills\u2026"));
    {
        // Clearing the box would emit textChanged and run a search before the headers are set. The
        // call at the end does it once instead, and also when the box was already empty.
        const QSignalBlocker blocker(search_);
        search_->clear();
    }
    table_->setHorizontalHeaderLabels(professions ? QStringList{"Name", "Level", "Skills"}
                                                  : QStringList{"Name", "Category", "Current"});
    table_->setColumnWidth(1, professions ? 80 : 120);
    table_->setColumnWidth(2, professions ? 60 : 100);
    search();
}

// rows holds indexes into the current mode's list in the order to show them: {4, 0} puts entry 4
// in the first table row and entry 0 in the second.
void SkillPickerDialog::fill(const std::vector<std::size_t>& rows) {
    // The new rows are in the search's order, so an arrow left from an earlier column sort would
    // be wrong.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setRowCount(0);
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const std::size_t index = rows[static_cast<std::size_t>(r)];
        QTableWidgetItem* name = nullptr;
        if (profession_mode_) {
            const ProfessionRow& row = profession_rows_[index];
            name = picker_cell(new QTableWidgetItem(picker_text(row.name)));
            table_->setItem(r, 1,
                            picker_cell(new PickerNumberItem(
                                QStringLiteral("Lv ") + picker_text(format_fixed(row.level, 1)), row.level)));
            table_->setItem(r, 2, picker_cell(new PickerNumberItem(QString::number(row.skill_count), row.skill_count)));
        } else {
            const SkillRow& row = skill_rows_[index];
            name = picker_cell(new QTableWidgetItem(picker_text(row.name)));
            // A skill without an id leaves this role unset.
            if (row.id) name->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(*row.id));
            table_->setItem(r, 1, picker_cell(new QTableWidgetItem(picker_text(row.category))));
            table_->setItem(r, 2,
                            picker_cell(new PickerNumberItem(picker_text(format_grouped(row.points, 2)), row.points)));
        }
        // Sorting by a column moves the rows, so the table row no longer tells which entry it
        // shows. The index travels with the name cell, and refresh_ticks and flip find the entry
        // by it.
        name->setData(PICKER_ROW_ROLE, QVariant::fromValue<qulonglong>(index));
        table_->setItem(r, 0, name);
    }
    // The new name cells have no check mark yet; this draws them from the tick map and updates the
    // count.
    refresh_ticks();
}

// Scores each name in the current mode's list against the trimmed query and fills the table with
// the matches, best first.
void SkillPickerDialog::search() {
    const std::string query = search_->text().trimmed().toStdString();
    // Prepared once and used for every name.
    const SearchQuery prepared(query);
    const std::size_t count = profession_mode_ ? profession_rows_.size() : skill_rows_.size();
    std::vector<std::pair<int, std::size_t>> scored;
    for (std::size_t i = 0; i < count; ++i) {
        // An empty query keeps every entry with the same score, so the list's own order stays.
        if (query.empty()) {
            scored.emplace_back(0, i);
            continue;
        }
        const std::string& name = profession_mode_ ? profession_rows_[i].name : skill_rows_[i].name;
        const int score = score_search(name, prepared);
        // A score of 0 or less counts as no match.
        if (score > 0) scored.emplace_back(score, i);
    }
    // Being stable, the sort keeps equal scores in list order: scores 40, 90, 40 for entries 0, 1,
    // 2 give the order 1, 0, 2.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::size_t> rows;
    for (const auto& [score, index] : scored) rows.push_back(index);
    fill(rows);
}

// Redraws the marks of the rows now in the table from the tick map. The lookups find existing
// entries, because the constructor made one for every profession and every skill with an id; a
// skill without an id stays unticked.
void SkillPickerDialog::refresh_ticks() {
    for (int r = 0; r < table_->rowCount(); ++r) {
        QTableWidgetItem* name = table_->item(r, 0);
        if (!name) continue;
        const auto index = name->data(PICKER_ROW_ROLE).toULongLong();
        bool ticked = false;
        if (profession_mode_) {
            ticked = profession_ticks_[profession_rows_[index].name];
        } else if (const auto& id = skill_rows_[index].id) {
            ticked = skill_ticks_[*id];
        }
        name->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    update_count();
}

// Counts the map rather than the table, so ticked entries that the search has filtered out are
// included.
int SkillPickerDialog::ticked_count() const {
    int count = 0;
    if (profession_mode_) {
        for (const auto& [name, ticked] : profession_ticks_) count += ticked ? 1 : 0;
    } else {
        for (const auto& [id, ticked] : skill_ticks_) count += ticked ? 1 : 0;
    }
    return count;
}

void SkillPickerDialog::update_count() {
    const int count = ticked_count();
    // The singular is used for exactly 1: "0 skills", "1 skill", "2 skills".
    const QString noun = profession_mode_ ? (count == 1 ? QStringLiteral("profession") : QStringLiteral("professions"))
                                          : (count == 1 ? QStringLiteral("skill") : QStringLiteral("skills"));
    count_->setText(QStringLiteral("Selected: %1 %2").arg(count).arg(noun));
}

// table_row is a position on the screen; the index stored in the name cell leads from it to the
// entry. Only this row's mark is redrawn, as no other tick changes.
void SkillPickerDialog::flip(int table_row) {
    QTableWidgetItem* name = table_->item(table_row, 0);
    if (!name) return;
    const auto index = name->data(PICKER_ROW_ROLE).toULongLong();
    bool ticked = false;
    if (profession_mode_) {
        // A reference into the map, so the flip is stored at once.
        bool& tick = profession_ticks_[profession_rows_[index].name];
        tick = !tick;
        ticked = tick;
    } else {
        const auto& id = skill_rows_[index].id;
        // A skill without an id has no tick to keep, so the click does nothing.
        if (!id) return;
        bool& tick = skill_ticks_[*id];
        tick = !tick;
        ticked = tick;
    }
    name->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    update_count();
}

// Sets the whole selection, including rows that the search has filtered out. Ids without an entry
// are ignored: with entries 1 and 2, the set {2, 9} ticks 2 and clears 1.
void SkillPickerDialog::replace_skill_ticks(const std::set<std::int64_t>& ids) {
    for (auto& [id, ticked] : skill_ticks_) ticked = ids.contains(id);
    refresh_ticks();
}

// The same for professions, by name; an empty set clears them all.
void SkillPickerDialog::replace_profession_ticks(const std::set<std::string>& names) {
    for (auto& [name, ticked] : profession_ticks_) ticked = names.contains(name);
    refresh_ticks();
}

// Turns the picked entry into a set of ids or names and replaces the ticks with it. Index 0 is the
// caption, and -1 means that nothing is selected.
void SkillPickerDialog::preset_box(QComboBox* box, int index) {
    if (index <= 0) return;
    const std::string chosen = box->itemText(index).toStdString();
    {
        // The box returns to its caption so that the same entry can be picked again, since the
        // signal comes only when the index changes. The blocker keeps this step from calling the
        // handler a second time.
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(0);
    }
    if (box == category_box_) {
        std::set<std::int64_t> ids;
        for (const SkillRow& row : skill_rows_)
            if (row.category == chosen && row.id) ids.insert(*row.id);
        replace_skill_ticks(ids);
    } else if (box == profession_box_) {
        auto profession = std::find_if(inputs_.professions.begin(), inputs_.professions.end(),
                                       [&](const ProfessionMeta& p) { return p.name == chosen; });
        if (profession == inputs_.professions.end()) return;
        // The profession lists its skills by name while ticks go by id, so the rows link the two.
        // Its skills that are hidden or have no id are thereby left out.
        std::set<std::string> names;
        for (const SkillWeight& skill : profession->skills) names.insert(skill.name);
        std::set<std::int64_t> ids;
        for (const SkillRow& row : skill_rows_)
            if (row.id && names.contains(row.name)) ids.insert(*row.id);
        replace_skill_ticks(ids);
    } else if (box == prof_category_box_) {
        // Compared with the row's category, so "Uncategorized" also finds the professions that
        // have none.
        std::set<std::string> names;
        for (const ProfessionRow& row : profession_rows_)
            if (row.category == chosen) names.insert(row.name);
        replace_profession_ticks(names);
    } else if (box == skill_box_) {
        // Ticks every profession that uses the chosen skill.
        auto professions = skill_professions_.find(chosen);
        if (professions == skill_professions_.end() || professions->second.empty()) return;
        replace_profession_ticks(professions->second);
    }
}

// Collects the ticks of the current mode only; those made in the other mode are not passed on. The
// result follows the row lists, not the order of clicking: skills by category and name,
// professions by name. With nothing ticked the list is empty and the dialog still closes as
// accepted.
void SkillPickerDialog::accept() {
    PickerResult result;
    if (profession_mode_) {
        result.mode = MODE_PROFESSIONS;
        for (const ProfessionRow& row : profession_rows_)
            if (profession_ticks_[row.name]) result.profession_names.push_back(row.name);
    } else {
        result.mode = MODE_SKILLS;
        for (const SkillRow& row : skill_rows_)
            if (row.id && skill_ticks_[*row.id]) result.skill_ids.push_back(*row.id);
    }
    // Stored before the base class closes the dialog, so the result is in place when exec()
    // returns.
    result_ = std::move(result);
    QDialog::accept();
}

}  // namespace quillane
