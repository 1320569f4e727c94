#pragma once
// The browse list as a table model over the filtered rows: the rows are positions in the store's
// immutable item index, so a fill of the whole market swaps one vector and reads only the rows
// that are drawn. Two column layouts: the overlay's (Name, Type, S/B, Markup, Updated) and the
// page's (Name, Type, Sell, Buy, Markup, Updated).
#include <QAbstractTableModel>

#include <string_view>

#include "ui/exchange/browse_rows.h"
#include "ui/exchange/exchange_look.h"

namespace quillane {

class BrowseModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The item id of a row, on its first cell; absent for an item without one.
    static constexpr int ITEM_ID_ROLE = Qt::UserRole;

    explicit BrowseModel(ExchangeLook look, QObject* parent = nullptr);

    // Replaces every row at once.
    void set_rows(BrowseRows rows);
    const BrowseRows& rows() const { return rows_; }

    // The column shown by Updated, and the sort key of each column.
    int updated_column() const;
    std::string_view sort_key(int column) const;
    // Whether a click on a new sort column starts ascending (the texts) or descending.
    static bool starts_ascending(int column) { return column <= 1; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ExchangeLook look_;
    BrowseRows rows_;
};

}  // namespace quillane
