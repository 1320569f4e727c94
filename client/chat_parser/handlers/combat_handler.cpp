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

// Most system lines are combat lines: the first byte turns most beginnings away before any
// comparison of the rest.
const CombatClaim* claim_of(std::string_view message) {
    if (message.empty()) return nullptr;
    const char first = message.front();
    if (first != 'Y' && first != 'C' && first != 'D' && first != 'T') return nullptr;
    for (const CombatClaim& claim : combat_claims()) {
        if (claim.prefix.front() == first && message.starts_with(claim.prefix)) return &claim;
    }
    return nullptr;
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
