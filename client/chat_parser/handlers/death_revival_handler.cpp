/*
 * Turns the game's messages about the player's death and revival into events, and stores nothing.
 * The claim tests only how a message begins; the full templates decide in the handling, so a
 * claimed line that fits neither publishes nothing.
 */
#include "chat_parser/handlers/death_revival_handler.h"

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_templates.h"
#include "chat_parser/text_prefix.h"

namespace quillane {

bool DeathRevivalHandler::claims(const LineView& line) const {
    return is_system(line) &&
           (begins_with(line.message, "You were killed by") || begins_with(line.message, "You have been revived"));
}

void DeathRevivalHandler::handle_line(const LineView& line) {
    if (const auto m = DEATH_PATTERN.match(line.message)) {
        publish(EVENT_PLAYER_DEATH, PlayerDeathEvent{line.timestamp, std::string((*m)[1])});
    } else if (REVIVAL_PATTERN.match(line.message)) {
        publish(EVENT_PLAYER_REVIVED, PlayerRevivedEvent{line.timestamp});
    }
}

}  // namespace quillane
