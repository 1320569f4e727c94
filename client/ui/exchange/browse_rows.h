#pragma once
// The browse list's rows: the store's pre-sorted item list, narrowed by a search text and a top
// category on a worker. No widget here, so any thread may run it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange_item_index.h"

namespace quillane {

struct BrowseFilter {
    std::string search;                        // trimmed, lower case; empty keeps every item
    std::optional<std::string_view> category;  // a top category of CATEGORY_ORDER; none for all
};

// The kept items, as positions in the list, in the list's order.
struct BrowseRows {
    SortedItems list;
    std::vector<std::uint32_t> kept;

    std::size_t size() const { return kept.size(); }
    const ExchangeItemKeys& keys(std::size_t row) const { return list.keys(kept[row]); }
};

// The filter of a typed search text and a category box entry: the text trimmed and in lower case,
// and the category at index - 1 of CATEGORY_ORDER (index 0 is "All Categories").
BrowseFilter browse_filter(std::string_view search_text, int category_index);

// Keeps an item when the search is empty or inside its lower-case name, and when no category is
// chosen or its top category is the one chosen; "Other" items therefore only show under all.
BrowseRows filter_browse_rows(SortedItems list, const BrowseFilter& filter);

}  // namespace quillane
