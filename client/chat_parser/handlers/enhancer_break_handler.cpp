/*
 * Reads a message about a broken enhancer into its two names and two numbers, publishes them as an
 * event and then stores them as a row.
 */
#include "chat_parser/handlers/enhancer_break_handler.h"

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_store.h"
#include "chat_parser/chat_templates.h"
#include "chat_parser/text_prefix.h"

namespace quillane {

bool EnhancerBreakHandler::claims(const LineView& line) const {
    return is_system(line) && begins_with(line.message, "Your enhancer ");
}

void EnhancerBreakHandler::handle_line(const LineView& line) {
    const auto m = ENHANCER_BREAK_PATTERN.match(line.message);
    if (!m) return;
    const auto remaining = read_template_digits((*m)[2]);
    const auto shrapnel = read_template_number((*m)[3]);
    // Both numbers must be readable: with one missing, the line is neither published nor stored.
    if (!remaining || !shrapnel) return;
    const std::string enhancer((*m)[0]);
    const std::string item((*m)[1]);
    // The row takes the time as text, while the event carries the line's time stamp itself.
    const std::string time = format_chat_time(line.timestamp);
    publish(EVENT_ENHANCER_BREAK, EnhancerBreakEvent{line.timestamp, enhancer, item, *remaining, *shrapnel});
    store([&](ChatStore& s) { s.insert_enhancer_break(time, enhancer, item, *remaining, *shrapnel); });
}

}  // namespace quillane
