#include "chat_parser/handlers/combat_handler.h"

#include <array>

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_templates.h"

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
// the characters where the beginnings differ, and one comparison confirms it.
const CombatClaim* claim_of(std::string_view message) {
    const auto& claims = combat_claims();
    const CombatClaim* claim = nullptr;
    auto at = [&](std::size_t i) { return i < message.size() ? message[i] : '\0'; };
    switch (at(0)) {
        case 'Y':
            switch (at(4)) {
                case 'i': claim = &claims[0]; break;  // You inflicted
                case 't': claim = &claims[2]; break;  // You took
                case 'h': claim = &claims[3]; break;  // You healed
                case 'E': claim = &claims[5]; break;  // You Evaded
                case 'D': claim = &claims[6]; break;  // You Dodged
                case 'J': claim = &claims[7]; break;  // You Jammed
                default: return nullptr;
            }
            break;
        case 'C': claim = &claims[1]; break;  // Critical hit
        case 'D': claim = &claims[4]; break;  // Damage deflected
        case 'T':
            if (at(4) == 'a') {
                claim = &claims[8];  // The attack missed
                break;
            }
            switch (at(11)) {
                case 'J': claim = &claims[9]; break;   // The target Jammed
                case 'D': claim = &claims[10]; break;  // The target Dodged
                case 'E': claim = &claims[11]; break;  // The target Evaded
                default: return nullptr;
            }
            break;
        default: return nullptr;
    }
    return message.starts_with(claim->prefix) ? claim : nullptr;
}

}  // namespace

bool CombatHandler::can_handle(const ParsedLine& line) const {
    return is_system(line) && claim_of(line.message) != nullptr;
}

void CombatHandler::handle(const ParsedLine& line) {
    // Combat is only announced, never stored: with nobody to tell (a catch-up) there is nothing to read.
    if (!publishes(EVENT_COMBAT)) return;
    const CombatClaim* claim = claim_of(line.message);
    if (!claim) return;
    for (std::size_t i = 0; i < claim->count; ++i) {
        const CombatTemplate& t = claim->templates[i];
        const auto m = t.pattern->match(line.message);
        if (!m) continue;
        std::optional<double> amount;
        if (t.has_amount) {
            amount = read_template_number((*m)[0]);
            if (!amount) continue;
        }
        publish(EVENT_COMBAT, CombatEvent{line.timestamp, t.type, amount});
        return;
    }
}

}  // namespace quillane
