/*
 * Computes the order in which records are shown, as a list of indexes. A sort first picks where
 * its keys come from, flattens each key into a small struct, sets the empty keys apart, sorts the
 * rest with a stable sort and appends the empty ones. The flattened keys point into the JSON
 * values they were made from, so those values must stay in place until the sort is done.
 */
#include "ui/widgets/fancy_sort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string_view>

#include "core/logging.h"

namespace quillane {
namespace {

const Logger& fancy_sort_log() {
    static const Logger& log = get_logger("FancyTable");
    return log;
}

// A key flattened once per record, so the comparisons touch no JSON.
struct FancySortKey {
    int rank = 0;  // 0 number, 1 text, 2 list, 3 object or other
    double number = 0;
    // Points into the JSON string and owns nothing; it dangles if that value is moved or freed.
    std::string_view text;
    // The first 16 bytes of a text, big-endian and zero-padded: most comparisons end here without
    // touching the text itself.
    std::uint64_t prefix[2] = {0, 0};
    const Json* value = nullptr;
};

// Shifts 16 bytes into two words, first byte highest, so comparing the words compares the bytes in
// order. "ab" gives 0x6162000000000000 and 0. The cast to unsigned char keeps bytes above 0x7F
// from turning negative.
void fancy_sort_prefix(FancySortKey& key) {
    for (std::size_t i = 0; i < 16; ++i) {
        const auto byte = i < key.text.size() ? static_cast<unsigned char>(key.text[i]) : 0u;
        key.prefix[i / 8] = (key.prefix[i / 8] << 8) | byte;
    }
}

FancySortKey fancy_sort_key(const Json& value) {
    FancySortKey key;
    key.value = &value;
    if (value.is_boolean()) {
        key.number = value.get<bool>() ? 1.0 : 0.0;
    } else if (value.is_number()) {
        key.number = value.get<double>();
    } else if (value.is_string()) {
        key.rank = 1;
        key.text = value.get_ref<const std::string&>();
        fancy_sort_prefix(key);
    } else {
        // Null lands in rank 3 as well; fancy_sorted_order takes it out before it compares.
        key.rank = value.is_array() ? 2 : 3;
    }
    return key;
}

int fancy_compare_keys(const FancySortKey& a, const FancySortKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
        case 0: return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
        case 1: {
            if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0] ? -1 : 1;
            if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1] ? -1 : 1;
            // UTF-8 bytes compare as unsigned in code-point order.
            int order = a.text.compare(b.text);
            return order < 0 ? -1 : (order > 0 ? 1 : 0);
        }
        default: {
            // Lists and objects compare by their JSON text, so [10] comes before [9].
            int order = a.value->dump().compare(b.value->dump());
            return order < 0 ? -1 : (order > 0 ? 1 : 0);
        }
    }
}

}  // namespace

bool fancy_is_empty_sort_value(const Json& value) {
    if (value.is_null()) return true;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        return text.empty() || text == "-";
    }
    if (value.is_number_float()) return std::isnan(value.get<double>());
    return false;
}

int fancy_compare_values(const Json& a, const Json& b) {
    return fancy_compare_keys(fancy_sort_key(a), fancy_sort_key(b));
}

std::vector<int> fancy_sorted_order(const std::vector<Json>& records, const FancyCache& cache, const ColumnDef& column,
                                    int column_index, const std::string& direction, int phase) {
    const std::function<Json(const Json&)>* key_source = nullptr;
    // A phase outside the list, or one without a sort_value, falls through to the column's own
    // sort_value and then to the cached raw values.
    if (!column.sort_phases.empty() && phase >= 0 && phase < static_cast<int>(column.sort_phases.size()) &&
        column.sort_phases[static_cast<std::size_t>(phase)].sort_value) {
        key_source = &column.sort_phases[static_cast<std::size_t>(phase)].sort_value;
    } else if (column.sort_value) {
        key_source = &column.sort_value;
    }

    bool faulted = false;  // one log line per sort
    auto note_fault = [&](const char* what) {
        if (!faulted) fancy_sort_log().warning("Sorting column '{}' failed: {}", column.key, what);
        faulted = true;
    };

    const std::size_t count = cache.rows.size();
    std::vector<Json> computed;  // keys from a key source; raw values are read from the cache
    if (key_source) {
        // Starts with nulls. A key whose function throws, or a row without a record, keeps its
        // null and so sorts as empty.
        computed.resize(count);
        for (std::size_t i = 0; i < count && i < records.size(); ++i) {
            try {
                computed[i] = (*key_source)(records[i]);
            } catch (const std::exception& error) {
                note_fault(error.what());
            } catch (...) {
                note_fault("unknown error");
            }
        }
    }
    static const Json null_key;
    // Returns a reference into computed, the cache or null_key, because the flattened keys keep
    // pointers to it. computed must not be resized from here on.
    auto key_of = [&](std::size_t i) -> const Json& {
        if (key_source) return computed[i];
        const auto& row = cache.rows[i];
        return column_index >= 0 && static_cast<std::size_t>(column_index) < row.size()
                   ? row[static_cast<std::size_t>(column_index)].raw
                   : null_key;
    };

    // One pass over the records flattens every key and sets the empty ones apart.
    std::vector<FancySortKey> keys(count);
    std::vector<int> order;
    std::vector<int> empties;
    order.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Json& value = key_of(i);
        auto& key = keys[i] = fancy_sort_key(value);
        // The test of fancy_is_empty_sort_value, done on the flattened key. NaN has to leave here:
        // it would compare as equal to every number, and std::stable_sort needs a consistent
        // order.
        const bool empty = key.rank == 0   ? std::isnan(key.number)
                           : key.rank == 1 ? key.text.empty() || key.text == "-"
                                           : value.is_null();
        (empty ? empties : order).push_back(static_cast<int>(i));
    }

    // Descending swaps the arguments instead of reversing the result, which keeps equal records in
    // their order: the keys 2, 1, 2 give 0, 2, 1, where a reversed list would give 2, 0, 1.
    const bool descending = direction == "DESC";
    if (column.sort_fn) {
        auto compare = [&](int a, int b) {
            try {
                return column.sort_fn(key_of(static_cast<std::size_t>(a)), key_of(static_cast<std::size_t>(b)));
            } catch (const std::exception& error) {
                note_fault(error.what());
            } catch (...) {
                note_fault("unknown error");
            }
            return 0;
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return descending ? compare(b, a) < 0 : compare(a, b) < 0; });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const auto& ka = keys[static_cast<std::size_t>(a)];
            const auto& kb = keys[static_cast<std::size_t>(b)];
            return descending ? fancy_compare_keys(kb, ka) < 0 : fancy_compare_keys(ka, kb) < 0;
        });
    }
    // The empty keys follow in record order whatever the direction: 3, null, 1, "-" gives 2, 0, 1,
    // 3 ascending and 0, 2, 1, 3 descending.
    order.insert(order.end(), empties.begin(), empties.end());
    return order;
}

}  // namespace quillane
