#pragma once
// The records media capture announces besides CaptureSavedInfo: the global an automatic capture
// shows, the clip-encoding notices and the capture error.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane {

struct GlobalEvent;

// The global that caused an automatic capture, as it travels in CaptureSavedInfo::global_event.
struct CaptureGlobal {
    std::string global_type;  // the GlobalType text: "kill", "team_kill", ...
    std::string player_name;
    std::string target_name;
    double value = 0;
    bool is_hof = false;
    bool is_ath = false;
};
QUILLANE_JSON_FIELDS(CaptureGlobal, global_type, player_name, target_name, value, is_hof, is_ath)

CaptureGlobal capture_global(const GlobalEvent& event);

// Payload of EVENT_CLIP_ENCODING_STARTED {path, frames, obs for OBS} and of
// EVENT_CLIP_ENCODING_PROGRESS {path, written, total}; absent fields are left out.
struct ClipEncodingInfo {
    std::string path;  // the clip's final path; empty for OBS
    std::optional<std::int64_t> frames;
    bool obs = false;
    std::optional<std::int64_t> written;  // frames piped so far
    std::optional<std::int64_t> total;    // frames of the clip
};

inline void to_json(Json& j, const ClipEncodingInfo& info) {
    j = Json::object();
    j["path"] = info.path;
    if (info.frames) j["frames"] = *info.frames;
    if (info.obs) j["obs"] = true;
    if (info.written) j["written"] = *info.written;
    if (info.total) j["total"] = *info.total;
}

// Payload of EVENT_CAPTURE_ERROR.
struct CaptureErrorInfo {
    std::string error;
};
QUILLANE_JSON_FIELDS(CaptureErrorInfo, error)

inline constexpr const char* NO_SCREENSHOT_FRAME_ERROR = "No game frame available for screenshot";

}  // namespace quillane
