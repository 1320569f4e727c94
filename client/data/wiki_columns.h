#pragma once
// The column model of the wiki's tables: for each page type (the lower-case id of one table
// layout) its columns, each reading a raw value from a record and writing it as cell text; the
// columns shown before a user chooses any; the data client's list behind each leaf category of
// the wiki; and the two leaves that offer an alternate table. Constant tables, shared read-only by
// every thread.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "data/wiki_formatters.h"

namespace quillane::wiki {

// One column of a page type. The raw value is a number, a yes/no value, a text or null (absent):
// tables sort and filter on it and show the text.
struct WikiColumn {
    std::string key;     // as saved column choices store it: exact, letter case included
    std::string header;  // the header, also shown in the column chooser
    std::function<Json(const Json& record)> get_value;
    Formatter format;
};

// A page type's columns in table order.
using WikiColumns = std::vector<WikiColumn>;

// Page type id to its columns: 43 page types, 325 columns.
extern const std::map<std::string, WikiColumns, std::less<>> COLUMN_DEFS;
// Page type id to the keys shown while the user has chosen none, in table order.
extern const std::map<std::string, std::vector<std::string>, std::less<>> DEFAULT_COLUMNS;

// A page type's columns; empty for an unknown page type.
const WikiColumns& column_defs(std::string_view page_type_id);
// The column of that key of a page type, or null.
const WikiColumn* find_column(std::string_view page_type_id, std::string_view key);
// A page type's default keys; empty for an unknown page type.
const std::vector<std::string>& default_columns(std::string_view page_type_id);

// One leaf category of the wiki: its title (as the category cards and wiki paths show it), the
// DataClient list getter that loads it, named as DataClient::get_list resolves it, and the page
// type of its table.
struct LeafData {
    std::string title;
    std::string getter;
    std::string page_type_id;
};
// The 42 leaves in the order the wiki's warm-up loads them.
extern const std::vector<LeafData> LEAF_DATA_MAP;
// The leaf of that title, or null.
const LeafData* find_leaf(std::string_view title);

// The alternate table of a two-view leaf: its rows are derive_fn of the leaf's list when that is
// set, else the list of getter `method_name`. An activated alternate row whose `parent_key` field
// holds a name opens that record of the leaf instead of the row's own name.
struct LeafToggle {
    std::string label_a;
    std::string label_b;
    std::optional<std::string> method_name;
    std::string page_type_id;
    std::function<Json(const Json& list)> derive_fn;
    std::optional<std::string> parent_key;
};
// "Mobs" (its maturities) and "Missions" (the mission chains).
extern const std::map<std::string, LeafToggle, std::less<>> LEAF_TOGGLE_MAP;
const LeafToggle* find_toggle(std::string_view title);

}  // namespace quillane::wiki
