/*
 * Turns records and columns into a grid of cells and finds out per column whether its values count
 * as numbers. Both public ways to a cell go through one guarded function that catches what the
 * column functions throw. The fault flag belongs to the caller, so a whole build logs once while a
 * single cell logs for itself.
 */
#include "ui/widgets/fancy_cache.h"

#include <exception>

#include "core/logging.h"
#include "core/text_format.h"

namespace quillane {
namespace {

const Logger& fancy_cache_log() {
    static const Logger& log = get_logger("FancyTable");
    return log;
}

// Computes one cell; a throwing column function leaves the cell empty and sets faulted.
FancyCell fancy_cache_cell(const Json& record, const ColumnDef& column, bool& faulted) {
    FancyCell cell;
    try {
        // get_value wins over the key. A record that is no object, or that lacks the key, leaves
        // raw null.
        if (column.get_value) {
            cell.raw = column.get_value(record);
        } else if (record.is_object()) {
            auto found = record.find(column.key);
            if (found != record.end()) cell.raw = *found;
        }
        if (column.format) {
            cell.text = QString::fromStdString(column.format(cell.raw));
        } else if (!cell.raw.is_null()) {
            cell.text = QString::fromStdString(value_text(cell.raw));
        }
    } catch (const std::exception& error) {
        if (!faulted) fancy_cache_log().warning("Column '{}' failed on a record: {}", column.key, error.what());
        faulted = true;
        // Drops a raw value that was already set when format threw, so the cell is empty as a
        // whole.
        cell = FancyCell{};
    } catch (...) {
        if (!faulted) fancy_cache_log().warning("Column '{}' failed on a record", column.key);
        faulted = true;
        cell = FancyCell{};
    }
    return cell;
}

}  // namespace

bool fancy_is_numeric(const Json& value) { return value.is_number() || value.is_boolean(); }

FancyCell fancy_cell(const Json& record, const ColumnDef& column) {
    bool faulted = false;
    return fancy_cache_cell(record, column, faulted);
}

FancyCache build_fancy_cache(const std::vector<Json>& records, const std::vector<ColumnDef>& columns) {
    FancyCache cache;
    cache.rows.reserve(records.size());
    bool faulted = false;  // one log line per build, however many cells fail
    for (const auto& record : records) {
        auto& row = cache.rows.emplace_back();
        row.reserve(columns.size());
        for (const auto& column : columns) row.push_back(fancy_cache_cell(record, column, faulted));
    }
    cache.numeric.assign(columns.size(), false);
    // The first value that is not null decides: null, 5, "x" counts as numeric, a column of nulls
    // does not. row[c] is in range because the loop above gives each row one cell per column.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        for (const auto& row : cache.rows) {
            if (row[c].raw.is_null()) continue;
            cache.numeric[c] = fancy_is_numeric(row[c].raw);
            break;
        }
    }
    return cache;
}

}  // namespace quillane
