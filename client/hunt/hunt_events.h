#pragma once
// The hunt engine's events: what it follows (session requests, the on-screen target and tool, the
// active loadout, the user's edits and decisions) and what it announces (sessions, hunts,
// encounters, summaries, its tracking log). Each announcement carries a record of the hunt model
// taken when it goes out (an encounter's copy, a hunt's HuntInfo, the session summary, the open
// encounters, a tracking-log entry), whose JSON form is what generic readers see.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/event.h"
#include "core/json.h"
#include "core/json_field.h"
#include "hunt/hunt_session.h"
#include "hunt/mob_encounter.h"
#include "hunt/tracking_log_entry.h"
#include "loadout/loadout_figures.h"
#include "loadout/loadout_stats.h"
#include "ocr/detectors/detector_events.h"  // the on-screen target and tool it follows

namespace quillane {

// A session started (published by the tracker), or a request to start one (id, primary mob and
// loadout as the requester wants them). Absent fields are left out of the JSON form.
struct HuntSessionStarted {
    std::optional<std::string> session_id;
    std::optional<std::string> primary_mob;
    std::optional<std::string> loadout_id;
    // A session restored after an unclean exit: its stored encounters follow as a burst of
    // encounter-ended events, closed by a session update, which views take as one change.
    bool restored = false;
};
inline void to_json(Json& j, const HuntSessionStarted& e) {
    j = Json::object();
    if (e.session_id) j["session_id"] = *e.session_id;
    if (e.primary_mob) j["primary_mob"] = *e.primary_mob;
    if (e.loadout_id) j["loadout_id"] = *e.loadout_id;
    if (e.restored) j["restored"] = true;
}
inline void from_json(const Json& j, HuntSessionStarted& e) {
    e.session_id = json_field<std::string>(j, "session_id");
    e.primary_mob = json_field<std::string>(j, "primary_mob");
    e.loadout_id = json_field<std::string>(j, "loadout_id");
    e.restored = json_field<bool>(j, "restored").value_or(false);
}

// Names the session an event is about.
struct HuntSessionEvent {
    std::string session_id;
};
QUILLANE_JSON_FIELDS(HuntSessionEvent, session_id)

struct EncounterStarted {
    std::string mob_name;
    std::string source;  // where the name came from ("ocr", ...)
};
QUILLANE_JSON_FIELDS(EncounterStarted, mob_name, source)

struct SessionAutoTimeout {
    std::string session_id;
    double inactivity_seconds = 0;
};
QUILLANE_JSON_FIELDS(SessionAutoTimeout, session_id, inactivity_seconds)

struct EnhancerTimelineEdited {
    std::string session_id;
    std::int64_t event_count = 0;
};
QUILLANE_JSON_FIELDS(EnhancerTimelineEdited, session_id, event_count)

struct SessionMarkupChanged {
    std::string session_id;
    std::string item_name;
};
QUILLANE_JSON_FIELDS(SessionMarkupChanged, session_id, item_name)

struct GearOverrideChanged {
    std::string item_name;
};
QUILLANE_JSON_FIELDS(GearOverrideChanged, item_name)

// The enhancer inference asks whether to sample a tool again.
struct EnhancerRedetectPrompt {
    std::string tool_name;
    std::string reason;
    bool mismatched_break = false;  // the damage did not change after an enhancer break
    double over_range_average = 0;
};
QUILLANE_JSON_FIELDS(EnhancerRedetectPrompt, tool_name, reason, mismatched_break, over_range_average)

enum class RedetectDecision { REDETECT, MANUAL, IGNORE_TOOL };
NLOHMANN_JSON_SERIALIZE_ENUM(RedetectDecision, {{RedetectDecision::REDETECT, "redetect"},
                                                {RedetectDecision::MANUAL, "manual"},
                                                {RedetectDecision::IGNORE_TOOL, "ignore"}})

// The user's answer to a re-detection prompt.
struct EnhancerRedetectDecision {
    std::string tool_name;
    RedetectDecision decision = RedetectDecision::REDETECT;
};
QUILLANE_JSON_FIELDS(EnhancerRedetectDecision, tool_name, decision)

// Which loot blacklist changed: the global one, or one mob's.
struct LootBlacklistChange {
    std::optional<std::string> mob_name;  // absent: the global list
};
inline void to_json(Json& j, const LootBlacklistChange& e) {
    j = e.mob_name ? Json{{"scope", "per_mob"}, {"mob_name", *e.mob_name}} : Json{{"scope", "global"}};
}

// The loadout made active in the loadout manager, with its figures when known
// (loadout/loadout_figures.h).
using loadout::ActiveLoadoutEvent;
using loadout::EnhancersInUseEvent;
using loadout::EVENT_ENHANCERS_IN_USE;

inline constexpr Event<EnhancerRedetectPrompt> EVENT_ENHANCER_REDETECT_PROMPT{"enhancer_redetect_prompt"};
inline constexpr Event<EnhancerRedetectDecision> EVENT_ENHANCER_REDETECT_DECISION{"enhancer_redetect_decision"};
inline constexpr Event<HuntSessionStarted> EVENT_HUNT_SESSION_STARTED{"hunt_session_started"};
inline constexpr Event<HuntSessionEvent> EVENT_HUNT_SESSION_STOPPED{"hunt_session_stopped"};
inline constexpr Event<EncounterStarted> EVENT_HUNT_ENCOUNTER_STARTED{"hunt_encounter_started"};
// A closed encounter as it stands when it ends (or is restored); its JSON form is to_dict().
inline constexpr Event<MobEncounter> EVENT_HUNT_ENCOUNTER_ENDED{"hunt_encounter_ended"};
inline constexpr Event<HuntSessionSummary> EVENT_HUNT_SESSION_UPDATED{"hunt_session_updated"};
inline constexpr Event<HuntInfo> EVENT_HUNT_STARTED{"hunt_started"};
inline constexpr Event<HuntInfo> EVENT_HUNT_ENDED{"hunt_ended"};
inline constexpr Event<void> EVENT_HUNT_UPDATED{"hunt_updated"};  // no payload defined yet
inline constexpr Event<HuntSplitInfo> EVENT_HUNT_SPLIT{"hunt_split"};
inline constexpr Event<void> EVENT_HUNT_MERGED{"hunt_merged"};  // no payload defined yet
inline constexpr Event<HuntSessionEvent> EVENT_HUNT_END_REQUESTED{"hunt_end_requested"};
inline constexpr Event<SessionAutoTimeout> EVENT_SESSION_AUTO_TIMEOUT{"session_auto_timeout"};
inline constexpr Event<LootBlacklistChange> EVENT_LOOT_BLACKLIST_CHANGED{"loot_blacklist_changed"};
using loadout::EVENT_ACTIVE_LOADOUT_CHANGED;
static_assert(EVENT_ACTIVE_LOADOUT_CHANGED.name == ACTIVE_LOADOUT_CHANGED_NAME,
              "the player status detector follows it");
inline constexpr Event<HuntSessionEvent> EVENT_SESSION_LOADOUT_UPDATED{"session_loadout_updated"};
// Every open-ended encounter; the JSON form is their list.
inline constexpr Event<OpenEncounterList> EVENT_OPEN_ENCOUNTER_UPDATED{"open_encounter_updated"};
inline constexpr Event<TrackingLogEntry> EVENT_TRACKING_LOG{"tracking_log"};
inline constexpr Event<void> EVENT_TOOL_COST_FILTER_CHANGED{"tool_cost_filter_changed"};
inline constexpr Event<GearOverrideChanged> EVENT_GEAR_OVERRIDE_CHANGED{"gear_override_changed"};
inline constexpr Event<SessionMarkupChanged> EVENT_SESSION_MARKUP_CHANGED{"session_markup_changed"};
inline constexpr Event<EnhancerTimelineEdited> EVENT_ENHANCER_TIMELINE_EDITED{"enhancer_timeline_edited"};

}  // namespace quillane
