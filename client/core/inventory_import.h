#pragma once
// Reading a game inventory that the user pasted or loaded: the account site's tab-separated export
// or JSON, turned into InventoryItem records that name exchange items by id, and compared with
// the inventory the service holds. Pure functions without state; every failure comes back as a
// text for the user, never as an exception.
//
// An InventoryItem made here always has the eight members item_id, item_name, quantity, value,
// instance_key, details, container and container_path, in that order, absent ones as null. The
// comparison adds the client marks "_status" and "_old_qty".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace quillane {

// Input rows one import may hold, counted before any row is dropped.
inline constexpr std::size_t MAX_IMPORT_ITEMS = 30'000;
// The largest text an import reads, in bytes (50 MB).
inline constexpr std::size_t MAX_IMPORT_TEXT_BYTES = 50u * 1024 * 1024;
// The deepest nesting of arrays and objects a JSON import may have.
inline constexpr int MAX_IMPORT_JSON_DEPTH = 64;

// The rows of a tab-separated table with a usable header, as objects with the members id,
// item_name, quantity, value, container and containerRefId; none when the text is no such table.
std::optional<Json> detect_and_parse_tsv(std::string_view text);

struct ProcessedItems {
    Json resolved = Json::array();    // item_id above 0
    Json unresolved = Json::array();  // item_id 0, one per name in any letter case
    std::optional<std::string> error;
};

// Normalises, resolves and combines the input rows against the exchange items (SlimItems, in the
// order their lookup holds them). Too many rows and a condition item given as a stack come back
// as the error; so does any row the import cannot read, as "Error processing items: …".
ProcessedItems process_items(const Json& rows, const std::vector<const Json*>& exchange_items);

struct ImportDiff {
    std::int64_t added = 0;
    std::int64_t changed = 0;
    std::int64_t removed = 0;
    std::int64_t unchanged = 0;
};

// Compares the new items (resolved, then unresolved) with the current valued inventory, and marks
// each new item with "_status" ("new", "changed" or "same") and a changed one with "_old_qty".
ImportDiff compute_diff(Json& resolved, Json& unresolved, const std::vector<Json>& current);

// What one Parse gives: the items and their counts, or the error text to show.
struct ImportParse {
    Json resolved = Json::array();
    Json unresolved = Json::array();
    ImportDiff diff;
    std::optional<std::string> error;
};

// The whole reading of an input text: the size cap, the table or JSON, the items and, when
// compare is set and current holds items, the comparison (else every item counts as added).
ImportParse parse_inventory_import(std::string_view text, const std::vector<const Json*>& exchange_items,
                                   const std::vector<Json>& current, bool compare);

// The smaller steps, each also used alone.

// Runs of white space made one blank, trimmed and lower-cased.
std::string normalize_name(std::string_view name);
// Runs of white space made one blank, and trimmed.
std::string collapse_blanks(std::string_view text);
// The two gendered names under which a unisex item is also found; none for a name that carries a
// gender mark already.
std::vector<std::string> generate_gender_aliases(const std::string& name);
// Normalised name (and the gender aliases of unisex armour and clothing) to exchange item; a later
// item replaces an earlier one.
using ImportNameLookup = std::unordered_map<std::string, const Json*>;
ImportNameLookup build_name_lookup(const std::vector<const Json*>& exchange_items);
// The exchange item a name means, or null when none does.
const Json* resolve_item(std::string_view name, const ImportNameLookup& lookup);
// The planet of a storage text "STORAGE (Calypso)", in any letter case; none for anything else.
std::optional<std::string> extract_planet(std::string_view storage);
// A tab-separated cell without its surrounding blanks and, when quoted, its quotes.
std::string parse_tsv_field(std::string_view cell);
// A container text without double quotes and surrounding blanks; none when nothing is left.
std::optional<std::string> clean_container(std::string_view text);
// The key by which the comparison pairs a new item with a current one.
std::string diff_key(const Json& item);
// The shortest text that reads back as the value, as instance keys write it (12.5, 100.0, 1e-05).
std::string instance_value_text(double value);

}  // namespace quillane
