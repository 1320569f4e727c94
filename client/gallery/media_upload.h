#pragma once
// Attaching a capture to the service's copy of its global: the media budget as the dialog reads
// it, the choice of the server global among the service's globals of that player and target, and
// the upload run itself (budget check, the server global resolved when the row has none, the
// picture uploaded or the video address linked, the row marked only after the service accepted),
// which runs on the dialog's "media-upload" thread. No widgets; no exception leaves run_media_upload.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillane {

class Database;
class QuillaneClient;
struct ScreenshotRecord;

// One part of the budget reply ("images", or "videos" with the older "youtube"), with the
// display's defaults: used 0, limit 100 for images and 30 for videos, remaining limit − used.
struct BudgetPart {
    std::int64_t used = 0;
    std::int64_t limit = 0;
    std::int64_t remaining = 0;
};
BudgetPart image_budget(const Json& budget);
BudgetPart video_budget(const Json& budget);
// What the check before an upload reads: remaining, 0 when missing.
std::int64_t images_remaining(const Json& budget);
std::int64_t videos_remaining(const Json& budget);

// The seconds apart within which a listed global is the capture's own, and the value difference.
inline constexpr std::int64_t GLOBAL_TIME_WINDOW_S = 120;
inline constexpr double GLOBAL_VALUE_TOLERANCE = 0.01;

// The id of the service's global that is the capture's: among the reply's listed globals whose
// value lies within 0.01 PED of the capture's, the one nearest in time within 120 s (the capture's
// local chat-log time against the service's UTC time), the first of equals; without a local time,
// the one value match when there is exactly one. A listed global whose id, value or time cannot be
// read is passed over. None when nothing counts.
std::optional<std::int64_t> choose_server_global(const ScreenshotRecord& record, const Json& reply);

// "team_kill" reads "Team Kill".
std::string global_type_text(std::string_view type);

// Whether a text is an http or https address with a host (the only addresses linked).
bool is_linkable_address(std::string_view text);

struct UploadResult {
    bool success = false;
    std::string error;
    // The error is the service's own answer to a link, shown as it is (others get "Error: ").
    bool service_error = false;
    std::int64_t server_global_id = 0;
    std::optional<std::int64_t> budget_remaining;
};

// The picture upload, or with a video address the link of that address.
struct UploadRequest {
    std::string file_path;
    std::optional<std::string> file_hash;
    std::optional<std::string> video_url;
};

UploadResult run_media_upload(QuillaneClient& client, Database* db, const ScreenshotRecord& record,
                              const UploadRequest& request);

}  // namespace quillane
