#pragma once
// Where an entity stands on the service's exchange: its global item id (the entity's Id plus the
// offset of its kind, from the loadout engine's one table) and the address of its listings page,
// the entity kind of each wiki page type, and which kinds are sold per tier. Pure; any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillane::wiki {

// Page type id to entity kind, 35 rows. Two page types serve two kinds each (furniture also
// lists decorations, teleportationchips also effect chips), so views of those take a record's own
// Type before this table.
extern const std::map<std::string, std::string, std::less<>> PAGE_TYPE_TO_ENTITY;
// The kind of a page type; "" when the table has none.
std::string page_type_entity(std::string_view page_type_id);

// The exchange's id offset of a kind; none for a kind without one.
std::optional<std::int64_t> type_id_offset(std::string_view kind);
// The entity's global item id for that kind: its whole-number Id (0 counts) plus the offset.
std::optional<std::int64_t> exchange_item_id(const Json& item, std::string_view kind);

// base_url + "/market/exchange/listings/" + the global item id. The kind is the given one when
// not empty, else the record's own Type. None without an Id or an offset for the kind.
std::optional<std::string> exchange_url(const Json& item, const std::string& base_url, const std::string& kind = {});

// Whether the exchange prices this kind per tier (weapons, armor, finders, excavators, medical
// tools and armor sets).
bool is_tierable_kind(std::string_view kind);

}  // namespace quillane::wiki
