/*
 * Turns a list of records into table cells, then picks the cells a table shows. build_column_cache
 * runs the getters and formatters over the records and stores raw values and texts;
 * build_subset_cache calls none of them and only collects pointers to those cells. Both count
 * positions alike: cell 0 is the name and column i of the definitions sits at cell i + 1, so both
 * need the same definitions in the same order.
 */
#include "data/wiki_cell_cache.h"

#include <cstddef>
#include <exception>
#include <map>
#include <string_view>

#include "core/logging.h"
#include "data/wiki_values.h"

namespace quillane::wiki {

namespace {

const Logger& cell_cache_log() {
    static const Logger& logger = get_logger("WikiCells");
    return logger;
}

// What a cell position beyond a row holds (a cache built over other columns).
const WikiCell& absent_cell() {
    // Static, because subsets keep its address after this call returns.
    static const WikiCell cell{nullptr, "-"};
    return cell;
}

bool cell_cache_numeric(const Json& raw) { return raw.is_number() || raw.is_boolean(); }

}  // namespace

const WikiColumn& name_column() {
    static const WikiColumn column{
        NAME_COLUMN_KEY, "Name", [](const Json& record) -> Json { return get_item_name(record); },
        [](const Json& raw) { return raw.is_string() ? raw.get<std::string>() : std::string(); }};
    return column;
}

WikiCache build_column_cache(const Json& items, const WikiColumns& col_defs) {
    WikiCache cache;
    const std::size_t width = col_defs.size() + 1;
    cache.numeric.assign(width, false);
    // The result has no rows here, but its flags are already sized, one false per position.
    if (!items.is_array()) return cache;
    cache.rows.reserve(items.size());
    bool logged = false;
    for (const Json& record : items) {
        std::vector<WikiCell>& row = cache.rows.emplace_back();
        row.reserve(width);
        std::string name = get_item_name(record);
        // The raw copy is made before the name is moved away, as the elements of a braced list are
        // evaluated left to right.
        row.push_back(WikiCell{Json(name), std::move(name)});
        for (const WikiColumn& column : col_defs) {
            WikiCell cell;
            try {
                cell.raw = column.get_value(record);
                cell.text = column.format(cell.raw);
            } catch (const std::exception& error) {
                // One odd record cannot stop a table: its cell reads as absent.
                if (!logged) cell_cache_log().warning("Column {} failed on a record: {}", column.key, error.what());
                logged = true;
                // The raw value is cleared even when only the formatter failed, so this cell
                // cannot decide the column's numeric flag.
                cell.raw = nullptr;
                cell.text.assign(1, '-');  // not = "-": GCC 12 at -O2 reads that as an overflow
            }
            row.push_back(std::move(cell));
        }
    }
    // Numeric flags: the first present raw value of each column decides.
    std::vector<bool> decided(width, false);
    decided[0] = true;  // names are texts
    std::size_t open = width - 1;
    for (const auto& row : cache.rows) {
        // A column reading null, 5, "x" down the rows is settled by the 5 in the second row; once
        // all are settled, the remaining rows need no look.
        if (open == 0) break;
        for (std::size_t c = 1; c < width; ++c) {
            if (decided[c] || row[c].raw.is_null()) continue;
            decided[c] = true;
            cache.numeric[c] = cell_cache_numeric(row[c].raw);
            --open;
        }
    }
    return cache;
}

WikiSubset build_subset_cache(WikiCachePtr full, const std::vector<std::string>& all_type_col_keys,
                              const std::vector<std::string>& active_col_keys, const WikiColumns& all_defs) {
    WikiSubset subset;
    std::map<std::string_view, std::size_t> position;
    // The views point into all_type_col_keys, which outlives the map; emplace keeps the first
    // position of a repeated key.
    for (std::size_t i = 0; i < all_type_col_keys.size(); ++i) position.emplace(all_type_col_keys[i], i + 1);
    std::vector<std::size_t> picked{0};
    subset.columns.push_back(name_column());
    for (const std::string& key : active_col_keys) {
        const auto found = position.find(key);
        if (found == position.end() || found->second > all_defs.size()) continue;
        picked.push_back(found->second);
        subset.columns.push_back(all_defs[found->second - 1]);
    }
    if (full == nullptr) return subset;
    for (const std::size_t p : picked) subset.numeric.push_back(p < full->numeric.size() && full->numeric[p]);
    subset.rows.reserve(full->rows.size());
    for (const auto& row : full->rows) {
        std::vector<const WikiCell*>& cells = subset.rows.emplace_back();
        cells.reserve(picked.size());
        for (const std::size_t p : picked) cells.push_back(p < row.size() ? &row[p] : &absent_cell());
    }
    // Moved last because the loops above read it; the cache itself stays in place, so the cell
    // pointers remain valid.
    subset.source = std::move(full);
    return subset;
}

std::vector<std::string> column_keys(const WikiColumns& defs) {
    std::vector<std::string> keys;
    keys.reserve(defs.size());
    for (const WikiColumn& column : defs) keys.push_back(column.key);
    return keys;
}

}  // namespace quillane::wiki
