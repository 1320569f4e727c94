#include "chat_parser/handlers/combat_handler.h"

#include <array>

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_templates.h"
#include "chat_parser/text_prefix.h"

namespace quillane {
namespace {

struct CombatTemplate {
    const ChatTemplate* pattern;
    MessageType type;
    bool has_amount;
};

// A beginning the handler claims and the templates a message with it can match, in the order
// tried (every template begins with the beginning it is listed under, so no other one could match).
// The game also writes a critical hit taken ("Critical hit - Additional damage! You took ..."):
// that damage counts as damage received.
struct CombatClaim {
    std::string_view prefix;
    std::array<CombatTemplate, 2> templates;
    std::size_t count;
};

const std::array<CombatClaim, 12>& combat_claims() {
    static const std::array<CombatClaim, 12> CLAIMS{{
        {"You inflicted", {{{&COMBAT_DAMAGE_DEALT_PATTERN, MessageType::DAMAGE_DEALT, true}}}, 1},
        {"Critical hit",
         {{{&COMBAT_CRIT_PATTERN, MessageType::CRITICAL_HIT, true},
           {&COMBAT_CRIT_RECEIVED_PATTERN, MessageType::DAMAGE_RECEIVED, true}}},
         2},
        {"You took", {{{&COMBAT_DAMAGE_RECEIVED_PATTERN, MessageType::DAMAGE_RECEIVED, true}}}, 1},
        {"You healed", {{{&COMBAT_SELF_HEAL_PATTERN, MessageType::SELF_HEAL, true}}}, 1},
        {"Damage deflected", {{{&COMBAT_DEFLECT_PATTERN, MessageType::DEFLECT, false}}}, 1},
        {"You Evaded", {{{&COMBAT_PLAYER_EVADE_PATTERN, MessageType::PLAYER_EVADE, false}}}, 1},
        {"You Dodged", {{{&COMBAT_PLAYER_DODGE_PATTERN, MessageType::PLAYER_DODGE, false}}}, 1},
        {"You Jammed", {{{&COMBAT_PLAYER_JAM_PATTERN, MessageType::PLAYER_JAM, false}}}, 1},
        {"The attack missed", {{{&COMBAT_MOB_MISS_PATTERN, MessageType::MOB_MISS, false}}}, 1},
        {"The target Jammed", {{{&COMBAT_TARGET_JAM_PATTERN, MessageType::TARGET_JAM, false}}}, 1},
        {"The target Dodged", {{{&COMBAT_TARGET_DODGE_PATTERN, MessageType::TARGET_DODGE, false}}}, 1},
        {"The target Evaded", {{{&COMBAT_TARGET_EVADE_PATTERN, MessageType::TARGET_EVADE, false}}}, 1},
    }};
    return CLAIMS;
}

// Most system lines are combat lines, and many others begin with "You": the claim is found by
// the characters where the beginnings differ, and one comparison with a text of known length
// confirms it.
const CombatClaim* claim_of(std::string_view message) {
    const auto& claims = combat_claims();
    if (message.size() < 8) return nullptr;  // the shortest beginning, "You took"
    auto claim = [&]<std::size_t N>(std::size_t index, const char(&prefix)[N]) {
        return begins_with(message, prefix) ? &claims[index] : nullptr;
    };
    switch (message[0]) {
        case 'Y':
            switch (message[4]) {
                case 'i': return claim(0, "You inflicted");
                case 't': return claim(2, "You took");
                case 'h': return claim(3, "You healed");
                case 'E': return claim(5, "You Evaded");
                case 'D': return claim(6, "You Dodged");
                case 'J': return claim(7, "You Jammed");
                default: return nullptr;
            }
        case 'C': return claim(1, "Critical hit");
        case 'D': return claim(4, "Damage deflected");
        case 'T':
            if (message[4] == 'a') return claim(8, "The attack missed");
            if (message.size() < 12) return nullptr;
            switch (message[11]) {
                case 'J': return claim(9, "The target Jammed");
                case 'D': return claim(10, "The target Dodged");
                case 'E': return claim(11, "The target Evaded");
                default: return nullptr;
            }
        default: return nullptr;
    }
}

}  // namespace

bool CombatHandler::claims(const LineView& line) const {
    const CombatClaim* claim = is_system(line) ? claim_of(line.message) : nullptr;
    claimed_ = claim;
    claimed_message_ = claim ? line.message : std::string_view{};
    return claim != nullptr;
}

void CombatHandler::handle_line(const LineView& line) {
    // Combat is only announced, never stored: with nobody to tell (a catch-up) there is nothing to read.
    const bool claimed =
        claimed_message_.data() == line.message.data() && claimed_message_.size() == line.message.size();
    claimed_message_ = {};
    if (!publishes(EVENT_COMBAT)) return;
    announce(claimed ? claimed_ : claim_of(line.message), line);
}

void CombatHandler::announce(const void* claimed, const LineView& line) {
    const auto* claim = static_cast<const CombatClaim*>(claimed);
    if (!claim) return;
    for (std::size_t i = 0; i < claim->count; ++i) {
        const CombatTemplate& t = claim->templates[i];
        TemplateMatch m;
        if (!t.pattern->match_into(line.message, m)) continue;
        std::optional<double> amount;
        if (t.has_amount) {
            amount = read_template_number(m[0]);
            if (!amount) continue;
        }
        publish(EVENT_COMBAT, CombatEvent{line.timestamp, t.type, amount});
        return;
    }
}

}  // namespace quillane
