#pragma once
// Columns by name. A table declares `enum class Column { ..., COUNT }` and keeps one list of
// {column, title, cell} in that order, checked at compile time with columns_in_order, so a new
// column is one entry: views take their titles, their column count and their cells from the list
// and name a column only by its Column.
#include <array>
#include <cstddef>
#include <string>

namespace quillane {

template <typename Column, typename Row>
struct TableColumn {
    Column column;
    const char* title;
    std::string (*cell)(const Row& row);
};

template <typename Column>
inline constexpr std::size_t COLUMN_COUNT = static_cast<std::size_t>(Column::COUNT);

template <typename Column, typename Row>
using TableColumns = std::array<TableColumn<Column, Row>, COLUMN_COUNT<Column>>;

// Whether every entry stands at the place of its own column.
template <typename Column, typename Row>
constexpr bool columns_in_order(const TableColumns<Column, Row>& columns) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (static_cast<std::size_t>(columns[i].column) != i) return false;
    return true;
}

// A column's index in a view.
template <typename Column>
constexpr int column_index(Column column) {
    return static_cast<int>(column);
}

// Every cell of a row, in column order.
template <typename Column, typename Row>
std::array<std::string, COLUMN_COUNT<Column>> row_cells(const TableColumns<Column, Row>& columns, const Row& row) {
    std::array<std::string, COLUMN_COUNT<Column>> cells;
    for (std::size_t i = 0; i < columns.size(); ++i) cells[i] = columns[i].cell(row);
    return cells;
}

}  // namespace quillane
