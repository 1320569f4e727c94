/*
 * Turns a list of encounters into table rows with the last entry on top and keeps a view's
 * selection and scroll position through updates where it can. Both entry points filter and reverse
 * the list through the same helper; a full set resets the model, while a sync compares ids with
 * the rows already held and announces only removals, changes and insertions. Cell texts come from
 * the column table, which the model's data method indexes by column number, while tooltip, colour
 * and alignment are chosen there per role. Costs are held in PEC and divided by 100 wherever PED
 * is shown or compared.
 */
#include "ui/hunt/recent_kills_model.h"

#include <QColor>

#include <fmt/format.h>

#include "ui/hunt/hunt_view_texts.h"

namespace quillane {

namespace {

// A fight without an end time falls back to its start, which listed() guarantees is set for every
// row.
HuntTime shown_time(const MobEncounter& e) { return e.end_time ? *e.end_time : e.start_time; }

// Loot over cost, none without a cost.
std::optional<double> multiplier_of(const MobEncounter& e) {
    // Written as a negated comparison so that a NaN cost is turned away along with zero and
    // negative ones. With a cost of 250 PEC and 5.00 PED of loot the result is 5.00 / 2.50 = 2.0.
    if (!(e.cost > 0.0)) return std::nullopt;
    return e.effective_loot_ped() / (e.cost / 100.0);
}

QString tooltip_time(HuntTime time) {
    // The date is the first 10 characters and the time the 8 after the "T", so any fraction of a
    // second is cut off: "2024-05-01 13:45:09".
    const std::string iso = to_iso(time);  // 2024-05-01T13:45:09[.ffffff]
    return QString::fromStdString(iso.substr(0, 10) + " " + iso.substr(11, 8));
}

}  // namespace

constexpr TableColumns<RecentKillsModel::Column, RecentKillsModel::Row> RecentKillsModel::COLUMNS{{
    {Column::TIME, "Time", [](const Row& r) { return r.format.relative(shown_time(r.encounter)); }},
    {Column::MOB, "Mob",
     [](const Row& r) { return r.encounter.mob_name.empty() ? std::string("Unknown") : r.encounter.mob_name; }},
    {Column::COST, "Cost", [](const Row& r) { return DashboardFormat::ped(r.encounter.cost / 100.0); }},
    {Column::MULTIPLIER, "Mult",
     [](const Row& r) {
         const std::optional<double> multiplier = multiplier_of(r.encounter);
         return multiplier ? hunt_view::fixed(*multiplier, 2) + "x" : std::string("-");
     }},
    {Column::RETURN, "Return TT", [](const Row& r) { return DashboardFormat::ped(r.encounter.effective_loot_ped()); }},
}};
// headerData() and data() index COLUMNS with the enum's value, so an entry out of order would put
// one column's text under another's number.
static_assert(columns_in_order(RecentKillsModel::COLUMNS));

RecentKillsModel::RecentKillsModel(DashboardFormat format, QObject* parent)
    : QAbstractTableModel(parent), format_(std::move(format)) {}

namespace {

// A merged fight's figures are in the encounter it was merged into: it is no row of its own.
std::vector<MobEncounter> listed(const std::vector<MobEncounter>& encounters) {
    std::vector<MobEncounter> rows;
    rows.reserve(encounters.size());
    // Walking backwards makes the last entry row 0. sync_encounters() relies on this order when it
    // looks for new encounters only above the old top row.
    for (auto it = encounters.rbegin(); it != encounters.rend(); ++it)
        if (it->start_time != HuntTime{} && it->outcome != "merged") rows.push_back(*it);
    return rows;
}

// Decides whether a row needs a repaint. A displayed figure that can change on its own has to be
// compared here, or sync_encounters() replaces the row without telling the view.
bool shows_the_same(const MobEncounter& a, const MobEncounter& b) {
    return a.mob_name == b.mob_name && a.cost == b.cost && a.loot_total_ped == b.loot_total_ped &&
           a.start_time == b.start_time && a.end_time == b.end_time;
}

}  // namespace

void RecentKillsModel::set_encounters(const std::vector<MobEncounter>& encounters) {
    beginResetModel();
    rows_ = listed(encounters);
    endResetModel();
    ++resets_;
}

// Example: rows C, B, A and a new list giving E, D, C, B. C is found at 2, so added is 2 and
// common is min(4 - 2, 3) = 2; A is removed as row 2, C and B are compared in place, then E and D
// are inserted as rows 0 and 1. Every check that can end in a reset comes before the first change
// to rows_.
void RecentKillsModel::sync_encounters(const std::vector<MobEncounter>& encounters) {
    std::vector<MobEncounter> rows = listed(encounters);
    if (rows_.empty() || rows.empty()) {
        if (rows_.empty() && rows.empty()) return;
        set_encounters(encounters);
        return;
    }
    // The newest row shown before is found among the new rows; what lies above it is new.
    std::size_t added = 0;
    while (added < rows.size() && rows[added].id != rows_.front().id) ++added;
    // The old top row is gone, for instance because it has since been merged into another, so
    // there is no anchor to line the two lists up by.
    if (added == rows.size()) {
        set_encounters(encounters);
        return;
    }
    // Below it the order must be the old one, with at most a tail let go.
    const std::size_t common = std::min(rows.size() - added, rows_.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (rows[added + i].id != rows_[i].id) {
            set_encounters(encounters);
            return;
        }
    }
    if (rows.size() - added > common) {  // more rows below than before: not a change it follows
        set_encounters(encounters);
        return;
    }
    // The tail goes first, leaving exactly the common rows, each still at its old index i.
    if (common < rows_.size()) {
        beginRemoveRows(QModelIndex(), static_cast<int>(common), static_cast<int>(rows_.size()) - 1);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(common), rows_.end());
        endRemoveRows();
    }
    for (std::size_t i = 0; i < common; ++i) {
        if (shows_the_same(rows_[i], rows[added + i])) {
            // The fresh copy is taken even when nothing visible changed, so encounter_at() hands
            // out current data; only the signal is spared.
            rows_[i] = std::move(rows[added + i]);
            continue;
        }
        rows_[i] = std::move(rows[added + i]);
        // Sent before the insertion below, while row i is still the row the view knows by that
        // number.
        emit dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), columnCount() - 1));
    }
    if (added > 0) {
        beginInsertRows(QModelIndex(), 0, static_cast<int>(added) - 1);
        // Only the first added entries are moved here; the loop above has already moved from the
        // ones after them.
        rows_.insert(rows_.begin(), std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(added)));
        endInsertRows();
    }
}

