/*
 * Filters a list of mission records into a table and hands back copies of the rows the user picks.
 * The constructor builds the widgets and runs refilter() once; after that each change of a filter
 * runs it again. refilter() collects pointers into missions_ in shown_, where shown_[row] is the
 * record of that table row, and add_selected() copies records out through the same mapping.
 * Replacing missions_ leaves those pointers dangling, so set_missions() has to end in refilter().
 */
#include "ui/tracker/mission_picker_dialog.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "core/utf8_text.h"
#include "gui_base/theme.h"
#include "tracker/tracker_rules.h"

namespace quillane {
namespace {

enum Column { PICK_MISSION, PICK_PLANET, PICK_COOLDOWN, PICK_STARTS_ON, PICK_COLUMNS };

QString picker_text(const std::string& text) { return QString::fromStdString(text); }

// The cooldown the entry of this record would time: a mission without one times a day.
std::int64_t record_cooldown_ms(const Json& record) {
    const std::int64_t ms = interval_to_ms(json_member(json_member(record, "Properties"), "CooldownDuration"));
    // Zero counts as no cooldown. The fallback of MS_24H puts such a mission in the short group of
    // refilter(), because only a value above MS_24H leaves that group.
    return ms == 0 ? MS_24H : ms;
}

// The label for the table, read from the same property as record_cooldown_ms(). An empty text
// falls back to "1 day" here just as zero falls back to MS_24H there, so the cell and the cooldown
// filter agree.
std::string record_cooldown_label(const Json& record) {
    std::string text = normalize_interval(json_member(json_member(record, "Properties"), "CooldownDuration"));
    return format_cooldown_label(text.empty() ? Json("1 day") : Json(text));
}

QTableWidgetItem* cell(const std::string& text) {
    auto* item = new QTableWidgetItem(picker_text(text));
    // Selectable has to stay in the flags, or add_selected() would find no chosen rows.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

MissionPickerDialog::MissionPickerDialog(QWidget* parent, std::vector<Json> missions, std::vector<std::string> planets,
                                         std::set<std::string> tracked_keys)
    : QDialog(parent), missions_(std::move(missions)), planets_(std::move(planets)), tracked_(std::move(tracked_keys)) {
    setWindowTitle(QStringLiteral("Add Recurring Missions"));
    setMinimumSize(800, 500);
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; color: %2; }").arg(theme::PRIMARY, theme::TEXT));

    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout();
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search missions..."));
    planet_ = new QComboBox(this);
    cooldown_ = new QComboBox(this);
    // refilter() compares the current text with these same constants, so an item and its constant
    // have to change together.
    cooldown_->addItems({PICKER_ANY_COOLDOWN, PICKER_SHORT_COOLDOWN, PICKER_LONG_COOLDOWN});
    filters->addWidget(search_, 1);
    filters->addWidget(planet_);
    filters->addWidget(cooldown_);
    layout->addLayout(filters);

    table_ = new QTableWidget(0, PICK_COLUMNS, this);
    table_->setHorizontalHeaderLabels({"Mission", "Planet", "Cooldown", "Starts On"});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::MultiSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(PICKER_ROW_HEIGHT);
    QHeaderView* header = table_->horizontalHeader();
    header->setMinimumSectionSize(80);
    header->setSectionResizeMode(PICK_MISSION, QHeaderView::Stretch);
    // Only the first element spells out its type; the braces after it convert to the same pair of
    // column and width.
    for (const auto& [column, width] : {std::pair{PICK_PLANET, 140}, {PICK_COOLDOWN, 120}, {PICK_STARTS_ON, 130}}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        table_->setColumnWidth(column, width);
    }
    layout->addWidget(table_, 1);

    status_ = new QLabel(this);
    // set_status() can put outside text here, so it is shown literally, with no markup read from
    // it.
    status_->setTextFormat(Qt::PlainText);
    status_->setAlignment(Qt::AlignCenter);
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::TEXT_MUTED));
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    add_ = new QPushButton(QStringLiteral("Add Selected"), this);
    add_->setObjectName(QStringLiteral("accentButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(add_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Both calls need widgets made above, down to the status label. They run before the filters
    // are connected, so filling the planet list does not start a refilter of its own.
    fill_planets();
    refilter();
    connect(search_, &QLineEdit::textChanged, this, [this] { refilter(); });
    connect(planet_, &QComboBox::currentIndexChanged, this, [this] { refilter(); });
    connect(cooldown_, &QComboBox::currentIndexChanged, this, [this] { refilter(); });
    connect(add_, &QPushButton::clicked, this, &MissionPickerDialog::add_selected);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void MissionPickerDialog::set_missions(std::vector<Json> missions, std::vector<std::string> planets) {
    missions_ = std::move(missions);
    planets_ = std::move(planets);
    // The list is here now, so an empty table is explained by refilter()'s own texts again.
    list_status_.clear();
    // clear() and addItem() change the current index. Without the block each change would run
    // refilter() against a half-filled planet list.
    const QSignalBlocker block(planet_);
    fill_planets();
    refilter();
}

void MissionPickerDialog::set_status(const QString& text) {
    // Kept apart from the label, because refilter() writes the label anew on each run and would
    // lose the text.
    list_status_ = text;
    refilter();
}

void MissionPickerDialog::fill_planets() {
    const QString chosen = planet_->currentText();
    planet_->clear();
    planet_->addItem(PICKER_ALL_PLANETS);
    for (const auto& planet : planets_) planet_->addItem(picker_text(planet));
    // The choice is restored by its text, since positions differ between lists. A planet that is
    // gone gives -1 and falls back to index 0, which shows all planets.
    const int index = planet_->findText(chosen);
    planet_->setCurrentIndex(index < 0 ? 0 : index);
}

void MissionPickerDialog::refilter() {
    const std::string query = utf8_lower(search_->text().trimmed().toStdString());
    // Index 0 is the "all" item, so its text is never taken for a planet name; an empty string
    // means no planet filter.
    const std::string planet = planet_->currentIndex() > 0 ? planet_->currentText().toStdString() : "";
    const QString cooldown = cooldown_->currentText();
    shown_.clear();
    for (const Json& record : missions_) {
        if (tracked_.count(entry_key(json_member(record, "Id"))) != 0) continue;
        const std::string name = json_field<std::string>(record, "Name").value_or("");
        if (!query.empty() && utf8_lower(name).find(query) == std::string::npos) continue;
        // The planet stays optional: a record without a planet name is unequal to any chosen
        // planet and drops out as soon as one is chosen.
        const auto record_planet = json_field<std::string>(json_member(record, "Planet"), "Name");
        if (!planet.empty() && record_planet != planet) continue;
        const std::int64_t ms = record_cooldown_ms(record);
        // Exactly MS_24H counts as short: it is not above the limit here, and the next line
        // removes it from the long group. The "any" text matches neither line.
        if (cooldown == PICKER_SHORT_COOLDOWN && ms > MS_24H) continue;
        if (cooldown == PICKER_LONG_COOLDOWN && ms <= MS_24H) continue;
        shown_.push_back(&record);
    }

    table_->setUpdatesEnabled(false);
    // Rows are reused for other records, so a selection left in place would mark missions the user
    // did not choose.
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(shown_.size()));
    for (int row = 0; row < static_cast<int>(shown_.size()); ++row) {
        const Json& record = *shown_[static_cast<std::size_t>(row)];
        const Json& properties = json_member(record, "Properties");
        // setItem() takes the item over and deletes the one it replaces, so kept rows can be
        // refilled directly.
        table_->setItem(row, PICK_MISSION, cell(json_field<std::string>(record, "Name").value_or("?")));
        table_->setItem(row, PICK_PLANET,
                        cell(json_field<std::string>(json_member(record, "Planet"), "Name").value_or("?")));
        table_->setItem(row, PICK_COOLDOWN, cell(record_cooldown_label(record)));
        table_->setItem(row, PICK_STARTS_ON,
                        cell(json_field<std::string>(properties, "CooldownStartsOn").value_or(STARTS_ON_COMPLETION)));
    }
    table_->setUpdatesEnabled(true);

    QString status;
    // The text handed to set_status() wins over the two built-in ones. With rows in the table the
    // label stays empty and hidden, whatever list_status_ holds.
    if (shown_.empty()) {
        if (!list_status_.isEmpty()) status = list_status_;
        else if (missions_.empty()) status = QStringLiteral("No recurring missions to add.");
        else status = QStringLiteral("No missions match the filters.");
    }
    status_->setText(status);
    status_->setVisible(!status.isEmpty());
}

void MissionPickerDialog::add_selected() {
    std::vector<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.push_back(index.row());
    // The selection model promises no row order, while selected() promises table order: rows 5 and
    // 2 become 2 and 5.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty()) return;
    selected_.clear();
    for (int row : rows) {
        // The record is copied, so the result does not depend on missions_ or shown_ afterwards.
        if (row < static_cast<int>(shown_.size())) selected_.push_back(*shown_[static_cast<std::size_t>(row)]);
    }
    accept();
}

}  // namespace quillane
