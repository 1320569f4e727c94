/*
 * Converts global kinds to and from their text by searching one table of pairs, and message kinds
 * to text by indexing a second table with the enum's value.
 */
#include "chat_parser/chat_records.h"

#include <array>
#include <utility>

namespace quillane {
namespace {

// Each entry names its member, so order is free, but the texts must agree with the JSON mapping in
// the header.
constexpr std::array<std::pair<GlobalType, std::string_view>, 10> GLOBAL_TYPE_TEXTS{{
    {GlobalType::KILL, "kill"},
    {GlobalType::TEAM_KILL, "team_kill"},
    {GlobalType::DEPOSIT, "deposit"},
    {GlobalType::CRAFT, "craft"},
    {GlobalType::FISH, "fish"},
    {GlobalType::RARE_ITEM, "rare_item"},
    {GlobalType::DISCOVERY, "discovery"},
    {GlobalType::TIER, "tier"},
    {GlobalType::EXAMINE, "examine"},
    {GlobalType::PVP, "pvp"},
}};

// Position is the key: entries must follow the declaration order of MessageType, so SELF_HEAL,
// value 12, finds "self_heal" at index 12. A member inserted in the enum needs its text at the
// same place here.
constexpr std::array<std::string_view, 27> MESSAGE_TYPE_TEXTS{
    "skill_gain",      "damage_dealt",     "critical_hit",   "target_jam",     "target_dodge",     "target_evade",
    "damage_received", "deflect",          "player_evade",   "player_dodge",   "player_jam",       "mob_miss",
    "self_heal",       "player_death",     "player_revived", "enhancer_break", "tier_increase",    "loot_item",
    "global_kill",     "global_team_kill", "global_deposit", "global_craft",   "global_rare_item", "global_discovery",
    "global_tier",     "trade_chat",       "unknown",
};

}  // namespace

std::string_view to_text(GlobalType type) {
    for (const auto& [member, text] : GLOBAL_TYPE_TEXTS) {
        if (member == type) return text;
    }
    // Reached only for a value outside the table; the JSON mapping likewise falls back to its
    // first entry, "kill".
    return "kill";
}

// The match is exact and case-sensitive: "team_kill" gives TEAM_KILL, while "Team_Kill" or empty
// text gives nullopt, where JSON reading would fall back to KILL.
std::optional<GlobalType> global_type_from_text(std::string_view text) {
    for (const auto& [member, value] : GLOBAL_TYPE_TEXTS) {
        if (value == text) return member;
    }
    return std::nullopt;
}

// There is no search or fallback here, so type must be a declared member.
std::string_view to_text(MessageType type) { return MESSAGE_TYPE_TEXTS[static_cast<std::size_t>(type)]; }

}  // namespace quillane
