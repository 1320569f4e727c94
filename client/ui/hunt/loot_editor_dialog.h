#pragma once
// The correction of one ended encounter's loot after the fact: its total in PED and its item rows.
// The total and the items are one transaction of the store, written while the hunt tracker holds
// its lock, so the store and the tracker's encounter change together or not at all; the running
// session is then recalculated and its summary published. All of that runs on the dialog's save
// thread (the tracker's lock can be held for long by the chat log watcher's pass), the dialog
// saying "Saving..." with its buttons off, and it closes accepted once it is done. An encounter
// whose items are not held in memory has them read from the store on the dialog's load thread as
// it opens ("Loading...", the table off). Cells that do not read as a quantity or a value are
// marked and Save refuses them, so a typo is never stored as 0. An encounter of
// another session than the running one is edited only after the user confirms.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "gui_base/column_list.h"
#include "hunt/hunt_records.h"
#include "hunt/mob_encounter.h"
#include "ui/hunt/hunt_prompts.h"
#include "ui/hunt/saving_dialog.h"

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace quillane {

class Database;
class EventBus;
class HuntTracker;

// A quantity cell as a whole number of 0 or more (blanks around it and a sign allowed).
std::optional<std::int64_t> parse_loot_quantity(const QString& text);
// A value cell as a finite number of PED, 0 or more.
std::optional<double> parse_loot_value(const QString& text);

class LootEditorDialog : public SavingDialog {
    Q_OBJECT

public:
    // The item rows' columns: "Item", "Qty", "Value (PED)", a row the texts its cells start with.
    enum class Column { ITEM, QUANTITY, VALUE, COUNT };
    struct Row {
        std::string item;
        std::string quantity;
        std::string value;
    };
    static const TableColumns<Column, Row> COLUMNS;
    static constexpr const char* WARNING_COLOR = "#d49b3a";
    static constexpr const char* INVALID_CELL_COLOR = "#6b2a2a";

    // The tracker may be null (the store alone changes then); the dashboard always passes it.
    LootEditorDialog(MobEncounter encounter, HuntTracker* tracker, Database& db, EventBus& event_bus,
                     bool is_past_session, QuestionPrompter ask_question = {}, MessagePrompter tell = {},
                     QWidget* parent = nullptr);

    // The encounter as the dialog last saved it (once the save thread is done).
    const MobEncounter& encounter() const { return encounter_; }
    QLabel* warning_label() const { return warning_; }
    QDoubleSpinBox* total_field() const { return total_; }
    QTableWidget* table() const { return table_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* remove_button() const { return remove_; }
    QPushButton* save_button() const { return save_; }

    void add_row();
    void remove_row();
    // Refused once the stored items could not be read (the controls are off then).
    void save();

private:
    void load_rows();
    void append_row(const Row& texts);
    // Marks the cell when its text does not read; true when it reads (or its row has no name).
    bool check_cell(QTableWidgetItem* cell);
    // The rows with a name, or nothing when a cell of one of them does not read (it is marked).
    std::optional<std::vector<EncounterLootItem>> collect_rows();

    MobEncounter encounter_;
    HuntTracker* tracker_;
    Database& db_;
    EventBus& bus_;
    bool is_past_session_;
    QuestionPrompter ask_question_;
    MessagePrompter tell_;
    QLabel* warning_ = nullptr;
    QDoubleSpinBox* total_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* save_ = nullptr;
    bool items_unread_ = false;  // the stored items could not be read: nothing is saved
};

}  // namespace quillane
