#include "chat_parser/handlers/combat_handler.h"

#include <array>

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_templates.h"

namespace quillane {
namespace {

constexpr std::array<std::string_view, 12> CLAIMED_PREFIXES{
    "You inflicted", "Critical hit", "You took",          "You healed",        "Damage deflected",  "You Evaded",
    "You Dodged",    "You Jammed",   "The attack missed", "The target Jammed", "The target Dodged", "The target Evaded",
};

struct CombatTemplate {
    const ChatTemplate* pattern;
    MessageType type;
    bool has_amount;
};

// In the order tried. The game also writes a critical hit taken ("Critical hit - Additional
// damage! You took ..."): that damage counts as damage received.
const std::array<CombatTemplate, 13>& combat_templates() {
    static const std::array<CombatTemplate, 13> TEMPLATES{{
        {&COMBAT_CRIT_PATTERN, MessageType::CRITICAL_HIT, true},
        {&COMBAT_DAMAGE_DEALT_PATTERN, MessageType::DAMAGE_DEALT, true},
        {&COMBAT_DAMAGE_RECEIVED_PATTERN, MessageType::DAMAGE_RECEIVED, true},
        {&COMBAT_SELF_HEAL_PATTERN, MessageType::SELF_HEAL, true},
        {&COMBAT_CRIT_RECEIVED_PATTERN, MessageType::DAMAGE_RECEIVED, true},
        {&COMBAT_DEFLECT_PATTERN, MessageType::DEFLECT, false},
        {&COMBAT_PLAYER_EVADE_PATTERN, MessageType::PLAYER_EVADE, false},
        {&COMBAT_PLAYER_DODGE_PATTERN, MessageType::PLAYER_DODGE, false},
        {&COMBAT_PLAYER_JAM_PATTERN, MessageType::PLAYER_JAM, false},
        {&COMBAT_MOB_MISS_PATTERN, MessageType::MOB_MISS, false},
        {&COMBAT_TARGET_JAM_PATTERN, MessageType::TARGET_JAM, false},
        {&COMBAT_TARGET_DODGE_PATTERN, MessageType::TARGET_DODGE, false},
        {&COMBAT_TARGET_EVADE_PATTERN, MessageType::TARGET_EVADE, false},
    }};
    return TEMPLATES;
}

}  // namespace

bool CombatHandler::can_handle(const ParsedLine& line) const {
    if (!is_system(line)) return false;
    for (std::string_view prefix : CLAIMED_PREFIXES) {
        if (line.message.starts_with(prefix)) return true;
    }
    return false;
}

void CombatHandler::handle(const ParsedLine& line) {
    for (const CombatTemplate& t : combat_templates()) {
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