const MobEncounter* last_counted_encounter(const std::vector<EncounterPtr>& encounters) {
    // Null entries are skipped. The result is borrowed from the list's pointer, so it is usable
    // only while something still owns that encounter.
    for (auto it = encounters.rbegin(); it != encounters.rend(); ++it)
        if (*it && (*it)->outcome != "merged") return it->get();
    return nullptr;
}

// The pointer leads into rows_ and must not be kept across set_encounters() or sync_encounters(),
// which replace or move the elements.
const MobEncounter* RecentKillsModel::encounter_at(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

void RecentKillsModel::tick_time_column() {
    // Without rows the last index would be -1, which names no cell.
    if (rows_.empty()) return;
    const int time = column_index(Column::TIME);
    // Limited to the display text of one column, since the passing of time changes neither the
    // tooltip's absolute time nor the other cells.
    emit dataChanged(index(0, time), index(static_cast<int>(rows_.size()) - 1, time), {Qt::DisplayRole});
}

int RecentKillsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecentKillsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(COLUMNS.size());
}

QVariant RecentKillsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    return QString(COLUMNS[static_cast<std::size_t>(section)].title);
}

QVariant RecentKillsModel::data(const QModelIndex& index, int role) const {
    const MobEncounter* e = index.isValid() ? encounter_at(index.row()) : nullptr;
    if (!e || index.column() >= columnCount()) return {};
    const auto column = static_cast<Column>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(COLUMNS[static_cast<std::size_t>(column)].cell({*e, format_}));
        case Qt::ToolTipRole:
            if (column == Column::TIME) return tooltip_time(shown_time(*e));
            return {};
        case Qt::ForegroundRole: {
            const std::optional<double> multiplier = multiplier_of(*e);
            if (column != Column::MULTIPLIER || !multiplier) return {};
            // The bounds differ: exactly 2.0 is coloured as good, while exactly 0.5 keeps the
            // view's default colour.
            if (*multiplier >= 2.0) return QColor(GOOD_MULTIPLIER_COLOR);
            if (*multiplier < 0.5) return QColor(POOR_MULTIPLIER_COLOR);
            return {};
        }
        case Qt::TextAlignmentRole:
            if (column == Column::COST || column == Column::MULTIPLIER || column == Column::RETURN)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default: return {};
    }
}

}  // namespace quillane
