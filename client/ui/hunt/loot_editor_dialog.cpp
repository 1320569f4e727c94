/*
 * Lets the user correct the loot total and item list of one encounter and writes both back. The
 * rows come from the encounter's own copy or, when that is empty, from the store through a load
 * job. Edits are checked cell by cell as they happen, and save checks the whole table again before
 * it hands copies of the values to a save job. That job writes the store, through the tracker when
 * there is one, and then has the session recalculated and announced. The dialog's encounter
 * changes and the dialog closes only after the job has succeeded.
 */
#include "ui/hunt/loot_editor_dialog.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/event_bus.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/store/database.h"
#include "gui_base/column_titles.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_tables.h"
#include "hunt/hunt_tracker.h"
#include "ui/hunt/hunt_edit_dialogs.h"
#include "ui/hunt/hunt_view_texts.h"

namespace quillane {

namespace {

const Logger& loot_editor_log() {
    static const Logger& logger = get_logger("LootEditorDialog");
    return logger;
}

// Two decimals, as in the total's box: 1.239 becomes "1.24".
std::string loot_editor_money(double value) { return hunt_view::fixed(value, 2); }

QString loot_cell_text(const QTableWidget* table, int row, int column) {
    // A cell without an item reads as empty text, which callers treat like a cleared cell.
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

// Accepts whole numbers from 0 up, with blanks around them: " 12 " gives 12. Empty text, "1.5",
// "-1", "1,000" and numbers too large for 64 bits give nothing.
std::optional<std::int64_t> parse_loot_quantity(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!ok || value < 0) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Zero is accepted; a negative number is refused just like text that is no number.
std::optional<double> parse_loot_value(const QString& text) {
    const auto value = parse_number_field(text);
    if (!value || *value < 0.0) return std::nullopt;
    return value;
}

constexpr TableColumns<LootEditorDialog::Column, LootEditorDialog::Row> LootEditorDialog::COLUMNS{{
    {Column::ITEM, "Item", [](const Row& r) { return r.item; }},
    {Column::QUANTITY, "Qty", [](const Row& r) { return r.quantity; }},
    {Column::VALUE, "Value (PED)", [](const Row& r) { return r.value; }},
}};
// Titles are placed by position in the list and cells by column_index, so an entry out of order
// would put values under the wrong title.
static_assert(columns_in_order(LootEditorDialog::COLUMNS));

// The tracker may be null, in which case a save writes the store alone. Empty prompters fall back
// to the real message boxes. The encounter is the dialog's own copy, while the database and the
// bus are held by reference and must outlive it.
LootEditorDialog::LootEditorDialog(MobEncounter encounter, HuntTracker* tracker, Database& db, EventBus& event_bus,
                                   bool is_past_session, QuestionPrompter ask_question, MessagePrompter tell,
                                   QWidget* parent)
    : SavingDialog(parent),
      encounter_(std::move(encounter)),
      tracker_(tracker),
      db_(db),
      bus_(event_bus),
      is_past_session_(is_past_session),
      ask_question_(ask_question ? std::move(ask_question) : QuestionPrompter(&ask_yes_no)),
      tell_(tell ? std::move(tell) : MessagePrompter(&show_message)) {
    setWindowTitle("Edit loot - " +
                   (encounter_.mob_name.empty() ? QString("Unknown") : QString::fromStdString(encounter_.mob_name)));
    setMinimumSize(520, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    if (is_past_session_) {
        warning_ = new QLabel(QString("<span style=\"color: %1;\"><b>Warning:</b> editing a past session. Changes "
                                      "persist and trigger a full recalculation.</span>")
                                  .arg(WARNING_COLOR),
                              this);
        warning_->setTextFormat(Qt::RichText);
        warning_->setWordWrap(true);
        layout->addWidget(warning_);
    }
    auto* form = new QFormLayout();
    total_ = new QDoubleSpinBox(this);
    // The range comes before the value because a new spin box ends at 99.99 and would cut a total
    // of 250 down to that. The box also rounds to its decimals, and the rounded figure is what
    // save reads.
    total_->setRange(0.0, 1000000.0);
    total_->setDecimals(2);
    total_->setValue(encounter_.loot_total_ped);
    form->addRow("Loot total (PED):", total_);
    layout->addLayout(form);
    layout->addWidget(new QLabel("Loot items (leave empty for shrapnel-only)", this));

    table_ = new QTableWidget(0, static_cast<int>(COLUMNS.size()), this);
    table_->setHorizontalHeaderLabels(column_titles(COLUMNS));
    for (const auto& column : COLUMNS)
        table_->horizontalHeader()->setSectionResizeMode(
            column_index(column.column),
            column.column == Column::ITEM ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    table_->verticalHeader()->setVisible(false);
    layout->addWidget(table_, 1);

    auto* row_buttons = new QHBoxLayout();
    add_ = new QPushButton("+ Add row", this);
    remove_ = new QPushButton("- Remove row", this);
    row_buttons->addWidget(add_);
    row_buttons->addWidget(remove_);
    row_buttons->addStretch(1);
    layout->addLayout(row_buttons);
    layout->addWidget(status_label());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_ = buttons->button(QDialogButtonBox::Save);
    layout->addWidget(buttons);

    // Rows are loaded before the itemChanged connection below is made; append_row also mutes the
    // table, for rows that arrive later from the load job.
    load_rows();
    connect(add_, &QPushButton::clicked, this, &LootEditorDialog::add_row);
    connect(remove_, &QPushButton::clicked, this, &LootEditorDialog::remove_row);
    // Save is connected to the button itself and not to accept, so the dialog stays open when
    // cells are invalid, the question is declined or the write fails.
    connect(save_, &QPushButton::clicked, this, &LootEditorDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A cell is checked as it is edited, and its row with it: a name typed into a row makes its
    // other cells count.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* changed) {
        // All cells of the row are checked, not just the changed one, because clearing or typing
        // the name decides whether the other two matter.
        for (const auto& column : COLUMNS)
            if (QTableWidgetItem* cell = table_->item(changed->row(), column_index(column.column))) check_cell(cell);
    });
}

void LootEditorDialog::load_rows() {
    // An empty list in memory does not prove that the kill had no items, so the store is asked
    // before the table is taken as empty.
    if (!encounter_.loot_items.empty()) {
        for (const EncounterLootItem& item : encounter_.loot_items)
            append_row({item.item_name, std::to_string(item.quantity), loot_editor_money(item.value_ped)});
        return;
    }
    // Not held in memory: the stored rows, read on the load thread (the store's lock can be held
    // for long by the chat log watcher's pass).
    auto stored = std::make_shared<std::vector<RowRecord>>();
    // The job takes copies and the shared vector rather than the dialog itself. The vector is
    // filled by the job and read in the completion, once the job is done.
    run_load(
        [&db = db_, id = encounter_.id, stored] { *stored = HuntTables(db).get_encounter_loot_items(id); },
        [this, stored](const std::optional<std::string>& error) {
            if (error) {
                loot_editor_log().warning("Stored loot of {} could not be read: {}", encounter_.id, *error);
                // A save writes the whole list: saved from an empty table it would delete
                // the items nobody could see, so the dialog offers Cancel alone.
                items_unread_ = true;
                for (QWidget* control : std::initializer_list<QWidget*>{total_, table_, add_, remove_, save_})
                    control->setEnabled(false);
                show_load_failure("The stored loot items could not be read (" + QString::fromStdString(*error) +
                                  "); they are kept as they are and cannot be edited now.");
                return;
            }
            for (const RowRecord& row : *stored) {
                // Missing fields become an empty name, 0 and 0.00. A stored quantity with a
                // fraction is cut to its whole part, 2.7 to 2, because the quantity column takes
                // whole numbers only.
                append_row({json_field<std::string>(row, "item_name").value_or(""),
                            std::to_string(json_field<std::int64_t>(row, "quantity", Fraction::Truncate).value_or(0)),
                            loot_editor_money(json_field<double>(row, "value_ped").value_or(0.0))});
            }
        });
}

void LootEditorDialog::append_row(const Row& texts) {
    // setItem would otherwise emit itemChanged for each cell while the row is still half filled.
    // Only the widget's own signals are muted; its model still tells the view about the new row.
    const QSignalBlocker quiet(table_);
    const int row = table_->rowCount();
    table_->insertRow(row);
    for (const auto& column : COLUMNS)
        table_->setItem(row, column_index(column.column),
                        new QTableWidgetItem(QString::fromStdString(column.cell(texts))));
}

// The starting quantity and value are valid, so the row needs just a name. Until it has one, it is
// left out of a save.
void LootEditorDialog::add_row() { append_row({"", "1", "0.00"}); }

void LootEditorDialog::remove_row() {
    const int row = table_->currentRow();
    // currentRow is -1 when no cell is current, and then there is nothing to remove.
    if (row < 0) return;
    table_->removeRow(row);
}

// Checks one cell, marks or unmarks it and returns whether it may be stored. An item name is
// always accepted, and so are the other cells of a row without a name, since collect_rows skips
// that row. "abc" as a quantity therefore stays unmarked until a name is typed beside it.
bool LootEditorDialog::check_cell(QTableWidgetItem* cell) {
    const int column = cell->column();
    bool valid = true;
    QString why;
    if (column != column_index(Column::ITEM) &&
        !loot_cell_text(table_, cell->row(), column_index(Column::ITEM)).trimmed().isEmpty()) {
        if (column == column_index(Column::QUANTITY) && !parse_loot_quantity(cell->text())) {
            valid = false;
            why = "A quantity is a whole number, 0 or more.";
        } else if (column == column_index(Column::VALUE) && !parse_loot_value(cell->text())) {
            valid = false;
            why = "A value is a number of PED, 0 or more.";
        }
    }
    // Changing the background or tooltip emits itemChanged, whose handler calls this method again;
    // without the blocker the two would call each other without end.
    const QSignalBlocker quiet(table_);
    // An empty brush removes an earlier mark, and the empty text below removes its tooltip.
    cell->setBackground(valid ? QBrush() : QBrush(QColor(INVALID_CELL_COLOR)));
    cell->setToolTip(why);
    return valid;
}

// Returns the rows to store, or nothing if any named row is invalid. An empty list is a valid
// result and means a kill without items, so callers must tell it apart from no result.
std::optional<std::vector<EncounterLootItem>> LootEditorDialog::collect_rows() {
    std::vector<EncounterLootItem> items;
    bool valid = true;
    for (int row = 0; row < table_->rowCount(); ++row) {
        // check_cell stands before "&& valid" on purpose: the other way round, the first bad cell
        // would stop the checks and later ones would stay unmarked.
        for (const auto& column : COLUMNS)
            if (QTableWidgetItem* cell = table_->item(row, column_index(column.column));
                cell && column.column != Column::ITEM)
                valid = check_cell(cell) && valid;
        const QString name = loot_cell_text(table_, row, column_index(Column::ITEM)).trimmed();
        if (name.isEmpty()) continue;
        const auto quantity = parse_loot_quantity(loot_cell_text(table_, row, column_index(Column::QUANTITY)));
        const auto value = parse_loot_value(loot_cell_text(table_, row, column_index(Column::VALUE)));
        // The loop goes on after a bad row so that one attempt marks the faults of all rows. This
        // test also catches a cell that has no item and so could not be marked above.
        if (!quantity || !value) {
            valid = false;
            continue;
        }
        EncounterLootItem item;
        item.item_name = name.toStdString();
        item.quantity = *quantity;
        item.value_ped = *value;
        items.push_back(std::move(item));
    }
    if (!valid) return std::nullopt;
    return items;
}

void LootEditorDialog::save() {
    if (items_unread_) return;
    const auto items = collect_rows();
    if (!items) {
        table_->clearSelection();  // a selected cell would hide its mark
        tell_(this, MessageKind::WARNING, "Invalid loot",
              "The marked cells cannot be stored: a quantity is a whole number and a value a number of PED, "
              "both 0 or more.");
        return;
    }
    // Read here because widgets belong to the GUI thread and the job below runs on another.
    const double total = total_->value();
    // Asked after the cells have passed, so the user does not confirm an edit that would then be
    // refused. Declining leaves the store and the dialog as they were.
    if (is_past_session_ && !ask_question_(this, "Edit past session", "This edits a past session. Continue?")) return;
    // The tracker's lock and the store are taken on the save thread; the rows go by value.
    std::vector<EncounterLootItem> saved = *items;
    run_save(
        "Saving...",
        [tracker = tracker_, &db = db_, &bus = bus_, id = encounter_.id, total, items = *items] {
            const auto store = [&] {
                // One transaction for both writes, so a failure in the item list does not leave
                // the new total beside the old items.
                db.transaction([&] {
                    HuntTables tables(db);
                    tables.update_mob_encounter(id, Json{{"loot_total_ped", total}});
                    tables.replace_encounter_loot_items(id, items);
                });
            };
            // Without a tracker there is no session to recalculate and nothing to announce.
            if (!tracker) {
                store();
                return;
            }
            // The write is handed to the tracker as a callback rather than run here. It refers to
            // this job's captures, so it may be used only while the job runs.
            tracker->edit_encounter_loot(id, total, items, store);
            try {
                tracker->recalculate_session();
            } catch (const std::exception& error) {
                loot_editor_log().warning("recalculate_session after loot edit failed: {}", error.what());
            }
            // Published from the save thread, and only when the tracker has a summary to give.
            if (auto summary = tracker->session_summary()) bus.publish(EVENT_HUNT_SESSION_UPDATED, std::move(*summary));
        },
        [this, total, saved = std::move(saved)](const std::optional<std::string>& error) {
            // The dialog stays open with the edits in place, so the user can try again or cancel.
            if (error) {
                loot_editor_log().error("Failed to save loot edit: {}", *error);
                tell_(this, MessageKind::CRITICAL, "Save failed", QString::fromStdString(*error));
                return;
            }
            // The encounter is brought up to date before accept, because handlers of the dialog's
            // closing run inside that call and may look at it.
            encounter_.loot_total_ped = total;
            encounter_.loot_items = saved;
            accept();
        });
}

}  // namespace quillane
