/*
 * Shows a list of finished kills in a model-backed table and fills a detail panel for the one that
 * is selected. A selection change runs through on_kill_selected to show_details, which fills what
 * the encounter itself holds and posts store reads for the rest. Those reads run on worker threads
 * and come back as queued calls to the apply methods on the GUI thread. selected_encounter_id_
 * ties the two halves together: a result is used when its id still matches. Beside this,
 * mob_names_ follows the model's encounters, so whoever changes the list must change the counts
 * too.
 */
#include "ui/hunt/kill_log_view.h"

#include <algorithm>

#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/logging.h"
#include "gui_base/column_titles.h"
#include "hunt/hunt_tables.h"
#include "ui/hunt/hunt_view_texts.h"
#include "ui/hunt/table_columns.h"

namespace quillane {

namespace {

const Logger& kill_log_log() { return get_logger("HuntPage"); }

// The tables' common look: columns as wide as their titles, no row numbers, not editable.
void set_up_table(QTableView* table, int stretch_column, int max_height) {
    // Later calls may override the sizing of single columns, so a table with a special column sets
    // it after this.
    fit_columns_to_titles(table->horizontalHeader(), stretch_column);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A max_height of 0 means no upper limit. With a limit, the minimum is capped by it so that
    // the two cannot contradict: 120 gives a minimum of 90, while a limit of 60 would give 60.
    if (max_height > 0) {
        table->setMaximumHeight(max_height);
        table->setMinimumHeight(std::min(max_height, 90));
    } else {
        table->setMinimumHeight(160);
    }
}

QTableWidget* make_table(const QStringList& headers, int stretch_column, int max_height, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    set_up_table(table, stretch_column, max_height);
    return table;
}

QTableWidgetItem* cell(const std::string& text) { return new QTableWidgetItem(QString::fromStdString(text)); }

// One row of a Kill Details table, a cell a column of the list.
template <typename Column, typename Row>
void fill_row(QTableWidget* table, int row, const TableColumns<Column, Row>& columns, const Row& texts) {
    // The row must already exist, as setItem does not add one. The table takes ownership of each
    // new cell.
    for (const auto& column : columns) table->setItem(row, column_index(column.column), cell(column.cell(texts)));
}

void fill_loot_row(QTableWidget* table, int row, const hunt_view::LootItemRow& loot) {
    using hunt_view::loot_items::Column;
    fill_row(table, row, hunt_view::loot_items::COLUMNS, loot);
    // fill_row has to run first, since the colours are set on the items it created. An empty
    // colour leaves the cell in the table's default.
    for (const auto& [column, color] :
         {std::pair{Column::STATUS, &loot.status_color}, std::pair{Column::LOOT_TABLE, &loot.loot_table_color}}) {
        if (!color->empty())
            table->item(row, column_index(column))->setForeground(QColor(QString::fromStdString(*color)));
    }
}

}  // namespace

KillLogView::KillLogView(Database* db, QWidget* parent) : QWidget(parent), db_(db) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    model_ = new KillLogModel(this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    // This follows setModel because a header has no sections to size until the view has a model.
    set_up_table(table_, column_index(hunt_view::kill_log::Column::MOB), 0);
    // 50 px, or as wide as its title where the font needs more.
    const int global = column_index(hunt_view::kill_log::Column::GLOBAL);
    // Overrides, for this one column, the sizing that set_up_table has just applied, so it must
    // stay below that call.
    table_->horizontalHeader()->setSectionResizeMode(global, QHeaderView::Fixed);
    table_->setColumnWidth(global, std::max(50, table_->horizontalHeader()->sectionSizeHint(global)));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(table_, 1);

    details_ = new QGroupBox("Kill Details", this);
    auto* details_layout = new QVBoxLayout(details_);
    details_layout->addWidget(new QLabel("Tool Breakdown", details_));
    tool_table_ = make_table(column_titles(hunt_view::tool_breakdown::COLUMNS),
                             column_index(hunt_view::tool_breakdown::Column::TOOL), 120, details_);
    details_layout->addWidget(tool_table_);
    details_layout->addWidget(new QLabel("Loot Items", details_));
    loot_table_ = make_table(column_titles(hunt_view::loot_items::COLUMNS),
                             column_index(hunt_view::loot_items::Column::ITEM), 150, details_);
    details_layout->addWidget(loot_table_);
    details_layout->addWidget(new QLabel("Combat Log", details_));
    combat_table_ = make_table(column_titles(hunt_view::combat_log::COLUMNS),
                               column_index(hunt_view::combat_log::Column::EVENT), 200, details_);
    details_layout->addWidget(combat_table_);
    details_->hide();
    layout->addWidget(details_);

    // setModel gives the view a new selection model, so the connection is made after it and would
    // be lost if the model were set again. When the current row is cleared, the row passed on is
    // -1.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { on_kill_selected(current.row()); });
}

// Waiting here keeps a running read from using the view after it is gone. Calls already queued but
// not yet delivered are discarded by Qt along with their receiver.
KillLogView::~KillLogView() { reads_.wait(); }

void KillLogView::count_names() {
    mob_names_.clear();
    for (const EncounterPtr& encounter : model_->encounters())
        if (encounter) count_name(*encounter, 1);
}

// A positive sign adds one encounter under its mob name, any other sign takes one out.
void KillLogView::count_name(const MobEncounter& encounter, int sign) {
    if (sign > 0) {
        ++mob_names_[encounter.mob_name];
        return;
    }
    const auto it = mob_names_.find(encounter.mob_name);
    // An entry goes when its count reaches 0, so the map's size is the number of distinct names.
    // With two kills of A and one of B, taking B out leaves size 1 and the log counts as
    // single-mob again.
    if (it != mob_names_.end() && --it->second == 0) mob_names_.erase(it);
}

void KillLogView::rebuild(const std::vector<EncounterPtr>& encounters) {
    // A reset drops the current row without a word: the panel is closed here.
    hide_details();
    // The names are counted from the model afterwards. The "Multiplier" column keeps its state
    // until check_multi_mob is called.
    model_->set_encounters(encounters, true);
    count_names();
}

void KillLogView::add_newest(EncounterPtr encounter) {
    // Every new kill closes the panel, as emptying the log for a rebuild would.
    table_->selectionModel()->clear();
    hide_details();
    // Counted before the move below, which leaves the pointer empty.
    count_name(*encounter, 1);
    model_->append(std::move(encounter));
}

void KillLogView::replace(std::size_t index, EncounterPtr encounter) {
    const std::vector<EncounterPtr>& encounters = model_->encounters();
    if (index >= encounters.size()) return;
    // The old name is taken out while the model still holds the old encounter; after the model's
    // replace it could no longer be read. A changed mob name thus moves the count from one entry
    // to the other, and an unchanged one ends where it began.
    count_name(*encounters[index], -1);
    count_name(*encounter, 1);
    model_->replace(index, std::move(encounter));
}

void KillLogView::begin_install(std::vector<EncounterPtr> encounters) {
    hide_details();
    model_->set_encounters(std::move(encounters), false);
    // The names of the whole list are counted before the first slice is shown, so check_multi_mob
    // gives the final answer without waiting for the rows.
    count_names();
}

bool KillLogView::install_rows(std::size_t count) { return model_->show_more(count); }

void KillLogView::check_multi_mob() {
    const bool multi = mob_names_.size() > 1;
    // multi_mob_ mirrors the column's hidden state, so nothing is done unless the answer changes.
    // Counts of {A: 3} keep the column shown; {A: 3, B: 1} hides it.
    if (multi == multi_mob_) return;
    multi_mob_ = multi;
    table_->setColumnHidden(column_index(hunt_view::kill_log::Column::MULTIPLIER), multi);
}

void KillLogView::refresh_global_cell(std::size_t index) {
    model_->refresh(index, column_index(hunt_view::kill_log::Column::GLOBAL));
}

void KillLogView::refresh_row(std::size_t index) { model_->refresh(index); }

void KillLogView::reset() {
    model_->clear();
    mob_names_.clear();
    // The flag and the column are put back together. If just one were, check_multi_mob could see
    // no change and leave the column in the wrong state.
    multi_mob_ = false;
    table_->setColumnHidden(column_index(hunt_view::kill_log::Column::MULTIPLIER), false);
    hide_details();
    tool_table_->setRowCount(0);
    loot_table_->setRowCount(0);
    combat_table_->setRowCount(0);
}

void KillLogView::hide_details() {
    // Forgetting the id also makes reads still under way miss their match, so they cannot fill a
    // closed panel.
    selected_encounter_id_.reset();
    details_->hide();
}

void KillLogView::on_kill_selected(int row) {
    // The table runs newest first and the list oldest first: with five kills, row 0 stands for
    // index 4. A row without an encounter fails the range check and closes the panel.
    const std::size_t index = model_->index_of_row(row);
    if (index >= model_->encounters().size()) {
        hide_details();
        return;
    }
    show_details(*model_->encounters()[index]);
}

void KillLogView::show_details(const MobEncounter& encounter) {
    // Set before any read is posted, because the apply methods compare their id with it.
    selected_encounter_id_ = encounter.id;

    tool_table_->setUpdatesEnabled(false);
    tool_table_->setRowCount(0);
    tool_table_->setRowCount(static_cast<int>(encounter.tool_stats.size()));
    int row = 0;
    for (const auto& tool : encounter.tool_stats)
        fill_row(tool_table_, row++, hunt_view::tool_breakdown::COLUMNS, tool);
    widen_columns_to_cells(tool_table_);
    tool_table_->setUpdatesEnabled(true);

    loot_table_->setRowCount(0);
    // Items held in memory win over the stored ones; the store is asked when there are none.
    if (!encounter.loot_items.empty()) {
        loot_table_->setRowCount(static_cast<int>(encounter.loot_items.size()));
        for (int i = 0; i < loot_table_->rowCount(); ++i)
            fill_loot_row(loot_table_, i, hunt_view::loot_item_row(encounter.loot_items[static_cast<std::size_t>(i)]));
    } else if (!encounter.id.empty() && db_) {
        // The table stays empty until the stored rows come.
        read_stored("loot-items", "loot items", encounter.id, &HuntTables::get_encounter_loot_items,
                    &KillLogView::apply_loot_items);
    }
    widen_columns_to_cells(loot_table_);

    // Emptied at once, so the previous kill's events do not stand under the new one while the read
    // runs or if it fails.
    combat_table_->setRowCount(0);
    if (!encounter.id.empty() && db_)
        read_stored("combat-log", "combat log", encounter.id, &HuntTables::get_encounter_combat_events,
                    &KillLogView::apply_combat_log);
    details_->show();
}

void KillLogView::read_stored(const char* thread, const char* what, const std::string& encounter_id, StoredRows query,
                              ShowRows deliver) {
    // The id is copied because the encounter may be replaced while the read runs. The texts are
    // kept as bare pointers, so callers pass string literals, and the database must outlive the
    // wait in the destructor.
    reads_.post(thread, [this, db = db_, id = encounter_id, what, query, deliver](std::stop_token) {
        std::vector<RowRecord> rows;
        try {
            HuntTables tables(*db);
            rows = (tables.*query)(id);
        } catch (const std::exception& error) {
            kill_log_log().warning("Reading the {} of {} failed: {}", what, id, error.what());
            return;
        }
        // Queued on the GUI thread; the view joins this thread before it goes.
        QMetaObject::invokeMethod(
            this, [this, id, rows = std::move(rows), deliver] { (this->*deliver)(id, rows); }, Qt::QueuedConnection);
    });
}

void KillLogView::apply_loot_items(const std::string& encounter_id, const std::vector<Json>& items) {
    // If A is selected and then B, A's late rows arrive with A's id and are dropped. With nothing
    // selected the optional is empty and equals no id, not even an empty one.
    if (selected_encounter_id_ != encounter_id) return;
    loot_table_->setUpdatesEnabled(false);
    loot_table_->setRowCount(0);
    loot_table_->setRowCount(static_cast<int>(items.size()));
    for (int i = 0; i < loot_table_->rowCount(); ++i)
        fill_loot_row(loot_table_, i, hunt_view::loot_item_row(items[static_cast<std::size_t>(i)]));
    widen_columns_to_cells(loot_table_);
    loot_table_->setUpdatesEnabled(true);
}

void KillLogView::apply_combat_log(const std::string& encounter_id, const std::vector<Json>& events) {
    if (selected_encounter_id_ != encounter_id) return;
    combat_table_->setUpdatesEnabled(false);
    // Selecting A, then B, then A again can deliver A's rows twice. Emptying first makes the
    // second delivery replace the first instead of adding to it.
    combat_table_->setRowCount(0);
    combat_table_->setRowCount(static_cast<int>(events.size()));
    for (int row = 0; row < combat_table_->rowCount(); ++row) {
        fill_row(combat_table_, row, hunt_view::combat_log::COLUMNS, events[static_cast<std::size_t>(row)]);
    }
    widen_columns_to_cells(combat_table_);
    combat_table_->setUpdatesEnabled(true);
}

}  // namespace quillane
