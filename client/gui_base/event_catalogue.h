/*
 * Gathers the name constants of the event headers into one table fixed at compile time, so that
 * code can walk over the bus's events without knowing their types. Each row pairs a name, read
 * from the event's own constant, with a flag for the GUI thread. Nothing here subscribes,
 * publishes or converts: the table is read-only data with no set-up call and no state to lock, so
 * it can be read from any thread. The cost is that whoever includes it also compiles the event
 * headers of all the areas listed.
 */
#pragma once
// Every event of the bus, built from the areas' event headers, in one fixed order, with whether
// AppSignals re-emits it on the GUI thread. For generic readers (the bridge, an event explorer):
// they see names and Payloads, never the records.
#include <array>
#include <string_view>

#include "api/api_events.h"
#include "auth/auth_events.h"
#include "capture/capture_events.h"
#include "chat_parser/chat_events.h"
#include "core/events.h"
#include "hotkeys/hotkey_events.h"
#include "hunt/hunt_events.h"
#include "ingestion/ingestion_events.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/radar/radar_events.h"
#include "ocr/scanner/scanner_events.h"
#include "skills/skill_events.h"
#include "updater/update_events.h"

namespace quillane {

// One row of the table. It carries no payload type, so a reader can list or look up an event by it
// but cannot decode a record from it.
struct EventInfo {
    // A view, not a copy: the characters belong to the event constant. Since the table is
    // constexpr, they must have static storage, so the view stays valid for the whole run and may
    // be kept.
    std::string_view name;
    // Set by hand in each row, and not derived from the event's type: EVENT_HUNT_STARTED has true
    // while EVENT_HUNT_UPDATED has false. Nothing in this header checks it against the signals
    // that exist, so the two have to be changed together.
    bool bridged;  // re-emitted on the GUI thread as a Qt signal
};

// The size is written out and must follow the rows. With one row more than 101 the initializer no
// longer compiles, but with one fewer it still does: the last element, ALL_EVENTS[100], is then
// filled with an empty name and false, and a loop over the table meets a nameless event. So adding
// or removing an event means changing the number too. Taking the name from the constant means a
// renamed event needs no edit to its text here, and a removed constant stops the build. Being
// inline, the table is one object shared by all the sources that include it.
inline constexpr std::array<EventInfo, 101> ALL_EVENTS{{
    {EVENT_SKILL_GAIN.name, true},
    {EVENT_COMBAT.name, true},
    {EVENT_LOOT_GROUP.name, true},
    {EVENT_ENHANCER_BREAK.name, true},
    {EVENT_TIER_INCREASE.name, true},
    {EVENT_EFFECT_RECEIVED.name, false},
    {EVENT_ENHANCER_REDETECT_PROMPT.name, false},
    {EVENT_ENHANCER_REDETECT_DECISION.name, false},
    {EVENT_GLOBAL.name, true},
    {EVENT_TRADE_CHAT.name, true},
    {EVENT_PARSER_ERROR.name, false},
    {EVENT_OCR_PROGRESS.name, true},
    {EVENT_OCR_COMPLETE.name, true},
    {EVENT_OCR_CANCEL.name, false},
    {EVENT_OCR_MANUAL_TRIGGER.name, false},
    {EVENT_SKILL_SCANNED.name, true},
    {EVENT_AUTH_STATE_CHANGED.name, true},
    {EVENT_API_SCOPE_ERROR.name, true},
    {EVENT_HUNT_SESSION_STARTED.name, true},
    {EVENT_HUNT_SESSION_STOPPED.name, true},
    {EVENT_HUNT_ENCOUNTER_STARTED.name, true},
    {EVENT_HUNT_ENCOUNTER_ENDED.name, true},
    {EVENT_HUNT_SESSION_UPDATED.name, true},
    {EVENT_MOB_TARGET_CHANGED.name, true},
    {EVENT_ACTIVE_TOOL_CHANGED.name, true},
    {EVENT_HUNT_STARTED.name, true},
    {EVENT_HUNT_ENDED.name, true},
    {EVENT_HUNT_UPDATED.name, false},
    {EVENT_HUNT_SPLIT.name, true},
    {EVENT_HUNT_MERGED.name, false},
    {EVENT_HUNT_END_REQUESTED.name, false},
    {EVENT_SESSION_AUTO_TIMEOUT.name, true},
    {EVENT_LOOT_BLACKLIST_CHANGED.name, false},
    {EVENT_ACTIVE_LOADOUT_CHANGED.name, false},
    {EVENT_SESSION_LOADOUT_UPDATED.name, false},
    {EVENT_PLAYER_DEATH.name, false},
    {EVENT_PLAYER_REVIVED.name, false},
    {EVENT_OPEN_ENCOUNTER_UPDATED.name, true},
    {EVENT_TRACKING_LOG.name, true},
    {EVENT_TOOL_COST_FILTER_CHANGED.name, false},
    {EVENT_GEAR_OVERRIDE_CHANGED.name, true},
    {EVENT_SESSION_MARKUP_CHANGED.name, true},
    {EVENT_ENHANCER_TIMELINE_EDITED.name, true},
    {EVENT_SKILLS_UPLOADED.name, true},
    {EVENT_SKILLS_UPLOAD_FAILED.name, true},
    {EVENT_SKILL_DATA_OPTIN_PROMPT.name, true},
    {EVENT_SKILL_DATA_OPTIN_RESULT.name, false},
    {EVENT_SKILL_DATA_UPLOAD_STATUS.name, true},
    {EVENT_CONFIG_CHANGED.name, true},
    {EVENT_HOTKEY_TRIGGERED.name, true},
    {EVENT_CATCHUP_COMPLETE.name, true},
    {EVENT_CATCHUP_PROGRESS.name, true},
    {EVENT_REPARSE_REQUESTED.name, false},
    {EVENT_REPARSE_COMPLETE.name, true},
    {EVENT_HISTORICAL_IMPORT_PROGRESS.name, true},
    {EVENT_HISTORICAL_IMPORT_COMPLETE.name, true},
    {EVENT_NOTIFICATION.name, true},
    {EVENT_TRADE_REQUEST.name, true},
    {EVENT_TRACKER_DAILY_READY.name, false},
    {EVENT_TRACKER_EVENT_REMINDER.name, false},
    {EVENT_INGESTED_GLOBAL.name, true},
    {EVENT_INGESTED_TRADE.name, true},
    {EVENT_INGESTION_STATUS.name, true},
    {EVENT_UPDATE_AVAILABLE.name, true},
    {EVENT_UPDATE_PROGRESS.name, true},
    {EVENT_UPDATE_READY.name, true},
    {EVENT_UPDATE_ERROR.name, true},
    {EVENT_UPDATE_APPLY.name, false},
    {EVENT_GROUP_DOWNLOAD_PROGRESS.name, true},
    {EVENT_GROUP_DOWNLOAD_COMPLETE.name, true},
    {EVENT_GROUP_DOWNLOAD_ERROR.name, true},
    {EVENT_TARGET_LOCK_UPDATE.name, false},
    {EVENT_TARGET_LOCK_LOST.name, false},
    {EVENT_MARKET_PRICE_SCAN.name, false},
    {EVENT_MARKET_PRICE_ERROR.name, false},
    {EVENT_MARKET_PRICE_DEBUG.name, false},
    {EVENT_MARKET_PRICE_LOST.name, false},
    {EVENT_PLAYER_STATUS_UPDATE.name, false},
    {EVENT_PLAYER_STATUS_LOST.name, false},
    {EVENT_RADAR_COORDINATES.name, false},
    {EVENT_RADAR_LOST.name, false},
    {EVENT_RADAR_DEBUG.name, false},
    {EVENT_SCREENSHOT_SAVED.name, true},
    {EVENT_CLIP_SAVED.name, true},
    {EVENT_CAPTURE_ERROR.name, true},
    {EVENT_OWN_GLOBAL.name, true},
    {EVENT_RECORDING_STARTED.name, true},
    {EVENT_RECORDING_STOPPED.name, true},
    {EVENT_CLIP_ENCODING_STARTED.name, true},
    {EVENT_CLIP_ENCODING_PROGRESS.name, true},
    {EVENT_CLIP_BUFFER_PROGRESS.name, true},
    {EVENT_OBS_CONNECTED.name, true},
    {EVENT_OBS_DISCONNECTED.name, true},
    {EVENT_OBS_ERROR.name, true},
    {EVENT_DEBUG_REGIONS.name, false},
    {EVENT_DEBUG_ROW.name, false},
    {EVENT_SKILLS_TEMPLATE_DEBUG.name, false},
    {EVENT_OCR_OVERLAYS_HIDE.name, false},
    {EVENT_OCR_OVERLAYS_SHOW.name, false},
    {EVENT_OCR_PAGE_CHANGED.name, true},
    {EVENT_ROI_CONFIG_CHANGED.name, false},
}};

}  // namespace quillane
