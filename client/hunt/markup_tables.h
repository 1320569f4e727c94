#pragma once
// The hunt engine's markup store in the one store: item markups (global and per hunt session) and
// gear overrides. It is the program's MarkupStore, the markup resolver's view of the store.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/store/store_tables.h"
#include "hunt/hunt_records.h"
#include "hunt/markup_sources.h"

namespace quillane {

class MarkupTables : public MarkupStore, public StoreTables {
public:
    explicit MarkupTables(Database& db) : StoreTables(db) {}

    // Item names fold to lower case (ASCII letters) where the operation says so.

    std::optional<RowRecord> get_custom_markup(const std::string& item_name) override;
    void set_custom_markup(const std::string& item_name, double markup_value, const std::string& markup_type,
                           const std::string& updated_at) override;
    void remove_custom_markup(const std::string& item_name) override;
    std::vector<RowRecord> get_all_custom_markups() override;
    // {lower-cased name: {"value", "type", "display_name"}}; empty when missing or unreadable.
    Json get_session_item_markups(const std::string& session_id);
    // The same under the resolver's name.
    Json get_session_markups(const std::string& session_id) override { return get_session_item_markups(session_id); }
    // Sets (or, with an absent value, removes) one item's markup for the session under one lock hold.
    void set_session_item_markup(const std::string& session_id, const std::string& item_name,
                                 std::optional<double> markup_value, const std::string& markup_type = "percentage");

    std::optional<RowRecord> get_gear_override(const std::string& item_name);
    std::map<std::string, RowRecord> get_all_gear_overrides();
    void set_gear_override(const std::string& item_name, const GearOverride& values);
    void delete_gear_override(const std::string& item_name);
};

}  // namespace quillane
