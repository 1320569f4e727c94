#pragma once
// The capture register in the one store: screenshots and clips with their file, kind, time, the
// global a capture shows, notes, the upload state and the file's hash for finding an earlier upload
// of the same file.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/store/store_tables.h"

namespace quillane {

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
    // The global's time as the chat log gives it: the game's local wall-clock time, no offset.
    std::optional<std::string> global_timestamp;
};
QUILLANE_JSON_FIELDS(ScreenshotRecord, id, file_path, file_type, created_at, global_id, notes, upload_status,
                     server_global_id, uploaded_at, video_url, file_hash, global_type, is_hof, is_ath, player_name,
                     target_name, value, global_timestamp)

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

class CaptureRegister : public StoreTables {
public:
    explicit CaptureRegister(Database& db) : StoreTables(db) {}

    // The new row's id, or absent when the path is registered already.
    std::optional<std::int64_t> insert_screenshot(const std::string& file_path, const std::string& file_type,
                                                  const std::string& created_at,
                                                  std::optional<std::int64_t> global_id = std::nullopt,
                                                  const std::optional<std::string>& file_hash = std::nullopt);
    void update_screenshot_notes(std::int64_t capture_id, const std::string& notes);
    void update_screenshot_notes_by_path(const std::string& file_path, const std::string& notes);
    // With a server id also stamps uploaded_at.
    void update_screenshot_upload(std::int64_t capture_id, const std::string& status,
                                  std::optional<std::int64_t> server_global_id = std::nullopt);
    void update_screenshot_video_url(std::int64_t capture_id, const std::string& video_url);
    void update_screenshot_hash(std::int64_t capture_id, const std::string& file_hash);
    std::optional<UploadedCapture> get_uploaded_screenshot_by_hash(const std::optional<std::string>& file_hash);
    std::optional<ScreenshotRecord> get_screenshot_by_path(const std::string& file_path);
    std::map<std::string, ScreenshotInfo> get_screenshot_info_batch(const std::vector<std::string>& paths);
    // The global of that player and target nearest to timestamp and less than window_seconds away.
    std::optional<std::int64_t> find_recent_own_global(const std::string& timestamp, const std::string& player_name,
                                                       const std::string& target_name, int window_seconds = 30);
    // Removes the row, and with it a global that was kept only because this capture showed it.
    void delete_screenshot_by_path(const std::string& file_path);
};

}  // namespace quillane
