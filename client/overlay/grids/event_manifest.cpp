/*
 * Describes the events that can be picked, deriving each event's field list from a sample payload
 * instead of a list kept by hand. A source table pairs each event string with its texts and a
 * function that builds a sample. On first use the samples are turned into JSON, and their keys
 * become field names, their value types become type words, and a table shared by all events
 * supplies descriptions. The finished rows are kept for the life of the program, while sample
 * payloads are built anew for each request.
 */
#include "overlay/grids/event_manifest.h"

#include <functional>
#include <map>

#include "chat_parser/chat_events.h"
#include "core/events.h"
#include "hunt/hunt_events.h"
#include "ingestion/ingestion_events.h"
#include "notifications/notification.h"
#include "ocr/detectors/market_price_scan.h"
#include "ocr/scanner/scanner_events.h"
#include "ocr/scanner/skill_records.h"

namespace quillane {
namespace {

// What a field means, by name, wherever it appears.
const std::map<std::string, std::string, std::less<>>& manifest_field_descriptions() {
    // Looked up by bare field name, so one text serves each event that has the field: "confidence"
    // reads the same for a target lock and for radar coordinates. Wording must therefore fit all
    // of them. std::less<> allows lookups by string view or literal without building a
    // std::string.
    static const std::map<std::string, std::string, std::less<>> descriptions{
        {"timestamp", "When it happened (local time)"},
        {"skill_name", "Skill name (e.g. 'Combat Sense')"},
        {"amount", "Amount as printed (experience, damage)"},
        {"is_attribute", "True if attribute/general (short format)"},
        {"event_type", "Kind of combat line"},
        {"items", "List of loot item records"},
        {"total_value_ped", "Total PED value of this drop"},
        {"enhancer_name", "Enhancer name"},
        {"item_name", "Item name"},
        {"remaining", "Enhancers left on the item"},
        {"shrapnel_ped", "Shrapnel received in PED"},
        {"tier", "Tier"},
        {"global_type", "Kind of global (kill, craft, deposit, ...)"},
        {"player_name", "Player (or team) who got the global"},
        {"target_name", "Mob, resource or item"},
        {"value", "Value (PED for most kinds)"},
        {"value_unit", "Unit of the value ('PED', 'TIER', ...)"},
        {"location", "Planet/location string"},
        {"is_hof", "True if Hall of Fame"},
        {"is_ath", "True if All Time High"},
        {"mob_name", "Mob name"},
        {"session_id", "Session identifier"},
        {"primary_mob", "Target mob name"},
        {"loadout_id", "Active loadout"},
        {"kills", "Kill count"},
        {"deaths", "Death count"},
        {"damage_dealt", "Damage dealt"},
        {"damage_taken", "Damage taken"},
        {"loot_total", "Total loot in PED"},
        {"total_cost", "Total cost (ammo + decay) in PEC"},
        {"hunt_count", "Hunts in this session"},
        {"hunts", "The session's hunts"},
        {"source", "Where it came from"},
        {"confidence", "Detection confidence (0–1)"},
        {"hp_pct", "HP fraction (0–1)"},
        {"health_pct", "Health fraction (0–1)"},
        {"reload_pct", "Reload fraction (0–1)"},
        {"lon", "Longitude"},
        {"lat", "Latitude"},
        {"title", "Title"},
        {"body", "Body text"},
        {"priority", "'normal' | 'high' | 'low'"},
        {"player", "Player name"},
        {"target", "Mob/item name"},
        {"hof", "True if Hall of Fame"},
        {"ath", "True if All Time High"},
    };
    return descriptions;
}

// One entry of the hand-written table from which the manifest rows are made.
struct ManifestSource {
    const char* event;
    const char* display_name;
    const char* description;
    // A function rather than a stored payload: it runs once when the manifest is built and again
    // for each manifest_sample_payload() call, so callers get a fresh payload.
    std::function<Payload()> sample;
};

// Wraps an event struct or a Json value alike; T is deduced, so the table entries need not name
// it.
template <class T>
Payload sample(T value) {
    return Payload::of(std::move(value));
}

const std::vector<ManifestSource>& manifest_sources() {
    // The order here is the order of the manifest, and so of the explorer's list. Event strings
    // should be unique, because both lookups below stop at the first match. Sample values matter
    // mainly through their JSON type, which becomes the type shown for the field.
    static const std::vector<ManifestSource> sources{
        {"skill_gain", "Skill Gain", "A skill has increased.",
         [] { return sample(SkillGainEvent{.skill_name = "Rifle", .amount = 0.1234}); }},
        {"combat", "Combat", "A combat event was parsed from chat (hit, miss, critical).",
         [] { return sample(CombatEvent{.event_type = MessageType::DAMAGE_DEALT, .amount = 12.5}); }},
        {"loot_group", "Loot Group", "A loot group was completed (all items from one drop).",
         [] {
             // manifest_row reads top-level keys only, so the members of a nested record like this
             // one get no rows of their own.
             return sample(LootGroup{.items = {{.item_name = "Shrapnel", .quantity = 100, .value_ped = 0.01}},
                                     .total_value_ped = 0.01});
         }},
        {"enhancer_break", "Enhancer Break", "An enhancer broke during use.",
         [] { return sample(EnhancerBreakEvent{.enhancer_name = "Weapon Damage Enhancer 1", .item_name = "Opalo"}); }},
        {"tier_increase", "Tier Increase", "An item tiered up.",
         [] { return sample(TierIncreaseEvent{.item_name = "Opalo", .tier = 1.2}); }},
        {"global", "Global Event", "A global/HOF announcement was parsed.",
         [] {
             // Members not named in the initialiser take their defaults, so a sample need only set
             // what makes it realistic.
             return sample(GlobalEvent{.player_name = "Jo",
                                       .target_name = "Atrox",
                                       .value = 52.3,
                                       .value_unit = "PED",
                                       .location = "Calypso"});
         }},
        {"player_death", "Player Death", "The local player was killed.",
         [] { return sample(PlayerDeathEvent{.mob_name = "Atrox"}); }},
        {"player_revived", "Player Revived", "The local player was revived.",
         [] { return sample(PlayerRevivedEvent{}); }},
        {"hunt_session_started", "Hunt Session Started", "A hunt session was started.",
         [] { return sample(HuntSessionStarted{.session_id = "s", .primary_mob = "Atrox", .loadout_id = "l"}); }},
        {"hunt_session_stopped", "Hunt Session Stopped", "The current hunt session ended.",
         [] { return sample(HuntSessionEvent{.session_id = "s"}); }},
        {"hunt_session_updated", "Hunt Session Updated", "Session stats changed (periodic or on kill/loot).",
         [] { return sample(HuntSessionSummary{.session_id = "s"}); }},
        {"hunt_encounter_started", "Encounter Started", "A new mob encounter began.",
         [] { return sample(EncounterStarted{.mob_name = "Atrox", .source = "ocr"}); }},
        {"hunt_encounter_ended", "Encounter Ended", "An encounter was resolved (kill or timeout).",
         [] { return sample(MobEncounter{}); }},
        {"mob_target_changed", "Mob Target Changed", "The locked target (OCR) changed.",
         [] { return sample(MobTargetChange{.mob_name = "Atrox"}); }},
        {"skill_scanned", "Skill Scanned", "OCR completed a full skill scan.", [] { return sample(SkillReading{}); }},
        {"ocr_progress", "OCR Progress", "OCR scan is in progress.", [] { return sample(ScanProgress{}); }},
        {"target_lock_update", "Target Lock Update", "Target lock OCR updated.",
         [] {
             // This sample is a plain mapping, so its keys are listed by hand; one left out here
             // is absent from the manifest. Keys such as hp_kind and level have no entry in the
             // description table and get an empty text.
             return sample(Json{{"mob_name", "Atrox"},
                                {"hp_pct", 0.5},
                                {"hp_kind", "red"},
                                {"is_shared", false},
                                {"raw_name", "Atrox Young"},
                                {"maturity_name", "Young"},
                                {"level", 5},
                                {"match_score", 0.9},
                                {"x", 0},
                                {"y", 0},
                                {"w", 0},
                                {"h", 0},
                                {"confidence", 0.9},
                                {"game_origin", Json::array({0, 0})}});
         }},
        {"target_lock_lost", "Target Lock Lost", "Target lock was lost (no target detected).",
         [] { return sample(Json::object()); }},
        {"market_price_scan", "Market Price Scan", "A market price was scanned.",
         [] {
             // Passed on as the mapping from to_json(), so the manifest's keys are the ones that
             // call writes.
             MarketPriceScan scan;
             scan.item_name = "Animal Oil Residue";
             scan.tier = 0;
             scan.markup_mode = MarkupMode::Percent;
             scan.ocr_confidence = 0.9;
             scan.timestamp = "2026-01-01T00:00:00Z";
             return sample(scan.to_json());
         }},
        {"player_status_update", "Player Status Update", "Player HP/status OCR updated.",
         [] {
             // The decimal point in 1.0 matters: it makes reload_pct a "float", where a plain 1
             // would make it an "int".
             return sample(Json{{"health_pct", 0.8},
                                {"reload_pct", 1.0},
                                {"x", 0},
                                {"y", 0},
                                {"w", 0},
                                {"h", 0},
                                {"confidence", 0.9},
                                {"tool_equipped", true},
                                {"game_origin", Json::array({0, 0})}});
         }},
        {"radar_coordinates", "Radar Coordinates", "Radar detected player coordinates.",
         [] {
             // The braces produce a mapping because each element is a pair that starts with a
             // string; otherwise Json would build a list.
             return sample(Json{{"lon", 12345.0}, {"lat", 23456.0}, {"confidence", 0.9}});
         }},
        {"notification", "Notification", "An in-app notification was dispatched.",
         [] { return sample(Notification{.title = "t"}); }},
        {"ingested_global", "Ingested Global", "A global event was received via the ingestion service.",
         [] {
             // Uses shorter keys than GlobalEvent's members, which is why the description table
             // has player, target, hof and ath beside player_name, target_name, is_hof and is_ath.
             return sample(IngestedGlobal{Json{{"type", "kill"},
                                               {"player", "Jo"},
                                               {"target", "Atrox"},
                                               {"value", 52.3},
                                               {"unit", "PED"},
                                               {"hof", false},
                                               {"ath", false}}});
         }},
        {"own_global", "Own Global", "The local player got a global.",
         [] {
             // Same struct and same members set as for "global", so both events document the same
             // fields; only the event string tells them apart on the bus.
             return sample(GlobalEvent{.player_name = "Me",
                                       .target_name = "Atrox",
                                       .value = 52.3,
                                       .value_unit = "PED",
                                       .location = "Calypso"});
         }},
        {"recording_started", "Recording Started", "A clip recording session began.", [] { return Payload(); }},
        {"recording_stopped", "Recording Stopped", "A clip recording session ended.", [] { return Payload(); }},
    };
    return sources;
}

// Turns one source into a finished row. For skill_gain, an amount of 0.1234 in the sample's JSON
// gives the field "amount" with type "float" and the text from the description table.
ManifestEvent manifest_row(const ManifestSource& source) {
    ManifestEvent row{source.event, source.display_name, source.description, {}};
    const Json fields = source.sample().to_json();
    // A sample that is not a mapping has no named fields; the row keeps its texts and an empty
    // list, which the explorer shows as "(none documented)".
    if (!fields.is_object()) return row;
    const auto& descriptions = manifest_field_descriptions();
    for (const auto& [name, value] : fields.items()) {
        if (name.starts_with("_")) continue;  // the program's own
        // A timestamp is called "datetime" whatever JSON type carries it, since the value alone
        // would give "str" for a text or a number word for a number.
        std::string type = name == "timestamp" ? "datetime" : manifest_type_word(value);
        // A name without a description is still listed, with an empty text, so new struct members
        // appear without any edit to the table.
        const auto found = descriptions.find(name);
        row.fields.push_back({name, std::move(type), found == descriptions.end() ? std::string() : found->second});
    }
    return row;
}

}  // namespace

// Also used by the explorer for keys first seen in live payloads, so documented and detected
// fields share one vocabulary. 5 gives "int", 5.0 gives "float" and "5" gives "str".
std::string manifest_type_word(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return "str";
        case Json::value_t::boolean: return "bool";
        case Json::value_t::number_integer:
        // The JSON library keeps signed and unsigned integers as separate types; which one a value
        // has depends on how it was made, so both get the same word.
        case Json::value_t::number_unsigned: return "int";
        case Json::value_t::number_float: return "float";
        case Json::value_t::array: return "list";
        case Json::value_t::object: return "dict";
        // Takes in null, so a field that is empty in the sample shows as "any".
        default: return "any";
    }
}

const std::vector<ManifestEvent>& event_manifest() {
    // The lambda runs once, on the first call, and builds a sample of each event. The vector is
    // const and never changes afterwards, so references and row pointers into it stay valid.
    static const std::vector<ManifestEvent> manifest = [] {
        std::vector<ManifestEvent> rows;
        for (const ManifestSource& source : manifest_sources()) rows.push_back(manifest_row(source));
        return rows;
    }();
    return manifest;
}

// Compares the whole string, case included, unlike the explorer's filter. Returns null for an
// unknown event, so callers must check; the pointer belongs to the manifest and must not be
// deleted.
const ManifestEvent* manifest_event(std::string_view event) {
    for (const ManifestEvent& row : event_manifest())
        if (row.event == event) return &row;
    return nullptr;
}

// Builds the payload from the source table, not from the manifest, so the result has real values
// of the event's own type.
Payload manifest_sample_payload(std::string_view event) {
    for (const ManifestSource& source : manifest_sources())
        if (source.event == event) return source.sample();
    // An unknown event gives an empty payload, just as recording_started and recording_stopped do;
    // use manifest_event() to find out whether an event exists.
    return Payload();
}

}  // namespace quillane
