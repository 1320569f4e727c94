/*
 * Announces each effect over time the player receives, by its name alone, and stores nothing. The
 * claim tests the fixed beginning, and the template then cuts out the name.
 */
#include "chat_parser/handlers/effect_over_time_handler.h"

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_templates.h"
#include "chat_parser/text_prefix.h"

namespace quillane {
namespace {

bool over_time_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool EffectOverTimeHandler::claims(const LineView& line) const {
    return is_system(line) && begins_with(line.message, "Received Effect Over Time:");
}

void EffectOverTimeHandler::handle_line(const LineView& line) {
    const auto m = EFFECT_OVER_TIME_PATTERN.match(line.message);
    if (!m) return;
    // A view into the line's message, so trimming copies nothing; the event gets a string of its
    // own.
    std::string_view name = (*m)[0];
    while (!name.empty() && over_time_is_space(name.front())) name.remove_prefix(1);
    while (!name.empty() && over_time_is_space(name.back())) name.remove_suffix(1);
    // A name of spaces only is dropped here, so an event never carries an empty name.
    if (name.empty()) return;
    publish(EVENT_EFFECT_RECEIVED, EffectReceivedEvent{line.timestamp, std::string(name)});
}

}  // namespace quillane
