#include "app/workers/capture_bookkeeping.h"

#include <memory>

#include "core/event_bus.h"
#include "core/events.h"
#include "core/file_hash.h"
#include "core/logging.h"
#include "core/threads.h"

namespace quillane {
namespace {

const Logger& log() { return get_logger("App"); }

std::string text_of(const Json& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_entry(const Json& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && !it->is_null();
}

}  // namespace

CaptureBookkeeping::CaptureBookkeeping(Database& db, HashRunner run_hash)
    : captures_(db), run_hash_(std::move(run_hash)) {
    if (!run_hash_) run_hash_ = [](std::function<void()> job) { start_daemon_thread("clip-hash", std::move(job)); };
}

void CaptureBookkeeping::subscribe(EventBus& bus, Database& db) {
    auto bookkeeping = std::make_shared<CaptureBookkeeping>(db);
    for (auto event : {EVENT_SCREENSHOT_SAVED, EVENT_CLIP_SAVED})
        bus.subscribe(event, [bookkeeping](const Payload& payload) { bookkeeping->record(payload); });
}

void CaptureBookkeeping::record(const Payload& payload) {
    const Json info = payload.to_json();
    if (!info.is_object()) return;
    if (auto error = info.find("error"); error != info.end() && error->is_boolean() && error->get<bool>()) return;

    const bool is_clip = has_entry(info, "duration");
    const std::string path = text_of(info, "path");
    const std::string timestamp = text_of(info, "timestamp");
    try {
        std::optional<std::int64_t> global_id;
        if (auto global = info.find("global_event"); global != info.end() && global->is_object()) {
            global_id =
                captures_.find_recent_own_global(timestamp.empty() ? text_of(*global, "timestamp") : timestamp,
                                                 text_of(*global, "player_name"), text_of(*global, "target_name"));
        }
        if (is_clip) {
            const auto row = captures_.insert_screenshot(path, "clip", timestamp, global_id);
            run_hash_([captures = captures_, path, row]() mutable {
                const auto hash = compute_file_hash(path);
                if (!hash || !row) return;
                try {
                    captures.update_screenshot_hash(*row, *hash);
                } catch (const std::exception& e) {
                    log().error("Failed to store clip hash for {}: {}", path, e.what());
                }
            });
        } else {
            captures_.insert_screenshot(path, "screenshot", timestamp, global_id, compute_file_hash(path));
        }
    } catch (const std::exception& e) {
        log().error("Failed to record capture {}: {}", path, e.what());
    }
}

}  // namespace quillane
