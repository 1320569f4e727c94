// The register of screenshots and clips: file, kind, time, the global a capture shows, notes, the
// upload state and the file's hash for finding an earlier upload of the same file.
#include "capture/capture_register.h"

#include "core/store/sqlite_connection.h"

namespace quillane {
namespace {

// read_record reads these columns by position, so the order here and the indexes there must change
// together. The LEFT JOIN keeps captures that have no global; their g columns come back null.
constexpr std::string_view RECORD_QUERY =
    "SELECT s.id, s.file_path, s.file_type, s.created_at, s.global_id, s.notes, s.upload_status, "
    "s.server_global_id, s.uploaded_at, s.video_url, s.file_hash, g.global_type, g.is_hof, g.is_ath, g.player_name, "
    "g.target_name, g.value, g.timestamp FROM screenshots s LEFT JOIN globals g ON g.id = s.global_id "
    "WHERE s.file_path = ?";

// Expects a statement that has just stepped onto a row of RECORD_QUERY. Columns 11 to 17 come from
// globals and are null for a capture without one, which is why the two flags fall back to false
// and the others use the optional readers.
ScreenshotRecord read_record(const sqlite::Statement& stmt) {
    ScreenshotRecord r;
    r.id = stmt.int_at(0);
    r.file_path = stmt.text_at(1);
    r.file_type = stmt.text_at(2);
    r.created_at = stmt.text_at(3);
    r.global_id = stmt.opt_int_at(4);
    r.notes = stmt.opt_text_at(5);
    r.upload_status = stmt.text_at(6);
    r.server_global_id = stmt.opt_int_at(7);
    r.uploaded_at = stmt.opt_text_at(8);
    r.video_url = stmt.opt_text_at(9);
    r.file_hash = stmt.opt_text_at(10);
    r.global_type = stmt.opt_text_at(11);
    r.is_hof = stmt.opt_int_at(12).value_or(0) != 0;
    r.is_ath = stmt.opt_int_at(13).value_or(0) != 0;
    r.player_name = stmt.opt_text_at(14);
    r.target_name = stmt.opt_text_at(15);
    r.value = stmt.opt_real_at(16);
    r.global_timestamp = stmt.opt_text_at(17);
    return r;
}

}  // namespace

// Registers a capture and returns its row id, or nothing when file_path is already registered. The
// existing row then stays as it was: the new time, global and hash are not merged into it.
std::optional<std::int64_t> CaptureRegister::insert_screenshot(const std::string& file_path,
                                                               const std::string& file_type,
                                                               const std::string& created_at,
                                                               std::optional<std::int64_t> global_id,
                                                               const std::optional<std::string>& file_hash) {
    auto guard = lock();
    std::int64_t inserted = conn_->update(
        "INSERT INTO screenshots (file_path, file_type, created_at, global_id, file_hash) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (file_path) DO NOTHING",
        file_path, file_type, created_at, global_id, file_hash);
    // Must be tested before asking for the row id: after a skipped insert SQLite still reports the
    // id of an earlier one, which would point the caller at another capture.
    if (inserted == 0) return std::nullopt;
    return conn_->last_insert_rowid();
}

// An id that matches no row changes nothing and is not reported; the same holds for the other
// updates here.
void CaptureRegister::update_screenshot_notes(std::int64_t capture_id, const std::string& notes) {
    auto guard = lock();
    conn_->run("UPDATE screenshots SET notes = ? WHERE id = ?", notes, capture_id);
}

// For callers that know the file but not its row id. The path must match the registered text
// exactly, since it is compared as a string.
void CaptureRegister::update_screenshot_notes_by_path(const std::string& file_path, const std::string& notes) {
    auto guard = lock();
    conn_->run("UPDATE screenshots SET notes = ? WHERE file_path = ?", notes, file_path);
}

void CaptureRegister::update_screenshot_upload(std::int64_t capture_id, const std::string& status,
                                               std::optional<std::int64_t> server_global_id) {
    auto guard = lock();
    // A server id marks a finished exchange with the server, so it is stored together with the
    // current UTC time. Without one only the status changes, and a server id and time from an
    // earlier upload stay in the row.
    if (server_global_id)
        conn_->run("UPDATE screenshots SET upload_status = ?, server_global_id = ?, uploaded_at = ? WHERE id = ?",
                   status, *server_global_id, format_utc_stamp(now()), capture_id);
    else conn_->run("UPDATE screenshots SET upload_status = ? WHERE id = ?", status, capture_id);
}

// Leaves upload_status and uploaded_at alone; those change only through update_screenshot_upload.
void CaptureRegister::update_screenshot_video_url(std::int64_t capture_id, const std::string& video_url) {
    auto guard = lock();
    conn_->run("UPDATE screenshots SET video_url = ? WHERE id = ?", video_url, capture_id);
}

// Fills in the hash of a row that was inserted without one. Until then
// get_uploaded_screenshot_by_hash cannot find that capture.
void CaptureRegister::update_screenshot_hash(std::int64_t capture_id, const std::string& file_hash) {
    auto guard = lock();
    conn_->run("UPDATE screenshots SET file_hash = ? WHERE id = ?", file_hash, capture_id);
}

std::optional<UploadedCapture> CaptureRegister::get_uploaded_screenshot_by_hash(
    const std::optional<std::string>& file_hash) {
    // A file without a hash cannot be compared with others, so it counts as not uploaded before
    // and no query runs.
    if (!file_hash || file_hash->empty()) return std::nullopt;
    auto guard = lock();
    // Only rows with the status 'uploaded' count, so a capture with the same hash in another state
    // is not reported. When several match, which one comes back is not fixed, as the query has no
    // order.
    auto stmt = conn_->prepare(
        "SELECT id, file_path, uploaded_at FROM screenshots WHERE file_hash = ? AND upload_status = 'uploaded' LIMIT 1");
    stmt.bind_all(*file_hash);
    if (!stmt.step()) return std::nullopt;
    return UploadedCapture{stmt.int_at(0), stmt.text_at(1), stmt.opt_text_at(2)};
}

std::optional<ScreenshotRecord> CaptureRegister::get_screenshot_by_path(const std::string& file_path) {
    auto guard = lock();
    auto stmt = conn_->prepare(RECORD_QUERY);
    stmt.bind_all(file_path);
    // One step is enough: the insert's ON CONFLICT clause needs file_path to be unique, so there
    // is at most one row.
    if (!stmt.step()) return std::nullopt;
    return read_record(stmt);
}

// Looks up many captures with few queries and returns them keyed by path. A path that is not
// registered has no entry in the result, so callers must allow for missing keys; a path listed
// twice gives one entry.
std::map<std::string, ScreenshotInfo> CaptureRegister::get_screenshot_info_batch(
    const std::vector<std::string>& paths) {
    std::map<std::string, ScreenshotInfo> out;
    if (paths.empty()) return out;
    auto guard = lock();
    // Galleries of thousands of files exceed the engine's limit on bound parameters in one list.
    for (std::size_t start = 0; start < paths.size(); start += sqlite::IN_LIST_CHUNK) {
        // The last chunk takes what is left: if the chunk size were 500, 1200 paths would be read
        // as 500, 500 and 200.
        std::size_t n = std::min(sqlite::IN_LIST_CHUNK, paths.size() - start);
        // The SQL text depends on n, with one placeholder for each path of the chunk. The columns
        // are in a different order from RECORD_QUERY, so read_record cannot be used on these rows.
        auto stmt = conn_->prepare_fresh(
            "SELECT s.file_path, s.id, s.notes, g.global_type, g.is_hof, g.is_ath, s.upload_status, s.server_global_id, "
            "s.global_id, s.video_url, s.file_hash, g.target_name, g.value FROM screenshots s "
            "LEFT JOIN globals g ON g.id = s.global_id WHERE s.file_path IN (" +
            sqlite::placeholders(n) + ")");
        // SQLite numbers bound parameters from 1 but result columns from 0, hence i + 1 here and
        // text_at(0) below.
        for (std::size_t i = 0; i < n; ++i) stmt.bind(static_cast<int>(i + 1), paths[start + i]);
        while (stmt.step()) {
            ScreenshotInfo info;
            info.id = stmt.int_at(1);
            // Only whether there are notes is passed on, not their text; null and empty notes both
            // count as none.
            info.has_notes = !stmt.opt_text_at(2).value_or("").empty();
            info.global_type = stmt.opt_text_at(3);
            info.is_hof = stmt.opt_int_at(4).value_or(0) != 0;
            info.is_ath = stmt.opt_int_at(5).value_or(0) != 0;
            std::string status = stmt.opt_text_at(6).value_or("");
            // A null or empty status becomes "none", so readers of the info have a single value to
            // test for a capture with no upload state.
            info.upload_status = status.empty() ? "none" : status;
            info.server_global_id = stmt.opt_int_at(7);
            info.global_id = stmt.opt_int_at(8);
            info.video_url = stmt.opt_text_at(9);
            info.file_hash = stmt.opt_text_at(10);
            info.target_name = stmt.opt_text_at(11);
            info.value = stmt.opt_real_at(12);
            out[stmt.text_at(0)] = std::move(info);
        }
    }
    return out;
}

// Finds the global nearest in time to a capture, before or after it, for the same player and
// target. julianday counts in days, so the difference times 86400 is in seconds. With a window of
// 5 and globals 2, 4 and 9 seconds away, the one at 2 is returned; with only the one at 9, nothing
// is.
std::optional<std::int64_t> CaptureRegister::find_recent_own_global(const std::string& timestamp,
                                                                    const std::string& player_name,
                                                                    const std::string& target_name,
                                                                    int window_seconds) {
    auto guard = lock();
    // Both times are the game's local time, so they compare without any offset. A capture time the
    // engine cannot read gives a null distance, which no global matches.
    return conn_->int_value(
        "SELECT id FROM (SELECT id, ABS(julianday(timestamp) - julianday(?)) * 86400.0 AS distance FROM globals "
        "WHERE player_name = ? AND target_name = ?) WHERE distance < ? ORDER BY distance LIMIT 1",
        timestamp, player_name, target_name, window_seconds);
}

// Removes the capture's record and, where nothing else needs it, its global; the file itself is
// not touched here.
void CaptureRegister::delete_screenshot_by_path(const std::string& file_path) {
    auto guard = lock();
    transaction([&] {
        // Read before the delete, because the capture's row is what links to the global.
        auto global_id = conn_->int_value("SELECT global_id FROM screenshots WHERE file_path = ?", file_path);
        conn_->run("DELETE FROM screenshots WHERE file_path = ?", file_path);
        // An uploaded global stayed only for this capture's details; with no capture left it goes.
        if (global_id)
            conn_->run(
                "DELETE FROM globals WHERE id = ? AND is_uploaded = 1 AND NOT EXISTS "
                "(SELECT 1 FROM screenshots WHERE global_id = ?)",
                *global_id, *global_id);
    });
}

}  // namespace quillane
