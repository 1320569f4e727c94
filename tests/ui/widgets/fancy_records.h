/*
 * Builds repeatable table data and the column definitions to go with it, both determined by the
 * count alone. The keys of the first five columns are the fields that each record carries.
 */
#pragma once
// Records for table checks: a number, a text, a mostly-null and a "-" column, by index.
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/widgets/fancy_column.h"

namespace quillane::testing {

inline std::vector<Json> fancy_records(int count) {
    std::vector<Json> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Json record = Json::object();
        record["id"] = i;
        // Scatters the values so that their order differs from the ids: 0, 37, 74, then 111 % 101
        // = 10. No value repeats within the first 101 records.
        record["value"] = (i * 37) % 101;
        record["name"] = "Item " + std::to_string(i);
        record["maybe"] = i % 3 == 0 ? Json() : Json(i * 0.5);
        record["dash"] = i % 4 == 0 ? Json("-") : Json("d" + std::to_string(i % 7));
        records.push_back(std::move(record));
    }
    return records;
}

inline std::vector<ColumnDef> fancy_columns(int count = 5) {
    static const char* keys[] = {"id", "value", "name", "maybe", "dash"};
    std::vector<ColumnDef> columns;
    for (int i = 0; i < count; ++i) {
        ColumnDef column;
        // From the sixth column on, the key names no record field.
        column.key = i < 5 ? keys[i] : "extra" + std::to_string(i);
        column.header = i < 5 ? keys[i] : "Extra " + std::to_string(i);
        columns.push_back(std::move(column));
    }
    return columns;
}

}  // namespace quillane::testing
