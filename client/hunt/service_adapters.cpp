/*
 * Passes the hunt engine's look-ups on to the data client and the web client, and wraps the
 * loadout engine's percent-markup rule as a function.
 */
#include "hunt/service_adapters.h"

#include <algorithm>
#include <stdexcept>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "loadout/generated/item_types.h"

namespace quillane {

std::optional<Json> DataClientSource::get_list(std::string_view getter) {
    const auto& names = DataClient::list_getter_names();
    // A getter the client does not list gives an empty result; a listed one that brings no answer
    // throws below, so the caller can tell the two apart.
    if (std::find(names.begin(), names.end(), getter) == names.end()) return std::nullopt;
    auto list = client_.get_list(getter);
    if (!list) throw std::runtime_error("no answer from the data API for " + std::string(getter));
    return *list;
}

Json DataClientSource::get_mob_loots(const std::string& mob_name) {
    auto loots = client_.get_mob_loots(mob_name);
    // No answer becomes a null Json here, not an exception.
    return loots ? *loots : Json();
}

bool QuillaneMarketSource::is_authenticated() { return client_.is_authenticated(); }

std::optional<Json> QuillaneMarketSource::get_exchange_items() { return client_.get_exchange_items(); }

std::optional<Json> QuillaneMarketSource::get_inventory_markups() { return client_.get_inventory_markups(); }

std::optional<Json> QuillaneMarketSource::get_ingame_prices() { return client_.get_ingame_prices(); }

PercentMarkupLoader loadout_percent_markup_loader() {
    return [] {
        // The check captures nothing, so it can be kept after the loader is gone.
        return std::optional<PercentMarkupCheck>(
            [](const std::string& item_type, const std::string& name, const std::optional<std::string>& sub_type) {
                using loadout::Value;
                // A missing sub type is passed as a default Value, which keeps it distinct from an
                // empty text.
                const Value sub = sub_type ? Value(*sub_type) : Value();
                return loadout::item_types::isPercentMarkupType(Value(item_type), Value(name), sub).truthy();
            });
    };
}

}  // namespace quillane
