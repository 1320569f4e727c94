/*
 * Carries events from the bus to Qt signals, so that widgets can connect to a signal instead of
 * subscribing to the bus themselves. A constant table pairs each event name with a member pointer
 * to the signal it raises, and wire_signals walks that table once, leaving one subscription on the
 * bus per row. From then on a publish runs the row's handler, which emits the paired signal with
 * the payload unchanged. The AppSignals object must be built before the wiring and must outlive
 * the publishing, because the handlers hold a reference to it.
 */
#include "ui/app_signals.h"

#include <array>
#include <utility>

#include "core/event_bus.h"
#include "core/events.h"

namespace quillane {

namespace {

using BridgedSignal = void (AppSignals::*)(const Payload&);

// Event name to signal. The signal's name is the event's name, except that "combat" and "global"
// feed combat_event and global_event.
constexpr std::array<std::pair<std::string_view, BridgedSignal>, 63> BRIDGE{{
    {EVENT_AUTH_STATE_CHANGED, &AppSignals::auth_state_changed},
    {EVENT_API_SCOPE_ERROR, &AppSignals::api_scope_error},
    {EVENT_SKILL_GAIN, &AppSignals::skill_gain},
    {EVENT_COMBAT, &AppSignals::combat_event},
    {EVENT_LOOT_GROUP, &AppSignals::loot_group},
    {EVENT_ENHANCER_BREAK, &AppSignals::enhancer_break},
    {EVENT_TIER_INCREASE, &AppSignals::tier_increase},
    {EVENT_GLOBAL, &AppSignals::global_event},
    {EVENT_TRADE_CHAT, &AppSignals::trade_chat},
    {EVENT_OCR_PROGRESS, &AppSignals::ocr_progress},
    {EVENT_OCR_COMPLETE, &AppSignals::ocr_complete},
    {EVENT_SKILL_SCANNED, &AppSignals::skill_scanned},
    {EVENT_OCR_PAGE_CHANGED, &AppSignals::ocr_page_changed},
    {EVENT_SKILLS_UPLOADED, &AppSignals::skills_uploaded},
    {EVENT_SKILLS_UPLOAD_FAILED, &AppSignals::skills_upload_failed},
    {EVENT_SKILL_DATA_OPTIN_PROMPT, &AppSignals::skill_data_optin_prompt},
    {EVENT_SKILL_DATA_UPLOAD_STATUS, &AppSignals::skill_data_upload_status},
    {EVENT_HUNT_SESSION_STARTED, &AppSignals::hunt_session_started},
    {EVENT_HUNT_SESSION_STOPPED, &AppSignals::hunt_session_stopped},
    {EVENT_HUNT_ENCOUNTER_STARTED, &AppSignals::hunt_encounter_started},
    {EVENT_HUNT_ENCOUNTER_ENDED, &AppSignals::hunt_encounter_ended},
    {EVENT_HUNT_SESSION_UPDATED, &AppSignals::hunt_session_updated},
    {EVENT_HUNT_STARTED, &AppSignals::hunt_started},
    {EVENT_HUNT_ENDED, &AppSignals::hunt_ended},
    {EVENT_HUNT_SPLIT, &AppSignals::hunt_split},
    {EVENT_OPEN_ENCOUNTER_UPDATED, &AppSignals::open_encounter_updated},
    {EVENT_GEAR_OVERRIDE_CHANGED, &AppSignals::gear_override_changed},
    {EVENT_SESSION_MARKUP_CHANGED, &AppSignals::session_markup_changed},
    {EVENT_ENHANCER_TIMELINE_EDITED, &AppSignals::enhancer_timeline_edited},
    {EVENT_SESSION_AUTO_TIMEOUT, &AppSignals::session_auto_timeout},
    {EVENT_MOB_TARGET_CHANGED, &AppSignals::mob_target_changed},
    {EVENT_ACTIVE_TOOL_CHANGED, &AppSignals::active_tool_changed},
    {EVENT_TRACKING_LOG, &AppSignals::tracking_log},
    {EVENT_CONFIG_CHANGED, &AppSignals::config_changed},
    {EVENT_HOTKEY_TRIGGERED, &AppSignals::hotkey_triggered},
    {EVENT_CATCHUP_COMPLETE, &AppSignals::catchup_complete},
    {EVENT_CATCHUP_PROGRESS, &AppSignals::catchup_progress},
    {EVENT_HISTORICAL_IMPORT_PROGRESS, &AppSignals::historical_import_progress},
    {EVENT_HISTORICAL_IMPORT_COMPLETE, &AppSignals::historical_import_complete},
    {EVENT_UPDATE_AVAILABLE, &AppSignals::update_available},
    {EVENT_UPDATE_PROGRESS, &AppSignals::update_progress},
    {EVENT_UPDATE_READY, &AppSignals::update_ready},
    {EVENT_UPDATE_ERROR, &AppSignals::update_error},
    {EVENT_NOTIFICATION, &AppSignals::notification},
    {EVENT_TRADE_REQUEST, &AppSignals::trade_request},
    {EVENT_INGESTED_GLOBAL, &AppSignals::ingested_global},
    {EVENT_INGESTED_TRADE, &AppSignals::ingested_trade},
    {EVENT_INGESTION_STATUS, &AppSignals::ingestion_status},
    {EVENT_SCREENSHOT_SAVED, &AppSignals::screenshot_saved},
    {EVENT_CLIP_SAVED, &AppSignals::clip_saved},
    {EVENT_CAPTURE_ERROR, &AppSignals::capture_error},
    {EVENT_OWN_GLOBAL, &AppSignals::own_global},
    {EVENT_RECORDING_STARTED, &AppSignals::recording_started},
    {EVENT_RECORDING_STOPPED, &AppSignals::recording_stopped},
    {EVENT_CLIP_ENCODING_STARTED, &AppSignals::clip_encoding_started},
    {EVENT_CLIP_ENCODING_PROGRESS, &AppSignals::clip_encoding_progress},
    {EVENT_CLIP_BUFFER_PROGRESS, &AppSignals::clip_buffer_progress},
    {EVENT_OBS_CONNECTED, &AppSignals::obs_connected},
    {EVENT_OBS_DISCONNECTED, &AppSignals::obs_disconnected},
    {EVENT_OBS_ERROR, &AppSignals::obs_error},
    {EVENT_GROUP_DOWNLOAD_PROGRESS, &AppSignals::group_download_progress},
    {EVENT_GROUP_DOWNLOAD_COMPLETE, &AppSignals::group_download_complete},
    {EVENT_GROUP_DOWNLOAD_ERROR, &AppSignals::group_download_error},
}};

}  // namespace

// Registering here is early enough for every connection to these signals, since a connection needs
// the object to exist first. Registering the same type again is harmless, so a second AppSignals,
// for example in a test, does no damage.
AppSignals::AppSignals(QObject* parent) : QObject(parent) {
    // Queued connections copy their arguments through the meta-type system.
    qRegisterMetaType<Payload>("quillane::Payload");
}

// Meant to run once per bus and signals object: it keeps no record of the subscriptions it makes
// and drops what subscribe returns, so nothing here can undo them later. The handler emits on
// whichever thread the bus calls it from. With Qt's default connection type, a receiver living on
// another thread then gets a queued copy of the payload, while one on the same thread is called
// directly with the reference.
void wire_signals(EventBus& bus, AppSignals& app_signals) {
    // The table's size is written by hand and has to follow its rows. Too many rows do not
    // compile, but too few leave pairs with an empty name and a null member pointer, which this
    // loop would subscribe as well.
    for (const auto& [event, signal] : BRIDGE) {
        // The bridge lives until the process exits, so the pointer stays valid for every publish.
        bus.subscribe(event, [&app_signals, signal = signal](const Payload& payload) {
            (app_signals.*signal)(payload);
        });
    }
}

}  // namespace quillane
