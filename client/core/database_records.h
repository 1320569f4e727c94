#pragma once
// The fixed record shapes in which the store hands out queued globals and trade messages, captures
// and skill figures, and the loot item it takes in. Every other read returns row records: Json
// objects from column name to value (null, integer, real or text, as stored).
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane {

// A row record: every column of the row, by name, in column order.
using RowRecord = Json;

struct GlobalRecord {
    std::string timestamp;
    std::string type;  // the global_type text
    std::string player;
    std::string target;
    double value = 0.0;
    std::string unit;  // the value_unit text
    std::optional<std::string> location;
    bool hof = false;
    bool ath = false;
};
QUILLANE_JSON_FIELDS(GlobalRecord, timestamp, type, player, target, value, unit, location, hof, ath)

struct TradeRecord {
    std::string timestamp;
    std::string channel;
    std::string username;
    std::string message;
};
QUILLANE_JSON_FIELDS(TradeRecord, timestamp, channel, username, message)

// One capture with the details of its global, when it shows one.
struct ScreenshotRecord {
    std::int64_t id = 0;
    std::string file_path;
    std::string file_type;
    std::string created_at;
    std::optional<std::int64_t> global_id;
    std::optional<std::string> notes;
    std::string upload_status;
    std::optional<std::int64_t> server_global_id;
    std::optional<std::string> uploaded_at;
    std::optional<std::string> video_url;
    std::optional<std::string> file_hash;
    std::optional<std::string> global_type;
    bool is_hof = false;
    bool is_ath = false;
    std::optional<std::string> player_name;
    std::optional<std::string> target_name;
    std::optional<double> value;
};
QUILLANE_JSON_FIELDS(ScreenshotRecord, id, file_path, file_type, created_at, global_id, notes, upload_status,
                     server_global_id, uploaded_at, video_url, file_hash, global_type, is_hof, is_ath, player_name,
                     target_name, value)

// The compact view of a capture for thumbnails.
struct ScreenshotInfo {
    std::int64_t id = 0;
    bool has_notes = false;
    std::optional<std::string> global_type;
    bool is_hof = false;
    bool is_ath = false;
    std::string upload_status = "none";
    std::optional<std::int64_t> server_global_id;
    std::optional<std::int64_t> global_id;
    std::optional<std::string> video_url;
    std::optional<std::string> file_hash;
    std::optional<std::string> target_name;
    std::optional<double> value;
};
QUILLANE_JSON_FIELDS(ScreenshotInfo, id, has_notes, global_type, is_hof, is_ath, upload_status, server_global_id,
                     global_id, video_url, file_hash, target_name, value)

// An earlier upload of the same file.
struct UploadedCapture {
    std::int64_t id = 0;
    std::string file_path;
    std::optional<std::string> uploaded_at;
};
QUILLANE_JSON_FIELDS(UploadedCapture, id, file_path, uploaded_at)

// One point of a skill-gain series: a gain, or an hourly or daily sum.
struct SkillGainPoint {
    std::int64_t ts = 0;
    std::int64_t skill_id = 0;
    double amount = 0.0;
};
QUILLANE_JSON_FIELDS(SkillGainPoint, ts, skill_id, amount)

struct TopSkillEntry {
    std::int64_t skill_id = 0;
    double total_amount = 0.0;
};
QUILLANE_JSON_FIELDS(TopSkillEntry, skill_id, total_amount)

// One looted item of an encounter as the hunt engine hands it to the store (its item id is not
// stored).
struct EncounterLootItem {
    std::string item_name;
    std::int64_t quantity = 0;
    double value_ped = 0.0;
    bool is_blacklisted = false;
    bool is_refining_output = false;
    bool is_in_loot_table = true;
    bool is_enhancer_shrapnel = false;
    std::optional<std::int64_t> item_id;  // the data API id; kept in memory by the hunt engine only
};
QUILLANE_JSON_FIELDS(EncounterLootItem, item_name, quantity, value_ped, is_blacklisted, is_refining_output,
                     is_in_loot_table, is_enhancer_shrapnel)

// The crash-recovery blobs of a hunt session (JSON texts). In a write, an absent field leaves the
// stored column as it is.
struct SessionRecoveryState {
    std::optional<std::string> enhancer_inference_state;
    std::optional<std::string> shrapnel_buffer;
    std::optional<std::string> break_buffer;
    std::optional<std::string> config_signature;
};
QUILLANE_JSON_FIELDS(SessionRecoveryState, enhancer_inference_state, shrapnel_buffer, break_buffer, config_signature)

// The optional columns of a gear-change event of a hunt session.
struct LoadoutEventDetails {
    std::optional<std::string> description;
    std::optional<std::string> loadout_data;
    std::optional<std::string> enhancer_delta;
    std::optional<std::string> tool_name;
    std::optional<double> cost_per_shot;
    std::optional<double> damage_min;
    std::optional<double> damage_max;
};

// The user's corrections of a gear item's economy; an absent field is stored as null.
struct GearOverride {
    std::optional<double> decay_pec_per_use;
    std::optional<double> ammo_use_per_shot;
    std::optional<double> custom_markup;
    std::optional<std::string> custom_markup_type;
    std::optional<std::string> note;
};

}  // namespace quillane
