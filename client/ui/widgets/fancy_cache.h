#pragma once
// The cell cache of FancyTable: every cell's raw value and display text, computed once per
// record and column so that rendering, measuring, sorting and filtering never call a column's
// functions again. Building it reads nothing of a widget: a caller with a long list builds it on a
// worker thread and hands it to FancyTable::set_data, which then owns it.
#include <vector>

#include <QString>

#include "core/json.h"
#include "ui/widgets/fancy_column.h"

namespace quillane {

struct FancyCell {
    Json raw;      // from get_value, or the record's value under the column's key
    QString text;  // from format, or the value's text form; empty for null without format
};

struct FancyCache {
    std::vector<std::vector<FancyCell>> rows;  // one per record, one cell per column
    // Per column: the first non-null raw value is a number or a yes/no value.
    std::vector<bool> numeric;
    // Per column: the display texts in lower case, filled by the first filter pass on the column
    // (empty until then) so that later passes only evaluate.
    std::vector<std::vector<QString>> lower;
};

// Safe on any thread as long as the column functions touch only the record they get. A column
// function that throws gives an empty cell; the first such fault of a build is logged.
FancyCache build_fancy_cache(const std::vector<Json>& records, const std::vector<ColumnDef>& columns);

// The raw value and display text of one cell, with the same guard (footer rows use it).
FancyCell fancy_cell(const Json& record, const ColumnDef& column);

// True for numbers and yes/no values: the kinds that filters compare and that align right.
bool fancy_is_numeric(const Json& value);

}  // namespace quillane
