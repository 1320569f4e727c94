#pragma once
// Row shapes of the chat tables that the chat engine hands to the store and reads back.
#include <cstdint>
#include <optional>
#include <string>

namespace quillane {

// One looted item of a loot line, as stored in loot_events.
struct LootEventRow {
    std::string timestamp;  // chat time text
    std::string item_name;
    std::optional<std::int64_t> item_id;  // absent when the item could not be resolved
    std::int64_t quantity = 0;
    double value_ped = 0;
};

// One item of a legacy loot group.
struct LootGroupItemRow {
    std::string item_name;
    std::int64_t quantity = 0;
    double value_ped = 0;
};

// The saved reading position in the chat log.
struct ParserState {
    std::int64_t byte_offset = 0;
    std::int64_t last_line_number = 0;
    std::optional<std::string> file_hash;
};

}  // namespace quillane
