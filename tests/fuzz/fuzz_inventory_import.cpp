// The text a user pastes or opens for the inventory import (the game's copied table or a JSON
// export), read against a small exchange list and compared with a held inventory.
#include <cstdint>
#include <string>
#include <vector>

#include "core/inventory_import.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    static const std::vector<Json> EXCHANGE = {
        Json{{"i", 1}, {"n", "Animal Oil Residue"}, {"t", "Material"}},
        Json{{"i", 2}, {"n", "Sollomate Opalo"}, {"t", "Weapon"}},
        Json{{"i", 3}, {"n", "Pixie Harness (M)"}, {"t", "Armor"}},
        Json{{"i", 4}, {"n", "Pixie Harness (F)"}, {"t", "Armor"}},
    };
    static const std::vector<const Json*> ITEMS = [] {
        std::vector<const Json*> items;
        for (const Json& item : EXCHANGE) items.push_back(&item);
        return items;
    }();
    static const std::vector<Json> CURRENT = {
        Json{{"item_id", 1}, {"item_name", "Animal Oil Residue"}, {"quantity", 250}, {"container", "CARRIED"}},
        Json{{"item_id", 2}, {"item_name", "Sollomate Opalo"}, {"quantity", 1}, {"container", "STORAGE (Calypso)"}},
    };
    const std::string text = fuzz::input_text(data, size);
    parse_inventory_import(text, ITEMS, CURRENT, true);
    parse_inventory_import(text, ITEMS, {}, false);
    extract_planet(text);
    clean_container(text);
    parse_tsv_field(text);
    return 0;
}
