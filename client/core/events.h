#pragma once
// The event names of the bus. Each value is the name without the prefix, in lower case. The
// comment after each names the payload it carries.
#include <array>
#include <string_view>

namespace quillane {

inline constexpr std::string_view EVENT_SKILL_GAIN = "skill_gain";  // SkillGainEvent
inline constexpr std::string_view EVENT_COMBAT = "combat";  // CombatEvent
inline constexpr std::string_view EVENT_LOOT_GROUP = "loot_group";  // LootGroup
inline constexpr std::string_view EVENT_ENHANCER_BREAK = "enhancer_break";  // EnhancerBreakEvent
inline constexpr std::string_view EVENT_TIER_INCREASE = "tier_increase";  // TierIncreaseEvent
inline constexpr std::string_view EVENT_EFFECT_RECEIVED = "effect_received";  // EffectReceivedEvent
inline constexpr std::string_view EVENT_ENHANCER_REDETECT_PROMPT = "enhancer_redetect_prompt";  // map: tool_name, reason, mismatched_break, over_range_average
inline constexpr std::string_view EVENT_ENHANCER_REDETECT_DECISION = "enhancer_redetect_decision";  // map: tool_name, decision ("redetect", "manual" or "ignore")
inline constexpr std::string_view EVENT_GLOBAL = "global";  // GlobalEvent
inline constexpr std::string_view EVENT_TRADE_CHAT = "trade_chat";  // TradeChatMessage
inline constexpr std::string_view EVENT_PARSER_ERROR = "parser_error";  // none defined
inline constexpr std::string_view EVENT_OCR_PROGRESS = "ocr_progress";  // ScanProgress
inline constexpr std::string_view EVENT_OCR_COMPLETE = "ocr_complete";  // SkillScanResult
inline constexpr std::string_view EVENT_OCR_CANCEL = "ocr_cancel";  // absent, or map pause_until_reopen true
inline constexpr std::string_view EVENT_OCR_MANUAL_TRIGGER = "ocr_manual_trigger";  // absent
inline constexpr std::string_view EVENT_SKILL_SCANNED = "skill_scanned";  // SkillReading
inline constexpr std::string_view EVENT_AUTH_STATE_CHANGED = "auth_state_changed";  // AuthState
inline constexpr std::string_view EVENT_API_SCOPE_ERROR = "api_scope_error";  // map: endpoint (text naming the call)
inline constexpr std::string_view EVENT_HUNT_SESSION_STARTED = "hunt_session_started";  // map: session_id
inline constexpr std::string_view EVENT_HUNT_SESSION_STOPPED = "hunt_session_stopped";  // map: session_id
inline constexpr std::string_view EVENT_HUNT_ENCOUNTER_STARTED = "hunt_encounter_started";  // map: mob_name, source
inline constexpr std::string_view EVENT_HUNT_ENCOUNTER_ENDED = "hunt_encounter_ended";  // the ended encounter in its map form
inline constexpr std::string_view EVENT_HUNT_SESSION_UPDATED = "hunt_session_updated";  // HuntSessionSummary
inline constexpr std::string_view EVENT_MOB_TARGET_CHANGED = "mob_target_changed";  // MobTargetChange
inline constexpr std::string_view EVENT_ACTIVE_TOOL_CHANGED = "active_tool_changed";  // ActiveToolChange
inline constexpr std::string_view EVENT_HUNT_STARTED = "hunt_started";  // the hunt in its map form
inline constexpr std::string_view EVENT_HUNT_ENDED = "hunt_ended";  // the hunt in its map form
inline constexpr std::string_view EVENT_HUNT_UPDATED = "hunt_updated";  // none defined
inline constexpr std::string_view EVENT_HUNT_SPLIT = "hunt_split";  // HuntSplitInfo
inline constexpr std::string_view EVENT_HUNT_MERGED = "hunt_merged";  // none defined
inline constexpr std::string_view EVENT_HUNT_END_REQUESTED = "hunt_end_requested";  // map: session_id
inline constexpr std::string_view EVENT_SESSION_AUTO_TIMEOUT = "session_auto_timeout";  // map: session_id, inactivity_seconds
inline constexpr std::string_view EVENT_LOOT_BLACKLIST_CHANGED = "loot_blacklist_changed";  // absent, or map scope "global", or map scope "per_mob" with mob_name
inline constexpr std::string_view EVENT_ACTIVE_LOADOUT_CHANGED = "active_loadout_changed";  // ActiveLoadoutEvent
inline constexpr std::string_view EVENT_SESSION_LOADOUT_UPDATED = "session_loadout_updated";  // map: session_id
inline constexpr std::string_view EVENT_PLAYER_DEATH = "player_death";  // PlayerDeathEvent
inline constexpr std::string_view EVENT_PLAYER_REVIVED = "player_revived";  // PlayerRevivedEvent
inline constexpr std::string_view EVENT_OPEN_ENCOUNTER_UPDATED = "open_encounter_updated";  // list of OpenEncounterInfo
inline constexpr std::string_view EVENT_TRACKING_LOG = "tracking_log";  // TrackingLogEntry
inline constexpr std::string_view EVENT_TOOL_COST_FILTER_CHANGED = "tool_cost_filter_changed";  // absent
inline constexpr std::string_view EVENT_GEAR_OVERRIDE_CHANGED = "gear_override_changed";  // map: item_name
inline constexpr std::string_view EVENT_SESSION_MARKUP_CHANGED = "session_markup_changed";  // map: session_id, item_name
inline constexpr std::string_view EVENT_ENHANCER_TIMELINE_EDITED = "enhancer_timeline_edited";  // map: session_id, event_count
inline constexpr std::string_view EVENT_SKILLS_UPLOADED = "skills_uploaded";  // none defined
inline constexpr std::string_view EVENT_SKILLS_UPLOAD_FAILED = "skills_upload_failed";  // none defined
inline constexpr std::string_view EVENT_SKILL_DATA_OPTIN_PROMPT = "skill_data_optin_prompt";  // SkillScanResult of the scan that triggered it
inline constexpr std::string_view EVENT_SKILL_DATA_OPTIN_RESULT = "skill_data_optin_result";  // map: accepted, skills_changed (booleans)
inline constexpr std::string_view EVENT_SKILL_DATA_UPLOAD_STATUS = "skill_data_upload_status";  // map: status ("uploading", "success" or "error"), type ("snapshot")
inline constexpr std::string_view EVENT_CONFIG_CHANGED = "config_changed";  // the one SharedConfig (config_changed_payload)
inline constexpr std::string_view EVENT_HOTKEY_TRIGGERED = "hotkey_triggered";  // map action (global hotkeys), or the action name as plain text (recording bar buttons); subscribers accept both
inline constexpr std::string_view EVENT_CATCHUP_COMPLETE = "catchup_complete";  // absent
inline constexpr std::string_view EVENT_CATCHUP_PROGRESS = "catchup_progress";  // CatchupProgress
inline constexpr std::string_view EVENT_REPARSE_REQUESTED = "reparse_requested";  // absent
inline constexpr std::string_view EVENT_REPARSE_COMPLETE = "reparse_complete";  // absent
inline constexpr std::string_view EVENT_HISTORICAL_IMPORT_PROGRESS = "historical_import_progress";  // ImportProgress
inline constexpr std::string_view EVENT_HISTORICAL_IMPORT_COMPLETE = "historical_import_complete";  // map of the four fields of ImportResult: lines_parsed, globals_found, trades_found, error
inline constexpr std::string_view EVENT_NOTIFICATION = "notification";  // Notification
inline constexpr std::string_view EVENT_TRADE_REQUEST = "trade_request";  // TradeRequest
inline constexpr std::string_view EVENT_TRACKER_DAILY_READY = "tracker_daily_ready";  // TrackerNotice
inline constexpr std::string_view EVENT_TRACKER_EVENT_REMINDER = "tracker_event_reminder";  // TrackerNotice
inline constexpr std::string_view EVENT_INGESTED_GLOBAL = "ingested_global";  // IngestedGlobal
inline constexpr std::string_view EVENT_INGESTED_TRADE = "ingested_trade";  // one trade item of the service's ingested-trade list, as received
inline constexpr std::string_view EVENT_INGESTION_STATUS = "ingestion_status";  // map: pending (count of observations not yet uploaded)
inline constexpr std::string_view EVENT_UPDATE_AVAILABLE = "update_available";  // UpdateInfo
inline constexpr std::string_view EVENT_UPDATE_PROGRESS = "update_progress";  // UpdateProgressInfo
inline constexpr std::string_view EVENT_UPDATE_READY = "update_ready";  // UpdateReadyInfo
inline constexpr std::string_view EVENT_UPDATE_ERROR = "update_error";  // UpdateErrorInfo
inline constexpr std::string_view EVENT_UPDATE_APPLY = "update_apply";  // absent
inline constexpr std::string_view EVENT_GROUP_DOWNLOAD_PROGRESS = "group_download_progress";  // GroupDownloadInfo
inline constexpr std::string_view EVENT_GROUP_DOWNLOAD_COMPLETE = "group_download_complete";  // GroupDownloadInfo
inline constexpr std::string_view EVENT_GROUP_DOWNLOAD_ERROR = "group_download_error";  // GroupDownloadInfo
inline constexpr std::string_view EVENT_TARGET_LOCK_UPDATE = "target_lock_update";  // TargetLockUpdate
inline constexpr std::string_view EVENT_TARGET_LOCK_LOST = "target_lock_lost";  // empty map
inline constexpr std::string_view EVENT_MARKET_PRICE_SCAN = "market_price_scan";  // MarketPriceScan
inline constexpr std::string_view EVENT_MARKET_PRICE_ERROR = "market_price_error";  // map: errors, item_name
inline constexpr std::string_view EVENT_MARKET_PRICE_DEBUG = "market_price_debug";  // MarketPriceDebug
inline constexpr std::string_view EVENT_MARKET_PRICE_LOST = "market_price_lost";  // empty map
inline constexpr std::string_view EVENT_PLAYER_STATUS_UPDATE = "player_status_update";  // PlayerStatusUpdate
inline constexpr std::string_view EVENT_PLAYER_STATUS_LOST = "player_status_lost";  // empty map
inline constexpr std::string_view EVENT_RADAR_COORDINATES = "radar_coordinates";  // RadarCoordinates
inline constexpr std::string_view EVENT_RADAR_LOST = "radar_lost";  // empty map
inline constexpr std::string_view EVENT_RADAR_DEBUG = "radar_debug";  // map: needs_recalibrate false and the detected circle
inline constexpr std::string_view EVENT_SCREENSHOT_SAVED = "screenshot_saved";  // CaptureSavedInfo
inline constexpr std::string_view EVENT_CLIP_SAVED = "clip_saved";  // CaptureSavedInfo; after a failed encode the map path, error true
inline constexpr std::string_view EVENT_CAPTURE_ERROR = "capture_error";  // map: error (message text)
inline constexpr std::string_view EVENT_OWN_GLOBAL = "own_global";  // GlobalEvent
inline constexpr std::string_view EVENT_RECORDING_STARTED = "recording_started";  // map: path (and obs true when recording through OBS Studio)
inline constexpr std::string_view EVENT_RECORDING_STOPPED = "recording_stopped";  // map: path, duration, frames (OBS Studio: path, duration 0, obs true)
inline constexpr std::string_view EVENT_CLIP_ENCODING_STARTED = "clip_encoding_started";  // ClipEncodingInfo
inline constexpr std::string_view EVENT_CLIP_ENCODING_PROGRESS = "clip_encoding_progress";  // ClipEncodingInfo
inline constexpr std::string_view EVENT_CLIP_BUFFER_PROGRESS = "clip_buffer_progress";  // map: fill_pct, seconds, max_seconds
inline constexpr std::string_view EVENT_OBS_CONNECTED = "obs_connected";  // map: host, port
inline constexpr std::string_view EVENT_OBS_DISCONNECTED = "obs_disconnected";  // map: reason
inline constexpr std::string_view EVENT_OBS_ERROR = "obs_error";  // map: error
inline constexpr std::string_view EVENT_DEBUG_REGIONS = "debug_regions";  // map: table (x, y, width, height of the skills table)
inline constexpr std::string_view EVENT_DEBUG_ROW = "debug_row";  // map describing one scanned row or the page counter, with type "matched" or "pagination"
inline constexpr std::string_view EVENT_SKILLS_TEMPLATE_DEBUG = "skills_template_debug";  // map: x, y, w, h, confidence, matched
inline constexpr std::string_view EVENT_OCR_OVERLAYS_HIDE = "ocr_overlays_hide";  // absent (ignored)
inline constexpr std::string_view EVENT_OCR_OVERLAYS_SHOW = "ocr_overlays_show";  // none defined
inline constexpr std::string_view EVENT_OCR_PAGE_CHANGED = "ocr_page_changed";  // absent
inline constexpr std::string_view EVENT_ROI_CONFIG_CHANGED = "roi_config_changed";  // map from scan-region name to its four pixel values

struct EventInfo {
    std::string_view name;
    bool bridged;  // re-emitted on the GUI thread as a Qt signal
};

inline constexpr std::array<EventInfo, 101> ALL_EVENTS{{
    {EVENT_SKILL_GAIN, true},
    {EVENT_COMBAT, true},
    {EVENT_LOOT_GROUP, true},
    {EVENT_ENHANCER_BREAK, true},
    {EVENT_TIER_INCREASE, true},
    {EVENT_EFFECT_RECEIVED, false},
    {EVENT_ENHANCER_REDETECT_PROMPT, false},
    {EVENT_ENHANCER_REDETECT_DECISION, false},
    {EVENT_GLOBAL, true},
    {EVENT_TRADE_CHAT, true},
    {EVENT_PARSER_ERROR, false},
    {EVENT_OCR_PROGRESS, true},
    {EVENT_OCR_COMPLETE, true},
    {EVENT_OCR_CANCEL, false},
    {EVENT_OCR_MANUAL_TRIGGER, false},
    {EVENT_SKILL_SCANNED, true},
    {EVENT_AUTH_STATE_CHANGED, true},
    {EVENT_API_SCOPE_ERROR, true},
    {EVENT_HUNT_SESSION_STARTED, true},
    {EVENT_HUNT_SESSION_STOPPED, true},
    {EVENT_HUNT_ENCOUNTER_STARTED, true},
    {EVENT_HUNT_ENCOUNTER_ENDED, true},
    {EVENT_HUNT_SESSION_UPDATED, true},
    {EVENT_MOB_TARGET_CHANGED, true},
    {EVENT_ACTIVE_TOOL_CHANGED, true},
    {EVENT_HUNT_STARTED, true},
    {EVENT_HUNT_ENDED, true},
    {EVENT_HUNT_UPDATED, false},
    {EVENT_HUNT_SPLIT, true},
    {EVENT_HUNT_MERGED, false},
    {EVENT_HUNT_END_REQUESTED, false},
    {EVENT_SESSION_AUTO_TIMEOUT, true},
    {EVENT_LOOT_BLACKLIST_CHANGED, false},
    {EVENT_ACTIVE_LOADOUT_CHANGED, false},
    {EVENT_SESSION_LOADOUT_UPDATED, false},
    {EVENT_PLAYER_DEATH, false},
    {EVENT_PLAYER_REVIVED, false},
    {EVENT_OPEN_ENCOUNTER_UPDATED, true},
    {EVENT_TRACKING_LOG, true},
    {EVENT_TOOL_COST_FILTER_CHANGED, false},
    {EVENT_GEAR_OVERRIDE_CHANGED, true},
    {EVENT_SESSION_MARKUP_CHANGED, true},
    {EVENT_ENHANCER_TIMELINE_EDITED, true},
    {EVENT_SKILLS_UPLOADED, true},
    {EVENT_SKILLS_UPLOAD_FAILED, true},
    {EVENT_SKILL_DATA_OPTIN_PROMPT, true},
    {EVENT_SKILL_DATA_OPTIN_RESULT, false},
    {EVENT_SKILL_DATA_UPLOAD_STATUS, true},
    {EVENT_CONFIG_CHANGED, true},
    {EVENT_HOTKEY_TRIGGERED, true},
    {EVENT_CATCHUP_COMPLETE, true},
    {EVENT_CATCHUP_PROGRESS, true},
    {EVENT_REPARSE_REQUESTED, false},
    {EVENT_REPARSE_COMPLETE, false},
    {EVENT_HISTORICAL_IMPORT_PROGRESS, true},
    {EVENT_HISTORICAL_IMPORT_COMPLETE, true},
    {EVENT_NOTIFICATION, true},
    {EVENT_TRADE_REQUEST, true},
    {EVENT_TRACKER_DAILY_READY, false},
    {EVENT_TRACKER_EVENT_REMINDER, false},
    {EVENT_INGESTED_GLOBAL, true},
    {EVENT_INGESTED_TRADE, true},
    {EVENT_INGESTION_STATUS, true},
    {EVENT_UPDATE_AVAILABLE, true},
    {EVENT_UPDATE_PROGRESS, true},
    {EVENT_UPDATE_READY, true},
    {EVENT_UPDATE_ERROR, true},
    {EVENT_UPDATE_APPLY, false},
    {EVENT_GROUP_DOWNLOAD_PROGRESS, true},
    {EVENT_GROUP_DOWNLOAD_COMPLETE, true},
    {EVENT_GROUP_DOWNLOAD_ERROR, true},
    {EVENT_TARGET_LOCK_UPDATE, false},
    {EVENT_TARGET_LOCK_LOST, false},
    {EVENT_MARKET_PRICE_SCAN, false},
    {EVENT_MARKET_PRICE_ERROR, false},
    {EVENT_MARKET_PRICE_DEBUG, false},
    {EVENT_MARKET_PRICE_LOST, false},
    {EVENT_PLAYER_STATUS_UPDATE, false},
    {EVENT_PLAYER_STATUS_LOST, false},
    {EVENT_RADAR_COORDINATES, false},
    {EVENT_RADAR_LOST, false},
    {EVENT_RADAR_DEBUG, false},
    {EVENT_SCREENSHOT_SAVED, true},
    {EVENT_CLIP_SAVED, true},
    {EVENT_CAPTURE_ERROR, true},
    {EVENT_OWN_GLOBAL, true},
    {EVENT_RECORDING_STARTED, true},
    {EVENT_RECORDING_STOPPED, true},
    {EVENT_CLIP_ENCODING_STARTED, true},
    {EVENT_CLIP_ENCODING_PROGRESS, true},
    {EVENT_CLIP_BUFFER_PROGRESS, true},
    {EVENT_OBS_CONNECTED, true},
    {EVENT_OBS_DISCONNECTED, true},
    {EVENT_OBS_ERROR, true},
    {EVENT_DEBUG_REGIONS, false},
    {EVENT_DEBUG_ROW, false},
    {EVENT_SKILLS_TEMPLATE_DEBUG, false},
    {EVENT_OCR_OVERLAYS_HIDE, false},
    {EVENT_OCR_OVERLAYS_SHOW, false},
    {EVENT_OCR_PAGE_CHANGED, true},
    {EVENT_ROI_CONFIG_CHANGED, false},
}};

}  // namespace quillane
