#pragma once
// Row shapes of the chat tables that the chat engine hands to the store and reads back, and the
// records in which the stored globals and trade messages are handed out (also by the upload queue).
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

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

// A stored global.
struct GlobalRecord {
    std::string timestamp;
    std::string type;  // the global_type text
    std::string player;
    std::string target;
    double value = 0.0;
    std::string unit;  // the value_unit text
    std::optional<std::string> location;
    bool hof = false;
    bool ath = false;
};
QUILLANE_JSON_FIELDS(GlobalRecord, timestamp, type, player, target, value, unit, location, hof, ath)

struct TradeRecord {
    std::string timestamp;
    std::string channel;
    std::string username;
    std::string message;
};
QUILLANE_JSON_FIELDS(TradeRecord, timestamp, channel, username, message)

}  // namespace quillane
