#pragma once
// The column record of FancyTable and the phases of a multi-phase sort. Records are JSON objects
// (an EntityRecord is one); every function here is the caller's and sees one record at a time.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <Qt>

#include "core/json.h"

namespace quillane {

// One phase of a column whose header clicks cycle through several sort keys.
struct SortPhase {
    std::function<Json(const Json& record)> sort_value;  // required
    std::string order = "ASC";                           // "ASC" or "DESC"
    std::optional<std::string> color;                    // arrow colour; ACCENT when absent
};

struct ColumnDef {
    std::string key;     // record key and the column's identity
    std::string header;  // caption; also counts in width measuring
    // "110px" fixes the width; anything else leaves it to measuring.
    std::optional<std::string> width;
    std::string width_basis = "both";  // "header", "content" or "both"
    bool main = false;                 // takes the width the others leave
    bool sortable = true;
    bool searchable = true;
    std::function<Json(const Json& record)> get_value;  // empty: the record's value under key
    // Display text of the raw value, called for null too; empty: the value's text form.
    std::function<std::string(const Json& raw)> format;
    std::function<Json(const Json& record)> sort_value;
    // Negative, zero or positive, as a before b, equal, after.
    std::function<int(const Json& a, const Json& b)> sort_fn;
    std::vector<SortPhase> sort_phases;
    // Left lets a numeric column align right; any other flag always wins.
    Qt::Alignment alignment = Qt::AlignLeft;
    // Kept for callers that classify cells; the table draws no classes.
    std::function<std::string(const Json& raw, const Json& record)> cell_class;
};

// A column from a mapping of field names, as column tables are written: the entries named after
// the plain fields (key, header, width, width_basis, main, sortable, searchable) are taken, every
// other entry is ignored. Empty when key or header is missing or not a text.
std::optional<ColumnDef> column_def_from_dict(const Json& entries);

}  // namespace quillane
