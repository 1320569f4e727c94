#pragma once
// Column widths of the hunt views' tables: one column takes the spare width, every other starts as
// wide as its title (and at least min_width) and can be widened by the user. Widths are never
// computed from the rows, which a long hunt makes many.
#include <algorithm>

#include <QHeaderView>
#include <QTableView>

namespace quillane {

inline void fit_columns_to_titles(QHeaderView* header, int stretch_column, int min_width = 60) {
    for (int column = 0; column < header->count(); ++column) {
        if (column == stretch_column) continue;
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, std::max(min_width, header->sectionSizeHint(column)));
    }
    header->setSectionResizeMode(stretch_column, QHeaderView::Stretch);
    header->setStretchLastSection(false);
}

// Widens every column but the stretching ones to its widest cell as the view measures it, never
// narrower than it is. For the tables of one kill's details, whose few rows are measured at once;
// the tables that grow with the hunt keep their widths.
inline void widen_columns_to_cells(QTableView* table) {
    QHeaderView* header = table->horizontalHeader();
    const QAbstractItemView* view = table;  // QTableView's measure, which is protected there
    for (int column = 0; column < header->count(); ++column) {
        if (header->sectionResizeMode(column) == QHeaderView::Stretch) continue;
        const int needed = view->sizeHintForColumn(column);
        if (needed > header->sectionSize(column)) header->resizeSection(column, needed);
    }
}

}  // namespace quillane
