#pragma once
// The typed records that chat lines become. Each is the payload of its chat event; records are
// built once by a handler and never changed after publication.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parser/chat_time.h"
#include "core/json.h"

namespace quillane {

// The kinds of global; the text values are stored, uploaded and used in configuration lists.
enum class GlobalType { KILL, TEAM_KILL, DEPOSIT, CRAFT, FISH, RARE_ITEM, DISCOVERY, TIER, EXAMINE, PVP };

std::string_view to_text(GlobalType type);
std::optional<GlobalType> global_type_from_text(std::string_view text);

NLOHMANN_JSON_SERIALIZE_ENUM(GlobalType, {{GlobalType::KILL, "kill"},
                                          {GlobalType::TEAM_KILL, "team_kill"},
                                          {GlobalType::DEPOSIT, "deposit"},
                                          {GlobalType::CRAFT, "craft"},
                                          {GlobalType::FISH, "fish"},
                                          {GlobalType::RARE_ITEM, "rare_item"},
                                          {GlobalType::DISCOVERY, "discovery"},
                                          {GlobalType::TIER, "tier"},
                                          {GlobalType::EXAMINE, "examine"},
                                          {GlobalType::PVP, "pvp"}})

// Message kinds; only the combat kinds are produced (as CombatEvent::event_type). The text value
// is the lower-case member name, which the hunt engine compares and stores.
enum class MessageType {
    SKILL_GAIN,
    DAMAGE_DEALT,
    CRITICAL_HIT,
    TARGET_JAM,
    TARGET_DODGE,
    TARGET_EVADE,
    DAMAGE_RECEIVED,
    DEFLECT,
    PLAYER_EVADE,
    PLAYER_DODGE,
    PLAYER_JAM,
    MOB_MISS,
    SELF_HEAL,
    PLAYER_DEATH,
    PLAYER_REVIVED,
    ENHANCER_BREAK,
    TIER_INCREASE,
    LOOT_ITEM,
    GLOBAL_KILL,
    GLOBAL_TEAM_KILL,
    GLOBAL_DEPOSIT,
    GLOBAL_CRAFT,
    GLOBAL_RARE_ITEM,
    GLOBAL_DISCOVERY,
    GLOBAL_TIER,
    TRADE_CHAT,
    UNKNOWN,
};

std::string_view to_text(MessageType type);

NLOHMANN_JSON_SERIALIZE_ENUM(MessageType, {{MessageType::UNKNOWN, "unknown"},
                                           {MessageType::SKILL_GAIN, "skill_gain"},
                                           {MessageType::DAMAGE_DEALT, "damage_dealt"},
                                           {MessageType::CRITICAL_HIT, "critical_hit"},
                                           {MessageType::TARGET_JAM, "target_jam"},
                                           {MessageType::TARGET_DODGE, "target_dodge"},
                                           {MessageType::TARGET_EVADE, "target_evade"},
                                           {MessageType::DAMAGE_RECEIVED, "damage_received"},
                                           {MessageType::DEFLECT, "deflect"},
                                           {MessageType::PLAYER_EVADE, "player_evade"},
                                           {MessageType::PLAYER_DODGE, "player_dodge"},
                                           {MessageType::PLAYER_JAM, "player_jam"},
                                           {MessageType::MOB_MISS, "mob_miss"},
                                           {MessageType::SELF_HEAL, "self_heal"},
                                           {MessageType::PLAYER_DEATH, "player_death"},
                                           {MessageType::PLAYER_REVIVED, "player_revived"},
                                           {MessageType::ENHANCER_BREAK, "enhancer_break"},
                                           {MessageType::TIER_INCREASE, "tier_increase"},
                                           {MessageType::LOOT_ITEM, "loot_item"},
                                           {MessageType::GLOBAL_KILL, "global_kill"},
                                           {MessageType::GLOBAL_TEAM_KILL, "global_team_kill"},
                                           {MessageType::GLOBAL_DEPOSIT, "global_deposit"},
                                           {MessageType::GLOBAL_CRAFT, "global_craft"},
                                           {MessageType::GLOBAL_RARE_ITEM, "global_rare_item"},
                                           {MessageType::GLOBAL_DISCOVERY, "global_discovery"},
                                           {MessageType::GLOBAL_TIER, "global_tier"},
                                           {MessageType::TRADE_CHAT, "trade_chat"}})

struct SkillGainEvent {
    ChatTime timestamp;
    std::string skill_name;  // skill or attribute as printed
    double amount = 0;
    bool is_attribute = false;  // false for the experience form
};
QUILLANE_JSON_FIELDS(SkillGainEvent, timestamp, skill_name, amount, is_attribute)

struct CombatEvent {
    ChatTime timestamp;
    MessageType event_type = MessageType::UNKNOWN;
    std::optional<double> amount;  // damage dealt, received or healed; absent for avoids and misses
};
QUILLANE_JSON_FIELDS(CombatEvent, timestamp, event_type, amount)

struct LootItem {
    ChatTime timestamp;
    std::string item_name;
    std::int64_t quantity = 0;
    double value_ped = 0;
};
QUILLANE_JSON_FIELDS(LootItem, timestamp, item_name, quantity, value_ped)

// All loot lines of one time stamp: what the game writes for one kill or action.
struct LootGroup {
    ChatTime timestamp;
    std::vector<LootItem> items;  // chat order; never empty once published
    double total_value_ped = 0;   // summed in chat order
};
QUILLANE_JSON_FIELDS(LootGroup, timestamp, items, total_value_ped)

struct EnhancerBreakEvent {
    ChatTime timestamp;
    std::string enhancer_name;
    std::string item_name;
    std::int64_t remaining = 0;
    double shrapnel_ped = 0;
};
QUILLANE_JSON_FIELDS(EnhancerBreakEvent, timestamp, enhancer_name, item_name, remaining, shrapnel_ped)

struct TierIncreaseEvent {
    ChatTime timestamp;
    std::string item_name;
    double tier = 0;  // as printed, e.g. 7.21
};
QUILLANE_JSON_FIELDS(TierIncreaseEvent, timestamp, item_name, tier)

// An effect over time became active (renewals write no line, so these never count uses).
struct EffectReceivedEvent {
    ChatTime timestamp;
    std::string effect_name;  // trimmed, never empty
};
QUILLANE_JSON_FIELDS(EffectReceivedEvent, timestamp, effect_name)

struct PlayerDeathEvent {
    ChatTime timestamp;
    std::string mob_name;
};
QUILLANE_JSON_FIELDS(PlayerDeathEvent, timestamp, mob_name)

struct PlayerRevivedEvent {
    ChatTime timestamp;
};
QUILLANE_JSON_FIELDS(PlayerRevivedEvent, timestamp)

struct GlobalEvent {
    ChatTime timestamp;
    GlobalType global_type = GlobalType::KILL;
    std::string player_name;  // for team kills, the team's name
    std::string target_name;  // mob, resource, item, examined thing; "PvP" for PvP globals
    double value = 0;         // 0 for discoveries, the tier for tier globals, players for PvP
    std::string value_unit;   // "PED", "PEC" (rare items), "TIER" or "kills"
    std::optional<std::string> location;
    bool is_hof = false;
    bool is_ath = false;
};
QUILLANE_JSON_FIELDS(GlobalEvent, timestamp, global_type, player_name, target_name, value, value_unit, location, is_hof,
                     is_ath)

struct TradeChatMessage {
    ChatTime timestamp;
    std::string channel;
    std::string username;
    std::string message;  // decoded
};
QUILLANE_JSON_FIELDS(TradeChatMessage, timestamp, channel, username, message)

// Payload of EVENT_CATCHUP_PROGRESS: bytes consumed since the pass began, of those pending then.
struct CatchupProgress {
    std::int64_t parsed = 0;
    std::int64_t total = 0;
};
QUILLANE_JSON_FIELDS(CatchupProgress, parsed, total)

}  // namespace quillane
