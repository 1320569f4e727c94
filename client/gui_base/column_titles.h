#pragma once
// A column list's titles for a view's header (column_list.h).
#include <QString>
#include <QStringList>

#include "gui_base/column_list.h"

namespace quillane {

template <typename Column, typename Row>
QStringList column_titles(const TableColumns<Column, Row>& columns) {
    QStringList titles;
    for (const auto& column : columns) titles << QString::fromUtf8(column.title);
    return titles;
}

}  // namespace quillane
