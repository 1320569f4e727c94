#pragma once
// The bridge from the bus to the GUI thread. Workers publish on the EventBus, which calls its
// subscribers on the publishing thread; widgets may only be touched on the GUI thread. AppSignals
// has one Qt signal per bridged event, emitted with the published Payload (the same shared object,
// never a copy). A receiver connected with a GUI-thread object as context gets an event published
// on a worker queued on the GUI thread, and an event published on the GUI thread at once, before
// publish() returns.
//
// hunt_session_updated is the one state that the engine announces with every combat line: a
// summary published on a worker while an earlier one still waits for the GUI thread takes the
// waiting one's place, so a burst of lines costs the GUI thread one summary, not one per line. A
// summary never takes the place of one published before an event of the hunt's order (a session,
// hunt or encounter starting or ending), nor of one that carries repriced costs, so receivers see
// those events and summaries in the order they were published. A summary published on the GUI
// thread is emitted at once, after any that still wait.
//
// Four signals are emitted by widgets themselves, so that pages reach the main window and the
// overlays without holding references to them: new_news_post, new_event, inventory_open_wiki and
// open_entity_overlay.
#include <deque>
#include <mutex>

#include <QMetaType>
#include <QObject>
#include <QString>

#include "core/payload.h"

Q_DECLARE_METATYPE(quillane::Payload)

namespace quillane {

class EventBus;

class AppSignals : public QObject {
    Q_OBJECT

public:
    // Constructed once, on the GUI thread.
    explicit AppSignals(QObject* parent = nullptr);

    // The bus side of hunt_session_updated (any thread).
    void bridge_session_update(const Payload& payload);
    // The bus side of an event of the hunt's order (any thread): no later summary takes the place
    // of one published before it.
    void keep_summary_order();

signals:
    void auth_state_changed(const quillane::Payload& payload);
    void api_scope_error(const quillane::Payload& payload);
    void skill_gain(const quillane::Payload& payload);
    void combat_event(const quillane::Payload& payload);
    void loot_group(const quillane::Payload& payload);
    void enhancer_break(const quillane::Payload& payload);
    void tier_increase(const quillane::Payload& payload);
    void global_event(const quillane::Payload& payload);
    void trade_chat(const quillane::Payload& payload);
    void ocr_progress(const quillane::Payload& payload);
    void ocr_complete(const quillane::Payload& payload);
    void skill_scanned(const quillane::Payload& payload);
    void ocr_page_changed(const quillane::Payload& payload);
    void skills_uploaded(const quillane::Payload& payload);
    void skills_upload_failed(const quillane::Payload& payload);
    void skill_data_optin_prompt(const quillane::Payload& payload);
    void skill_data_upload_status(const quillane::Payload& payload);
    void hunt_session_started(const quillane::Payload& payload);
    void hunt_session_stopped(const quillane::Payload& payload);
    void hunt_encounter_started(const quillane::Payload& payload);
    void hunt_encounter_ended(const quillane::Payload& payload);
    void hunt_session_updated(const quillane::Payload& payload);
    void hunt_started(const quillane::Payload& payload);
    void hunt_ended(const quillane::Payload& payload);
    void hunt_split(const quillane::Payload& payload);
    void open_encounter_updated(const quillane::Payload& payload);
    void gear_override_changed(const quillane::Payload& payload);
    void session_markup_changed(const quillane::Payload& payload);
    void enhancer_timeline_edited(const quillane::Payload& payload);
    void session_auto_timeout(const quillane::Payload& payload);
    void mob_target_changed(const quillane::Payload& payload);
    void active_tool_changed(const quillane::Payload& payload);
    void tracking_log(const quillane::Payload& payload);
    void config_changed(const quillane::Payload& payload);
    void hotkey_triggered(const quillane::Payload& payload);
    void catchup_complete(const quillane::Payload& payload);
    void catchup_progress(const quillane::Payload& payload);
    void reparse_complete(const quillane::Payload& payload);
    void historical_import_progress(const quillane::Payload& payload);
    void historical_import_complete(const quillane::Payload& payload);
    // Emitted by the dashboard for each news post not in its previous load.
    void new_news_post(const QString& title, const QString& summary);
    // Emitted by the dashboard for each game event new or changed since its previous load.
    void new_event(const QString& title, const QString& detail);
    void update_available(const quillane::Payload& payload);
    void update_progress(const quillane::Payload& payload);
    void update_ready(const quillane::Payload& payload);
    void update_error(const quillane::Payload& payload);
    void notification(const quillane::Payload& payload);
    void trade_request(const quillane::Payload& payload);
    void ingested_global(const quillane::Payload& payload);
    void ingested_trade(const quillane::Payload& payload);
    void ingestion_status(const quillane::Payload& payload);
    // Emitted by the inventory page to open an item in the wiki.
    void inventory_open_wiki(qint64 item_id, const QString& item_type, const QString& item_name);
    void screenshot_saved(const quillane::Payload& payload);
    void clip_saved(const quillane::Payload& payload);
    void capture_error(const quillane::Payload& payload);
    void own_global(const quillane::Payload& payload);
    void recording_started(const quillane::Payload& payload);
    void recording_stopped(const quillane::Payload& payload);
    void clip_encoding_started(const quillane::Payload& payload);
    void clip_encoding_progress(const quillane::Payload& payload);
    void clip_buffer_progress(const quillane::Payload& payload);
    void obs_connected(const quillane::Payload& payload);
    void obs_disconnected(const quillane::Payload& payload);
    void obs_error(const quillane::Payload& payload);
    void group_download_progress(const quillane::Payload& payload);
    void group_download_complete(const quillane::Payload& payload);
    void group_download_error(const quillane::Payload& payload);
    // Emitted by the exchange page with an entity record (a Json object) to open its overlay.
    void open_entity_overlay(const quillane::Payload& entity);

private:
    // GUI thread: emits the oldest waiting summary.
    void emit_waiting_summary();

    std::mutex summaries_mutex_;             // guards the two below
    std::deque<Payload> waiting_summaries_;  // published on workers, not emitted yet; oldest first
    bool newest_replaceable_ = false;        // the newest waiting summary may give way to a newer one
};

// Subscribes one callback per bridged event that only emits the matching signal. Called once,
// right after AppSignals is created and before any window; never undone.
void wire_signals(EventBus& bus, AppSignals& app_signals);

}  // namespace quillane
