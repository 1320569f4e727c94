/*
 * Turns a published capture result into a row in the store, tied to a recent own global when the
 * event carries one. Both event kinds feed one shared instance, whose record() looks up the
 * global, inserts the row and arranges the hash. A screenshot goes in together with its hash,
 * while a clip's hash reaches its row through a later update. Standard exceptions on either path
 * end in the log and do not reach the publisher.
 */
#include "app/workers/capture_bookkeeping.h"

#include <memory>

#include "capture/capture_events.h"
#include "core/event_bus.h"
#include "core/file_hash.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/work_queue.h"
#include "core/work_queues.h"

namespace quillane {
namespace {

const Logger& capture_bookkeeping_log() { return get_logger("App"); }

}  // namespace

CaptureBookkeeping::CaptureBookkeeping(Database& db, HashRunner run_hash)
    : captures_(db), run_hash_(std::move(run_hash)) {
    // Calling an empty std::function throws, so a missing runner is replaced here once and
    // record() can call it unchecked.
    if (!run_hash_)
        run_hash_ = [](std::function<void()> job) {
            work_queue(WorkKind::Long)->post("clip-hash", [job = std::move(job)](std::stop_token) { job(); });
        };
}

void CaptureBookkeeping::subscribe(EventBus& bus, Database& db) {
    auto bookkeeping = std::make_shared<CaptureBookkeeping>(db);
    // Each handler holds the shared pointer, so the instance lives as long as either subscription.
    for (auto event : {EVENT_SCREENSHOT_SAVED, EVENT_CLIP_SAVED})
        bus.subscribe(event, [bookkeeping](const CaptureSavedInfo& info) { bookkeeping->record(info); });
}

void CaptureBookkeeping::record(const CaptureSavedInfo& info) {
    if (info.error) return;

    const bool is_clip = info.duration.has_value();
    const std::string& path = info.path;
    const std::string& timestamp = info.timestamp;
    try {
        std::optional<std::int64_t> global_id;
        // The event's own timestamp wins over the global's; a missing field becomes an empty
        // string. Without a global object the row is stored with no link.
        if (info.global_event && info.global_event->is_object()) {
            const Json& global = *info.global_event;
            // The global's map form (its record belongs to the chat engine).
            global_id = captures_.find_recent_own_global(
                timestamp.empty() ? json_field<std::string>(global, "timestamp").value_or("") : timestamp,
                json_field<std::string>(global, "player_name").value_or(""),
                json_field<std::string>(global, "target_name").value_or(""));
        }
        if (is_clip) {
            const auto row = captures_.insert_screenshot(path, "clip", timestamp, global_id);
            // The job works on its own copies, because it may run after record() has returned.
            run_hash_([captures = captures_, path, row]() mutable {
                const auto hash = compute_file_hash(path);
                if (!hash || !row) return;
                // The outer try may be long left when the job runs, so the update needs its own.
                try {
                    captures.update_screenshot_hash(*row, *hash);
                } catch (const std::exception& e) {
                    capture_bookkeeping_log().error("Failed to store clip hash for {}: {}", path, e.what());
                }
            });
        } else {
            captures_.insert_screenshot(path, "screenshot", timestamp, global_id, compute_file_hash(path));
        }
    } catch (const std::exception& e) {
        capture_bookkeeping_log().error("Failed to record capture {}: {}", path, e.what());
    }
}

}  // namespace quillane
