#pragma once
// The sorted order of FancyTable: a permutation of record indexes, computed from sort keys and
// never moving records or cache rows. Widget-free.
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/widgets/fancy_cache.h"
#include "ui/widgets/fancy_column.h"

namespace quillane {

// Empty sort values go last in both directions: null, "", "-", and a NaN.
bool fancy_is_empty_sort_value(const Json& value);

// The natural order as a total order over every kind: numbers and yes/no values (as 0 and 1) by
// value, then texts by code point, then lists, then objects. Negative, zero or positive.
int fancy_compare_values(const Json& a, const Json& b);

// The data indexes of records ordered by column `column_index`: keys from the phase's sort_value
// (when the column has phases and `phase` lies among them), else the column's sort_value, else the
// cached raw value; compared by sort_fn when the column has one, else naturally. Stable in both
// directions. A key source or sort_fn that throws counts as an empty key or as "equal"; the
// first fault of a sort is logged.
std::vector<int> fancy_sorted_order(const std::vector<Json>& records, const FancyCache& cache, const ColumnDef& column,
                                    int column_index, const std::string& direction, int phase);

}  // namespace quillane
