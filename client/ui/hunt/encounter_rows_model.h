#pragma once
// The models of the hunt page's two tables that grow with the hunt: the kill log (the current
// hunt's encounters, newest first) and "All Encounters" (the session's, oldest first). A model holds
// the encounters the page shares with it and computes each cell's text when the view asks, so a
// long hunt costs a pointer per row, not an item per cell. Rows follow the list by what changed: an
// appended encounter is one inserted row, a replaced one a changed row. A rebuilt list is shown in
// slices (show_more), each announced as inserted rows, so a large list never blocks the view for
// long. GUI thread only.
#include <cstddef>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>

#include "hunt/hunt_session.h"
#include "ui/hunt/hunt_view_texts.h"

namespace quillane {

inline constexpr const char* GLOBAL_MARKER_COLOR = "#FFD700";

class EncounterRowsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class Order { OLDEST_FIRST, NEWEST_FIRST };

    EncounterRowsModel(Order order, QStringList titles, QObject* parent = nullptr);

    // The list becomes encounters (oldest first): every row shown, or none until show_more shows them.
    void set_encounters(std::vector<EncounterPtr> encounters, bool show_all);
    // Shows up to count more of the list's rows (the next in the shown order). Answers whether all
    // are shown now.
    bool show_more(std::size_t count);
    bool all_shown() const { return shown_ == encounters_.size(); }
    // A newer encounter at the list's end: its row is inserted when the list is shown whole (on top
    // for the newest first); otherwise a later show_more shows it.
    void append(EncounterPtr encounter);
    // The encounter at that index of the list (oldest first) takes the place of the one there; its
    // row, when shown, is announced as changed.
    void replace(std::size_t index, EncounterPtr encounter);
    // The row of the encounter at that index is announced as changed: in every column, or in one.
    void refresh(std::size_t index);
    void refresh(std::size_t index, int column);
    void clear();

    const std::vector<EncounterPtr>& encounters() const { return encounters_; }
    // The list index of a shown row's encounter, or the list's size for no such row.
    std::size_t index_of_row(int row) const;
    // The row of the encounter at that list index, or -1 when it is not shown.
    int row_of(std::size_t index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    // A cell of the encounter at that list index, for that role.
    virtual QVariant cell(const MobEncounter& encounter, std::size_t index, int column, int role) const = 0;

private:
    Order order_;
    QStringList titles_;
    std::vector<EncounterPtr> encounters_;  // oldest first
    std::size_t shown_ = 0;                 // rows shown: the first of the shown order
};

// The kill log (hunt_view::kill_log's columns); the global marker is gold and centred.
class KillLogModel final : public EncounterRowsModel {
    Q_OBJECT

public:
    explicit KillLogModel(QObject* parent = nullptr);

protected:
    QVariant cell(const MobEncounter& encounter, std::size_t index, int column, int role) const override;
};

// "All Encounters" (hunt_view::encounter_table's columns).
class EncounterTableModel final : public EncounterRowsModel {
    Q_OBJECT

public:
    explicit EncounterTableModel(QObject* parent = nullptr);

protected:
    QVariant cell(const MobEncounter& encounter, std::size_t index, int column, int role) const override;
};

}  // namespace quillane
