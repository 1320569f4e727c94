/*
 * Serves the filtered browse rows to a Qt view in one of two column layouts, chosen at
 * construction. set_rows swaps the whole row set inside a model reset, and data then reads the
 * keys of a row only when the view asks for it. The model doesn't sort: sort_key tells the owner
 * which key to request from the store, and the rows are shown in the order they come.
 */
#include "ui/exchange/browse_model.h"

#include <QColor>

#include <array>
#include <utility>

namespace quillane {

namespace {

// Keeps a column's title and sort key together, so that headerData and sort_key can't drift apart.
struct Column {
    const char* header;
    std::string_view sort_key;
};

// The positions must match the overlay cases in data, and Updated must stay last because
// updated_column takes the last column.
constexpr std::array<Column, 5> OVERLAY_COLUMNS{{
    {"Name", SORT_NAME},
    {"Type", SORT_TYPE},
    {"S/B", SORT_ORDERS},
    {"Markup", SORT_MARKUP},
    {"Updated", SORT_UPDATED},
}};

// Sell and Buy are columns of their own here, so from column 3 on the positions differ from the
// overlay's: Markup is 4, not 3.
constexpr std::array<Column, 6> PAGE_COLUMNS{{
    {"Name", SORT_NAME},
    {"Type", SORT_TYPE},
    {"Sell", SORT_SELL},
    {"Buy", SORT_BUY},
    {"Markup", SORT_MARKUP},
    {"Updated", SORT_UPDATED},
}};

// Passes the length explicitly and decodes as UTF-8, so the text needn't end at a null byte.
QString text(const std::string& value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

}  // namespace

BrowseModel::BrowseModel(ExchangeLook look, QObject* parent) : QAbstractTableModel(parent), look_(look) {}

void BrowseModel::set_rows(BrowseRows rows) {
    // The rows may change only between the begin and end calls; views then drop their old indexes,
    // which could point past a shorter list.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int BrowseModel::updated_column() const { return columnCount() - 1; }

std::string_view BrowseModel::sort_key(int column) const {
    if (look_ == ExchangeLook::Overlay) {
        if (column >= 0 && column < static_cast<int>(OVERLAY_COLUMNS.size())) return OVERLAY_COLUMNS[column].sort_key;
    } else if (column >= 0 && column < static_cast<int>(PAGE_COLUMNS.size())) {
        return PAGE_COLUMNS[column].sort_key;
    }
    // A column out of range sorts by Updated, so callers get a usable key for any number.
    return SORT_UPDATED;
}

int BrowseModel::rowCount(const QModelIndex& parent) const {
    // Table cells have no children, so a valid parent has no rows; this keeps the tree view flat.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BrowseModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return look_ == ExchangeLook::Overlay ? static_cast<int>(OVERLAY_COLUMNS.size())
                                          : static_cast<int>(PAGE_COLUMNS.size());
}

QVariant BrowseModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const ExchangeItemKeys& keys = rows_.keys(static_cast<std::size_t>(index.row()));
    const int column = index.column();
    if (role == ITEM_ID_ROLE) {
        // Gives an invalid QVariant for other columns and for items without an id; the
        // double-click handler of the browse view relies on that to ignore such rows.
        if (column != 0 || !keys.id) return {};
        return QVariant::fromValue<qint64>(*keys.id);
    }
    if (look_ == ExchangeLook::Overlay) {
        switch (role) {
            case Qt::DisplayRole:
                switch (column) {
                    case 0: return text(keys.name);
                    case 1: return text(keys.type);
                    // Zeros are kept here, so 3 sell and no buy orders read "3/0"; the page layout
                    // leaves a zero cell blank.
                    case 2: return QString("%1/%2").arg(keys.sell).arg(keys.buy);
                    case 3: return text(keys.markup_text);
                    case 4: return text(keys.updated_text);
                    default: return {};
                }
            case Qt::TextAlignmentRole:
                if (column == 2) return QVariant(Qt::AlignCenter);
                if (column == 3) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
                return {};
            default: return {};
        }
    }
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case 0: return text(keys.name);
                case 1: return text(keys.type);
                case 2: return keys.sell != 0 ? QString::number(keys.sell) : QString();
                case 3: return keys.buy != 0 ? QString::number(keys.buy) : QString();
                case 4: return text(keys.markup_text);
                case 5: return text(keys.updated_text);
                default: return {};
            }
        case Qt::ForegroundRole:
            // Colours a count only when it is not zero, by the same test that decides whether it
            // has any text.
            if (column == 2 && keys.sell != 0) return QColor(EXCHANGE_SELL_COLOR);
            if (column == 3 && keys.buy != 0) return QColor(EXCHANGE_BUY_COLOR);
            return {};
        default: return {};
    }
}

QVariant BrowseModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (look_ == ExchangeLook::Overlay) {
        if (section >= 0 && section < static_cast<int>(OVERLAY_COLUMNS.size())) return OVERLAY_COLUMNS[section].header;
    } else if (section >= 0 && section < static_cast<int>(PAGE_COLUMNS.size())) {
        return PAGE_COLUMNS[section].header;
    }
    return {};
}

}  // namespace quillane
