/*
 * Converts trade filters to and from JSON and decides whether a trade message passes one.
 * keyword_matches tests the enabled flag and the channel first, so the message is searched only
 * when both let it through. The links item_links returns are views into the message, valid only
 * while its characters live.
 */
#include "notifications/trade_keyword.h"

#include "notifications/keyword_regex.h"
#include "notifications/stored_fields.h"
#include "notifications/text_match.h"

namespace quillane {

Json TradeKeywordEntry::to_dict() const {
    Json out = Json::object();
    out["id"] = id;
    out["pattern"] = pattern;
    out["is_regex"] = is_regex;
    out["is_item"] = is_item;
    if (item_id) out["item_id"] = *item_id;
    out["planet"] = planet;
    out["enabled"] = enabled;
    return out;
}

std::optional<TradeKeywordEntry> TradeKeywordEntry::from_dict(const Json& value) {
    using namespace stored_fields;
    if (!value.is_object()) return std::nullopt;
    TradeKeywordEntry entry;
    // The chain stops at the first field that fails, and the partly filled entry is then dropped.
    const bool ok = required_text(value, "id", entry.id) && required_text(value, "pattern", entry.pattern) &&
                    optional_bool(value, "is_regex", entry.is_regex) &&
                    optional_bool(value, "is_item", entry.is_item) &&
                    absent_or_whole(value, "item_id", entry.item_id) && optional_text(value, "planet", entry.planet) &&
                    optional_bool(value, "enabled", entry.enabled);
    if (!ok) return std::nullopt;
    return entry;
}

ReadList<TradeKeywordEntry> read_trade_keywords(const Json& list) { return read_list_of<TradeKeywordEntry>(list); }

std::vector<std::string_view> item_links(std::string_view message) {
    std::vector<std::string_view> links;
    std::size_t i = 0;
    while (i < message.size()) {
        if (message[i] != '[') {
            ++i;
            continue;
        }
        // For "[[x]]", i = 0 stops at the second "[" and restarts there; i = 1 then reaches "]" at
        // j = 3 and yields "x".
        std::size_t j = i + 1;
        while (j < message.size() && message[j] != '[' && message[j] != ']') ++j;
        // "[]" is skipped as empty, and an unclosed "[abc" runs j to the end and yields nothing.
        if (j < message.size() && message[j] == ']' && j > i + 1) links.push_back(message.substr(i + 1, j - i - 1));
        // A "[" inside starts the next candidate; a "]" ends this one.
        i = j < message.size() && message[j] == '[' ? j : j + 1;
    }
    return links;
}

bool keyword_matches(const TradeKeywordEntry& entry, std::string_view channel, std::string_view message,
                     KeywordRegex& regex) {
    if (!entry.enabled) return false;
    if (!entry.planet.empty() && !contains_ignoring_case(channel, entry.planet)) return false;
    if (entry.is_item) {
        // The whole link must be equal: "ring" matches "[Ring]" but not "[Gold Ring]".
        const std::string wanted = lower_ascii(entry.pattern);
        for (std::string_view link : item_links(message)) {
            if (lower_ascii(link) == wanted) return true;
        }
        return false;
    }
    if (entry.is_regex) return regex.search(entry.pattern, message);
    return contains_ignoring_case(message, entry.pattern);
}

}  // namespace quillane
