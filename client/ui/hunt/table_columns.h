#pragma once
// Column widths of the hunt views' tables: one column takes the spare width, every other starts as
// wide as its title (and at least min_width) and can be widened by the user. Widths are never
// computed from the rows, which a long hunt makes many.
#include <algorithm>

#include <QHeaderView>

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

}  // namespace quillane
