#pragma once
// The dashboard's Recent Kills table: the encounters of its scope, newest first, with their age,
// mob, cost, multiplier and TT return. The ages are redrawn by tick_time_column, which the
// dashboard calls every second. An encounter without a start time (an unset start) is not listed,
// nor one merged into another (the other holds its figures).
#include <optional>
#include <vector>

#include <QAbstractTableModel>

#include "gui_base/column_list.h"
#include "hunt/hunt_session.h"
#include "hunt/mob_encounter.h"
#include "ui/hunt/dashboard_format.h"

namespace quillane {

class RecentKillsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // "Time", "Mob", "Cost", "Mult", "Return TT".
    enum class Column { TIME, MOB, COST, MULTIPLIER, RETURN, COUNT };
    struct Row {
        const MobEncounter& encounter;
        const DashboardFormat& format;
    };
    static const TableColumns<Column, Row> COLUMNS;
    static constexpr const char* GOOD_MULTIPLIER_COLOR = "#3ecf8e";  // 2.0x and more
    static constexpr const char* POOR_MULTIPLIER_COLOR = "#cf6b3e";  // below 0.5x

    explicit RecentKillsModel(DashboardFormat format = DashboardFormat(), QObject* parent = nullptr);

    // The rows become the encounters that have a start and were not merged into another, the last
    // of the list first.
    void set_encounters(const std::vector<MobEncounter>& encounters);
    // The same rows reached by what changed: newer encounters are inserted on top, encounters
    // the list no longer holds leave the bottom, and rows whose figures changed are announced as
    // changed; the model is reset only when the lists have nothing in common.
    void sync_encounters(const std::vector<MobEncounter>& encounters);
    // Resets so far (set_encounters, or a sync that could not follow the change).
    int resets() const { return resets_; }
    const MobEncounter* encounter_at(int row) const;
    void tick_time_column();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    DashboardFormat format_;
    std::vector<MobEncounter> rows_;
    int resets_ = 0;
};

// The newest of the closed encounters that was not merged into another (the Last Kill card's), or
// none.
const MobEncounter* last_counted_encounter(const std::vector<EncounterPtr>& encounters);

}  // namespace quillane
