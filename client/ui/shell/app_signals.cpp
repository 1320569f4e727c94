/*
 * Passes event bus payloads on as Qt signals, with special handling for hunt session summaries.
 * Most events are emitted directly on the thread that published them. Summaries published off the
 * object's own thread wait in a queue guarded by a mutex, where a newer one may take the place of
 * the last, so a busy GUI thread is not flooded with outdated ones. Events that summaries must not
 * be merged across close the last queued entry to replacement before they are emitted.
 * wire_signals makes the subscriptions and has to run before any of this takes effect.
 */
#include "ui/shell/app_signals.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QMetaObject>
#include <QThread>

#include "core/event_bus.h"
#include "gui_base/event_catalogue.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_session.h"

namespace quillane {

namespace {

using BridgedSignal = void (AppSignals::*)(const Payload&);

// Event name to signal. The signal's name is the event's name, except that "combat" and "global"
// feed combat_event and global_event.
constexpr std::array<std::pair<std::string_view, BridgedSignal>, 64> BRIDGE{{
    {EVENT_AUTH_STATE_CHANGED.name, &AppSignals::auth_state_changed},
    {EVENT_API_SCOPE_ERROR.name, &AppSignals::api_scope_error},
    {EVENT_SKILL_GAIN.name, &AppSignals::skill_gain},
    {EVENT_COMBAT.name, &AppSignals::combat_event},
    {EVENT_LOOT_GROUP.name, &AppSignals::loot_group},
    {EVENT_ENHANCER_BREAK.name, &AppSignals::enhancer_break},
    {EVENT_TIER_INCREASE.name, &AppSignals::tier_increase},
    {EVENT_GLOBAL.name, &AppSignals::global_event},
    {EVENT_TRADE_CHAT.name, &AppSignals::trade_chat},
    {EVENT_OCR_PROGRESS.name, &AppSignals::ocr_progress},
    {EVENT_OCR_COMPLETE.name, &AppSignals::ocr_complete},
    {EVENT_SKILL_SCANNED.name, &AppSignals::skill_scanned},
    {EVENT_OCR_PAGE_CHANGED.name, &AppSignals::ocr_page_changed},
    {EVENT_SKILLS_UPLOADED.name, &AppSignals::skills_uploaded},
    {EVENT_SKILLS_UPLOAD_FAILED.name, &AppSignals::skills_upload_failed},
    {EVENT_SKILL_DATA_OPTIN_PROMPT.name, &AppSignals::skill_data_optin_prompt},
    {EVENT_SKILL_DATA_UPLOAD_STATUS.name, &AppSignals::skill_data_upload_status},
    {EVENT_HUNT_SESSION_STARTED.name, &AppSignals::hunt_session_started},
    {EVENT_HUNT_SESSION_STOPPED.name, &AppSignals::hunt_session_stopped},
    {EVENT_HUNT_ENCOUNTER_STARTED.name, &AppSignals::hunt_encounter_started},
    {EVENT_HUNT_ENCOUNTER_ENDED.name, &AppSignals::hunt_encounter_ended},
    {EVENT_HUNT_SESSION_UPDATED.name, &AppSignals::hunt_session_updated},
    {EVENT_HUNT_STARTED.name, &AppSignals::hunt_started},
    {EVENT_HUNT_ENDED.name, &AppSignals::hunt_ended},
    {EVENT_HUNT_SPLIT.name, &AppSignals::hunt_split},
    {EVENT_OPEN_ENCOUNTER_UPDATED.name, &AppSignals::open_encounter_updated},
    {EVENT_GEAR_OVERRIDE_CHANGED.name, &AppSignals::gear_override_changed},
    {EVENT_SESSION_MARKUP_CHANGED.name, &AppSignals::session_markup_changed},
    {EVENT_ENHANCER_TIMELINE_EDITED.name, &AppSignals::enhancer_timeline_edited},
    {EVENT_SESSION_AUTO_TIMEOUT.name, &AppSignals::session_auto_timeout},
    {EVENT_MOB_TARGET_CHANGED.name, &AppSignals::mob_target_changed},
    {EVENT_ACTIVE_TOOL_CHANGED.name, &AppSignals::active_tool_changed},
    {EVENT_TRACKING_LOG.name, &AppSignals::tracking_log},
    {EVENT_CONFIG_CHANGED.name, &AppSignals::config_changed},
    {EVENT_HOTKEY_TRIGGERED.name, &AppSignals::hotkey_triggered},
    {EVENT_CATCHUP_COMPLETE.name, &AppSignals::catchup_complete},
    {EVENT_CATCHUP_PROGRESS.name, &AppSignals::catchup_progress},
    {EVENT_REPARSE_COMPLETE.name, &AppSignals::reparse_complete},
    {EVENT_HISTORICAL_IMPORT_PROGRESS.name, &AppSignals::historical_import_progress},
    {EVENT_HISTORICAL_IMPORT_COMPLETE.name, &AppSignals::historical_import_complete},
    {EVENT_UPDATE_AVAILABLE.name, &AppSignals::update_available},
    {EVENT_UPDATE_PROGRESS.name, &AppSignals::update_progress},
    {EVENT_UPDATE_READY.name, &AppSignals::update_ready},
    {EVENT_UPDATE_ERROR.name, &AppSignals::update_error},
    {EVENT_NOTIFICATION.name, &AppSignals::notification},
    {EVENT_TRADE_REQUEST.name, &AppSignals::trade_request},
    {EVENT_INGESTED_GLOBAL.name, &AppSignals::ingested_global},
    {EVENT_INGESTED_TRADE.name, &AppSignals::ingested_trade},
    {EVENT_INGESTION_STATUS.name, &AppSignals::ingestion_status},
    {EVENT_SCREENSHOT_SAVED.name, &AppSignals::screenshot_saved},
    {EVENT_CLIP_SAVED.name, &AppSignals::clip_saved},
    {EVENT_CAPTURE_ERROR.name, &AppSignals::capture_error},
    {EVENT_OWN_GLOBAL.name, &AppSignals::own_global},
    {EVENT_RECORDING_STARTED.name, &AppSignals::recording_started},
    {EVENT_RECORDING_STOPPED.name, &AppSignals::recording_stopped},
    {EVENT_CLIP_ENCODING_STARTED.name, &AppSignals::clip_encoding_started},
    {EVENT_CLIP_ENCODING_PROGRESS.name, &AppSignals::clip_encoding_progress},
    {EVENT_CLIP_BUFFER_PROGRESS.name, &AppSignals::clip_buffer_progress},
    {EVENT_OBS_CONNECTED.name, &AppSignals::obs_connected},
    {EVENT_OBS_DISCONNECTED.name, &AppSignals::obs_disconnected},
    {EVENT_OBS_ERROR.name, &AppSignals::obs_error},
    {EVENT_GROUP_DOWNLOAD_PROGRESS.name, &AppSignals::group_download_progress},
    {EVENT_GROUP_DOWNLOAD_COMPLETE.name, &AppSignals::group_download_complete},
    {EVENT_GROUP_DOWNLOAD_ERROR.name, &AppSignals::group_download_error},
}};

// The events that a later summary must not be merged across: the views that follow the hunt
// take each of them together with the summaries around it (a restored session's encounters end
// with the summary that closes the restore).
constexpr std::array<std::string_view, 8> SUMMARY_ORDER{
    EVENT_HUNT_SESSION_STARTED.name, EVENT_HUNT_SESSION_STOPPED.name, EVENT_HUNT_ENCOUNTER_STARTED.name,
    EVENT_HUNT_ENCOUNTER_ENDED.name, EVENT_HUNT_STARTED.name,         EVENT_HUNT_ENDED.name,
    EVENT_HUNT_SPLIT.name,           EVENT_SESSION_AUTO_TIMEOUT.name,
};

// Such a summary must reach the slots itself: replacing it with a later one would lose its
// repriced costs. A payload of another type yields a null pointer and counts as having none.
bool carries_repriced_costs(const Payload& payload) {
    const auto* summary = payload.get<HuntSessionSummary>();
    return summary && !summary->repriced_costs.empty();
}

}  // namespace

AppSignals::AppSignals(QObject* parent) : QObject(parent) {
    // Queued connections copy their arguments through the meta-type system.
    qRegisterMetaType<Payload>("quillane::Payload");
}

// Off the object's thread, three plain summaries A, B and C published in a row leave only C
// waiting, with one queued call to emit it. If B carries repriced costs, it still replaces A but
// cannot be replaced itself, so C is added behind it and both are emitted.
void AppSignals::bridge_session_update(const Payload& payload) {
    // On the object's own thread the summary is emitted directly, which would overtake the queued
    // ones, so the queue is emptied first. The calls already posted for those then find nothing
    // and return.
    if (QThread::currentThread() == thread()) {
        // The ones published before it first.
        for (;;) {
            {
                std::lock_guard lock(summaries_mutex_);
                if (waiting_summaries_.empty()) {
                    newest_replaceable_ = false;
                    break;
                }
            }
            // Called after the inner block has released the mutex, because emit_waiting_summary
            // locks it again.
            emit_waiting_summary();
        }
        emit hunt_session_updated(payload);
        return;
    }
    Payload replaced;  // let go outside the lock, on this thread
    {
        std::lock_guard lock(summaries_mutex_);
        if (newest_replaceable_ && !waiting_summaries_.empty()) {
            // The new summary takes over the old one's place and the call already posted for it,
            // so none is posted here. The flag is then worked out afresh, as the new one may carry
            // costs that the old one did not.
            replaced = std::exchange(waiting_summaries_.back(), payload);
            newest_replaceable_ = !carries_repriced_costs(payload);
            return;
        }
        // Reached when the queue is empty or its last entry has to be kept.
        waiting_summaries_.push_back(payload);
        newest_replaceable_ = !carries_repriced_costs(payload);
    }
    // One call per waiting summary: each emits the oldest.
    QMetaObject::invokeMethod(this, &AppSignals::emit_waiting_summary, Qt::QueuedConnection);
}

// Removes nothing from the queue; it only makes the next summary join at the back. With summary A
// waiting, an encounter's end and then summary B, A keeps its own place and B gets another, where
// otherwise B would be delivered in A's position, ahead of the encounter's end.
void AppSignals::keep_summary_order() {
    std::lock_guard lock(summaries_mutex_);
    newest_replaceable_ = false;
}

void AppSignals::emit_waiting_summary() {
    Payload oldest;
    {
        std::lock_guard lock(summaries_mutex_);
        if (waiting_summaries_.empty()) return;  // emitted already, before one published on this thread
        // Taken from the front while replacement happens at the back, so summaries leave in the
        // order they were queued.
        oldest = std::move(waiting_summaries_.front());
        waiting_summaries_.pop_front();
        // Nothing is left to replace, so the flag returns to its starting state; the next summary
        // to be queued sets it again.
        if (waiting_summaries_.empty()) newest_replaceable_ = false;
    }
    // Emitted after the lock is released, so slots do not hold up publishing threads and may
    // themselves publish a summary, which locks the same mutex.
    emit hunt_session_updated(oldest);
}

// Both lambdas hold app_signals by reference, so it must outlive the subscriptions. Calling this
// twice on one bus would add a second set of them.
void wire_signals(EventBus& bus, AppSignals& app_signals) {
    // The table's size is written out as 64: a new row needs a larger number, and a number too
    // large would leave entries with an empty name and a null signal to be subscribed here.
    for (const auto& [event, signal] : BRIDGE) {
        // The bridge lives until the process exits, so the pointer stays valid for every publish.
        if (signal == &AppSignals::hunt_session_updated) {
            bus.subscribe(event,
                          [&app_signals](const Payload& payload) { app_signals.bridge_session_update(payload); });
            continue;
        }
        // Looked up once while wiring; the handler keeps just the answer and does not search the
        // list on each publish.
        const bool ordered = std::find(SUMMARY_ORDER.begin(), SUMMARY_ORDER.end(), event) != SUMMARY_ORDER.end();
        bus.subscribe(event, [&app_signals, signal = signal, ordered](const Payload& payload) {
            // Comes before the emit: a summary published by another thread in between would
            // otherwise still merge into one queued ahead of this event.
            if (ordered) app_signals.keep_summary_order();
            (app_signals.*signal)(payload);
        });
    }
}

}  // namespace quillane
