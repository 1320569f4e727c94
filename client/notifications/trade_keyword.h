#pragma once
// The user's filter for trade-channel messages, stored in trade_chat_keywords: a keyword, a
// regular expression or an item name, optionally limited to the trade channels of one planet.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "notifications/notification_rule.h"

namespace quillane {

class KeywordRegex;

struct TradeKeywordEntry {
    std::string id;
    std::string pattern;
    bool is_regex = false;
    bool is_item = false;                 // matched against the message's item links; wins over is_regex
    std::optional<std::int64_t> item_id;  // the exchange item the user picked; matching uses pattern
    std::string planet;                   // empty: any trade channel; else must occur in the channel's name
    bool enabled = true;

    bool operator==(const TradeKeywordEntry&) const = default;

    // The stored object: keys in field order, an absent item id left out, everything else written.
    Json to_dict() const;
    // Absent when the value is not an object, lacks "id" or "pattern", or holds a value of the
    // wrong type.
    static std::optional<TradeKeywordEntry> from_dict(const Json& value);
};

ReadList<TradeKeywordEntry> read_trade_keywords(const Json& list);

// The item links of a message, in order: each maximal run of characters other than square
// brackets that "[" and "]" enclose ("[[x]]" holds "x"), untrimmed.
std::vector<std::string_view> item_links(std::string_view message);

// Whether the entry matches a trade message of the channel: enabled, planet in the channel name,
// then the pattern as an item link, a regular expression or a plain keyword, ignoring case.
bool keyword_matches(const TradeKeywordEntry& entry, std::string_view channel, std::string_view message,
                     KeywordRegex& regex);

}  // namespace quillane
