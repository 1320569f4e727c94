/*
 * Turns a System line about an item's new tier into an event and a stored row. The claim is a
 * cheap text test, and the pattern in handle_line then extracts the item and the number.
 */
#include "chat_parser/handlers/tier_handler.h"

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_store.h"
#include "chat_parser/chat_templates.h"
#include "chat_parser/text_prefix.h"

namespace quillane {

bool TierHandler::claims(const LineView& line) const {
    return is_system(line) && begins_with(line.message, "Your ") &&
           line.message.find("has reached tier") != std::string_view::npos;
}

void TierHandler::handle_line(const LineView& line) {
    const auto m = TIER_INCREASE_PATTERN.match(line.message);
    // A claimed line that fails the pattern or the number gives neither event nor row.
    if (!m) return;
    const auto tier = read_template_number((*m)[1]);
    if (!tier) return;
    const std::string item((*m)[0]);
    const std::string time = format_chat_time(line.timestamp);
    publish(EVENT_TIER_INCREASE, TierIncreaseEvent{line.timestamp, item, *tier});
    store([&](ChatStore& s) { s.insert_tier_increase(time, item, *tier); });
}

}  // namespace quillane
