#pragma once
// What the markup resolver needs from the local store and from the web service, as small
// interfaces: the store's Database and the web client's QuillaneClient provide them through thin
// adapters, and tests through fakes.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillane {

// Custom item markups and a session's markups in the local store. Failures raise.
class MarkupStore {
public:
    virtual ~MarkupStore() = default;
    // The row {item_name, markup_value, markup_type, updated_at} of exactly this name.
    virtual std::optional<Json> get_custom_markup(const std::string& item_name) = 0;
    virtual void set_custom_markup(const std::string& item_name, double value, const std::string& type,
                                   const std::string& updated_at) = 0;
    virtual void remove_custom_markup(const std::string& item_name) = 0;
    // Every row, ordered by item name.
    virtual std::vector<Json> get_all_custom_markups() = 0;
    // Lower-case item name -> {value, type, display_name}.
    virtual Json get_session_markups(const std::string& session_id) = 0;
};

// The web service's market data. Absent answers are failures of the call; raising is allowed.
class MarketDataSource {
public:
    virtual ~MarketDataSource() = default;
    virtual bool is_authenticated() = 0;
    // Every exchange item in compact keys (i, n, t, st, v, w, m, p).
    virtual std::optional<Json> get_exchange_items() = 0;
    // The user's markups: records with item_id, markup, updated_at.
    virtual std::optional<Json> get_inventory_markups() = 0;
    // The latest in-game price snapshot of every item.
    virtual std::optional<Json> get_ingame_prices() = 0;
};

}  // namespace quillane
