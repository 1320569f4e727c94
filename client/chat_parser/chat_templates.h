#pragma once
// The game's message templates, shared read-only and built once for the whole process. All of
// them are matched against the decoded message of a ParsedLine.
#include <optional>
#include <string>
#include <string_view>

#include "chat_parser/chat_template.h"

namespace quillane {

// Skill gains.
extern const ChatTemplate SKILL_EXP_PATTERN;       // amount, skill
extern const ChatTemplate SKILL_DIRECT_PATTERN;    // amount, name
extern const ChatTemplate SKILL_IMPROVED_PATTERN;  // name, amount

// Combat; the first four carry the amount.
extern const ChatTemplate COMBAT_CRIT_PATTERN;
extern const ChatTemplate COMBAT_DAMAGE_DEALT_PATTERN;
extern const ChatTemplate COMBAT_DAMAGE_RECEIVED_PATTERN;
extern const ChatTemplate COMBAT_SELF_HEAL_PATTERN;
// The game's critical hit against the player; its amount is damage received.
extern const ChatTemplate COMBAT_CRIT_RECEIVED_PATTERN;
extern const ChatTemplate COMBAT_DEFLECT_PATTERN;
extern const ChatTemplate COMBAT_PLAYER_EVADE_PATTERN;
extern const ChatTemplate COMBAT_PLAYER_DODGE_PATTERN;
extern const ChatTemplate COMBAT_PLAYER_JAM_PATTERN;
extern const ChatTemplate COMBAT_MOB_MISS_PATTERN;
extern const ChatTemplate COMBAT_TARGET_JAM_PATTERN;
extern const ChatTemplate COMBAT_TARGET_DODGE_PATTERN;
extern const ChatTemplate COMBAT_TARGET_EVADE_PATTERN;

// Items, effects, deaths and revivals.
extern const ChatTemplate LOOT_PATTERN;              // item, quantity, value
extern const ChatTemplate TIER_INCREASE_PATTERN;     // item, tier
extern const ChatTemplate ENHANCER_BREAK_PATTERN;    // enhancer, item, remaining, shrapnel
extern const ChatTemplate EFFECT_OVER_TIME_PATTERN;  // effect
extern const ChatTemplate DEATH_PATTERN;             // word, mob
extern const ChatTemplate REVIVAL_PATTERN;

// Globals, matched at the start of the message.
extern const ChatTemplate GLOBAL_TEAM_KILL_PATTERN;           // team, mob, value
extern const ChatTemplate GLOBAL_KILL_PATTERN;                // player, mob, value
extern const ChatTemplate GLOBAL_DEPOSIT_PATTERN;             // player, resource, value
extern const ChatTemplate GLOBAL_CRAFT_PATTERN;               // player, item, value ("constructed")
extern const ChatTemplate GLOBAL_CRAFT_MANUFACTURED_PATTERN;  // the same with "manufactured"
extern const ChatTemplate GLOBAL_RARE_PATTERN;                // player, item, value, unit
extern const ChatTemplate GLOBAL_DISCOVERY_PATTERN;           // player, item, place (absent in the short form)
extern const ChatTemplate GLOBAL_TIER_PATTERN;                // player, tier, item
extern const ChatTemplate GLOBAL_EXAMINE_PATTERN;             // player, thing, place, value
extern const ChatTemplate GLOBAL_PVP_PATTERN;                 // player, count

// Markers tested anywhere in a global's message, letter case exact.
inline constexpr std::string_view GLOBAL_HOF_SUFFIX = "A record has been added to the Hall of Fame";
inline constexpr std::string_view GLOBAL_ATH_KEYWORD = "ALL TIME HIGH";

// TRADE_CHANNEL_PATTERN: a channel whose name holds "trade" or "trading", in any letter case.
bool is_trade_channel(std::string_view channel);

// The place named after a kill, team-kill or deposit global: the text after the match when it
// begins with " at ", cut before the Hall of Fame sentence, without trailing "!", "." and spaces.
std::optional<std::string> read_location_suffix(std::string_view rest);

}  // namespace quillane
