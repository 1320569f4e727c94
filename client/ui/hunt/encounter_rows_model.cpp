/*
 * Maps table rows onto one list of shared encounters kept oldest first, for two tables that differ
 * in direction and columns. The list itself is never reversed: index_of_row and row_of translate
 * between a row and a list index, and the other methods go through them or through the count of
 * rows shown. Changes to that count are bracketed by the matching begin and end calls, which Qt's
 * views rely on to stay in step. The subclasses supply only the text, colour and alignment of a
 * cell.
 */
#include "ui/hunt/encounter_rows_model.h"

#include <algorithm>
#include <utility>

#include <QColor>

#include "gui_base/column_titles.h"

namespace quillane {

EncounterRowsModel::EncounterRowsModel(Order order, QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), order_(order), titles_(std::move(titles)) {}

void EncounterRowsModel::set_encounters(std::vector<EncounterPtr> encounters, bool show_all) {
    beginResetModel();
    encounters_ = std::move(encounters);
    shown_ = show_all ? encounters_.size() : 0;
    endResetModel();
}

bool EncounterRowsModel::show_more(std::size_t count) {
    // The last row passed to beginInsertRows is inclusive: with 120 encounters, 50 shown and a
    // count of 50, rows 50 to 99 are announced. When nothing is left, no signal is sent.
    const std::size_t to = std::min(encounters_.size(), shown_ + count);
    if (to > shown_) {
        beginInsertRows(QModelIndex(), static_cast<int>(shown_), static_cast<int>(to) - 1);
        shown_ = to;
        endInsertRows();
    }
    return all_shown();
}

void EncounterRowsModel::append(EncounterPtr encounter) {
    // Oldest first, a list shown in part shows it last; newest first, the rows shown so far are
    // the newest, and it joins them on top.
    if (order_ == Order::OLDEST_FIRST && !all_shown()) {
        encounters_.push_back(std::move(encounter));
        return;
    }
    // Newest first, this holds for a partly shown list too: with 10 encounters and 4 shown, the
    // rows are indexes 9 to 6; after the append they are 10 to 6, and the older ones stay hidden.
    const int row = order_ == Order::NEWEST_FIRST ? 0 : static_cast<int>(shown_);
    beginInsertRows(QModelIndex(), row, row);
    encounters_.push_back(std::move(encounter));
    ++shown_;
    endInsertRows();
}

void EncounterRowsModel::replace(std::size_t index, EncounterPtr encounter) {
    if (index >= encounters_.size()) return;
    encounters_[index] = std::move(encounter);
    refresh(index);
}

void EncounterRowsModel::refresh(std::size_t index) {
    const int row = row_of(index);
    // A hidden row needs no signal, because its cells are computed from the list once it is shown.
    if (row < 0) return;
    emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
}

void EncounterRowsModel::refresh(std::size_t index, int column) {
    const int row = row_of(index);
    if (row < 0) return;
    emit dataChanged(this->index(row, column), this->index(row, column));
}

void EncounterRowsModel::clear() { set_encounters({}, true); }

std::size_t EncounterRowsModel::index_of_row(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= shown_) return encounters_.size();
    const auto r = static_cast<std::size_t>(row);
    // Mirrors the index for the newest first: of 5 encounters, row 1 is index 3. row_of uses the
    // same formula the other way round.
    return order_ == Order::NEWEST_FIRST ? encounters_.size() - 1 - r : r;
}

int EncounterRowsModel::row_of(std::size_t index) const {
    if (index >= encounters_.size()) return -1;
    const std::size_t row = order_ == Order::NEWEST_FIRST ? encounters_.size() - 1 - index : index;
    return row < shown_ ? static_cast<int>(row) : -1;
}

int EncounterRowsModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0, as Qt expects of a flat model.
    return parent.isValid() ? 0 : static_cast<int>(shown_);
}

int EncounterRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant EncounterRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles_.size())
        return titles_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant EncounterRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= columnCount()) return {};
    const std::size_t at = index_of_row(index.row());
    // index_of_row answers the list's size for a row that is not shown, so this bound also covers
    // stale rows; a null entry gives blank cells.
    if (at >= encounters_.size() || !encounters_[at]) return {};
    return cell(*encounters_[at], at, index.column(), role);
}

KillLogModel::KillLogModel(QObject* parent)
    : EncounterRowsModel(Order::NEWEST_FIRST, column_titles(hunt_view::kill_log::COLUMNS), parent) {}

QVariant KillLogModel::cell(const MobEncounter& encounter, std::size_t index, int column, int role) const {
    using hunt_view::kill_log::Column;
    if (column == column_index(Column::GLOBAL)) {
        // Gold and centred; a kill with no marker shows an empty cell in the default colour.
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole && role != Qt::ForegroundRole) return {};
        const std::string marker = hunt_view::global_marker_text(encounter);
        if (role == Qt::DisplayRole) return QString::fromStdString(marker);
        return marker.empty() ? QVariant() : QVariant(QColor(GLOBAL_MARKER_COLOR));
    }
    if (role != Qt::DisplayRole) return {};
    const auto& entry = hunt_view::kill_log::COLUMNS[static_cast<std::size_t>(column)];
    // The number handed to the column is the list index plus one, not the row: the oldest kill is
    // 1, and an appended kill on top does not renumber the others.
    return QString::fromStdString(entry.cell({encounter, index + 1}));
}

EncounterTableModel::EncounterTableModel(QObject* parent)
    : EncounterRowsModel(Order::OLDEST_FIRST, column_titles(hunt_view::encounter_table::COLUMNS), parent) {}

QVariant EncounterTableModel::cell(const MobEncounter& encounter, std::size_t, int column, int role) const {
    if (role != Qt::DisplayRole) return {};
    return QString::fromStdString(
        hunt_view::encounter_table::COLUMNS[static_cast<std::size_t>(column)].cell(encounter));
}

}  // namespace quillane
