#pragma once
// The events of the chat log: one per kind of chat record, the watcher's catch-up and re-parse,
// and the historical import. Each publication carries the record named in its type.
#include <optional>
#include <string>

#include "chat_parser/chat_records.h"
#include "chat_parser/historical_importer.h"
#include "core/event.h"
#include "core/json.h"

namespace quillane {

inline constexpr Event<SkillGainEvent> EVENT_SKILL_GAIN{"skill_gain"};
inline constexpr Event<CombatEvent> EVENT_COMBAT{"combat"};
inline constexpr Event<LootGroup> EVENT_LOOT_GROUP{"loot_group"};
inline constexpr Event<EnhancerBreakEvent> EVENT_ENHANCER_BREAK{"enhancer_break"};
inline constexpr Event<TierIncreaseEvent> EVENT_TIER_INCREASE{"tier_increase"};
inline constexpr Event<EffectReceivedEvent> EVENT_EFFECT_RECEIVED{"effect_received"};
inline constexpr Event<GlobalEvent> EVENT_GLOBAL{"global"};
inline constexpr Event<TradeChatMessage> EVENT_TRADE_CHAT{"trade_chat"};
inline constexpr Event<void> EVENT_PARSER_ERROR{"parser_error"};  // no payload defined yet
inline constexpr Event<PlayerDeathEvent> EVENT_PLAYER_DEATH{"player_death"};
inline constexpr Event<PlayerRevivedEvent> EVENT_PLAYER_REVIVED{"player_revived"};
// A global of the signed-in player.
inline constexpr Event<GlobalEvent> EVENT_OWN_GLOBAL{"own_global"};

inline constexpr Event<void> EVENT_CATCHUP_COMPLETE{"catchup_complete"};
inline constexpr Event<CatchupProgress> EVENT_CATCHUP_PROGRESS{"catchup_progress"};
inline constexpr Event<void> EVENT_REPARSE_REQUESTED{"reparse_requested"};
// The end of a re-parse the watcher ran to its end: without an error, every line was read again;
// with one, what stopped it (the rows it could not store are read again by its next passes).
struct ReparseResult {
    std::optional<std::string> error;
};
QUILLANE_JSON_FIELDS(ReparseResult, error)
inline constexpr Event<ReparseResult> EVENT_REPARSE_COMPLETE{"reparse_complete"};
inline constexpr Event<ImportProgress> EVENT_HISTORICAL_IMPORT_PROGRESS{"historical_import_progress"};
inline constexpr Event<ImportResult> EVENT_HISTORICAL_IMPORT_COMPLETE{"historical_import_complete"};

}  // namespace quillane
