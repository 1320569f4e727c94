// The user's notification filters and the trade-chat text they run on: the first line is a
// stored list (rules or trade keywords, hand-edited files included), the rest a message of
// another player. Readable entries must survive their stored form; item links must be what the
// message encloses; matching must end, whatever the pattern.
#include <cstdint>
#include <string>
#include <string_view>

#include "notifications/keyword_regex.h"
#include "notifications/notification_rule.h"
#include "notifications/trade_keyword.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quillane::Json;
    static quillane::KeywordRegex regex;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = text.find('\n');
    const Json stored = Json::parse(text.substr(0, line_end), nullptr, false);
    const std::string message = line_end == std::string::npos ? std::string() : text.substr(line_end + 1);

    const quillane::RuleSubject subject{"kill", message, message, 50.0, true, false};
    for (const auto& rule : quillane::read_notification_rules(stored).entries) {
        if (quillane::GlobalNotificationRule::from_dict(rule.to_dict()) != rule) __builtin_trap();
        quillane::rule_matches(rule, subject);
    }
    for (const auto& entry : quillane::read_trade_keywords(stored).entries) {
        if (quillane::TradeKeywordEntry::from_dict(entry.to_dict()) != entry) __builtin_trap();
        quillane::keyword_matches(entry, message, message, regex);
    }
    for (std::string_view link : quillane::item_links(message)) {
        if (link.empty() || link.find_first_of("[]") != std::string_view::npos) __builtin_trap();
        const auto at = static_cast<std::size_t>(link.data() - message.data());
        if (at == 0 || message[at - 1] != '[' || at + link.size() >= message.size() || message[at + link.size()] != ']')
            __builtin_trap();
    }
    return 0;
}
