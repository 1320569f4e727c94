#pragma once
// The cells of a wiki table, computed once per data load: every column of the page type for
// every record (the full cache), and the pick of the active columns that a table shows (the
// subset). Changing the shown columns only picks another subset; no getter or formatter runs
// again. Both builders are pure and run on any thread; a worker hands their results to the GUI
// thread.
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "data/wiki_columns.h"

namespace quillane::wiki {

// A raw value (a number, a yes/no value, a text or null) and its display text. Cells never
// change once built, so a full cache and its subsets share them.
struct WikiCell {
    Json raw;
    std::string text;
};

// One row per record, in the records' order: cell 0 is the name (get_item_name as raw value and
// text), cells 1 to n the page type's columns in their order. One numeric flag per cell
// position: whether the first present raw value down the rows is a number (yes/no values count);
// a column without a present value is not numeric, nor is the name column.
struct WikiCache {
    std::vector<std::vector<WikiCell>> rows;
    std::vector<bool> numeric;
};
using WikiCachePtr = std::shared_ptr<const WikiCache>;

// The name column, key "_name" and header "Name", first in every subset.
inline constexpr const char* NAME_COLUMN_KEY = "_name";
const WikiColumn& name_column();

// The full cache of a list of records (a non-list gives none) over the given columns, which the
// callers pass in their page type's order. A column whose functions fail on a record gives that
// record an absent value in it.
WikiCache build_column_cache(const Json& items, const WikiColumns& col_defs);

// What a table shows: the name column and the active columns, each row's name cell and active
// cells in the order of the active keys (pointers into the shared full cache, which `source`
// keeps), and their numeric flags. Each row is a list of its own.
struct WikiSubset {
    WikiColumns columns;
    std::vector<std::vector<const WikiCell*>> rows;
    std::vector<bool> numeric;
    WikiCachePtr source;
};

// The subset of the active keys, in their order: a key the page type lacks (all_type_col_keys,
// the keys of all_defs in order) is skipped, a key listed twice gives two columns.
WikiSubset build_subset_cache(WikiCachePtr full, const std::vector<std::string>& all_type_col_keys,
                              const std::vector<std::string>& active_col_keys, const WikiColumns& all_defs);

// The keys of a page type's columns, in order.
std::vector<std::string> column_keys(const WikiColumns& defs);

}  // namespace quillane::wiki
