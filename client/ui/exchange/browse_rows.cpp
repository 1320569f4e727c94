/*
 * Turns the typed search and the chosen category into a filter, then records which positions of a
 * sorted list pass it. The list itself is neither copied item by item nor reordered.
 */
#include "ui/exchange/browse_rows.h"

#include <utility>

#include "core/utf8_text.h"
#include "exchange/constants.h"

namespace quillane {

namespace {

// Covers ASCII blanks only, so no byte of a multi-byte UTF-8 character is trimmed.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

BrowseFilter browse_filter(std::string_view search_text, int category_index) {
    while (!search_text.empty() && is_blank(search_text.front())) search_text.remove_prefix(1);
    while (!search_text.empty() && is_blank(search_text.back())) search_text.remove_suffix(1);
    BrowseFilter filter;
    filter.search = utf8_lower(search_text);
    // Index 1 gives CATEGORY_ORDER[0]. Index 0, a combo box's -1 and numbers past the end leave
    // the category unset.
    if (category_index >= 1 && category_index <= static_cast<int>(CATEGORY_ORDER.size()))
        filter.category = CATEGORY_ORDER[static_cast<std::size_t>(category_index - 1)];
    return filter;
}

BrowseRows filter_browse_rows(SortedItems list, const BrowseFilter& filter) {
    BrowseRows rows;
    rows.kept.reserve(list.size());
    for (std::size_t at = 0; at < list.size(); ++at) {
        const ExchangeItemKeys& keys = list.keys(at);
        if (filter.category && keys.category != *filter.category) continue;
        if (!filter.search.empty() && keys.lower_name.find(filter.search) == std::string::npos) continue;
        rows.kept.push_back(static_cast<std::uint32_t>(at));
    }
    // Moved only after the loop, which still reads from it. With kept {0, 3}, row 1 reads list
    // position 3.
    rows.list = std::move(list);
    return rows;
}

}  // namespace quillane
