#pragma once
// Payload of EVENT_SCREENSHOT_SAVED and EVENT_CLIP_SAVED. Each writer fills only its own fields and
// absent entries are left out of the JSON form:
//   automatic screenshot  path, timestamp, target, value, global_event
//   manual screenshot     path, timestamp
//   remux and JPEG clip   path, timestamp, duration, frames (global_event when automatic)
//   OBS clip              path, timestamp, duration 0, frames 0, obs true, global_event when known
//   failed JPEG clip      path, error true (not a saved capture)
// A capture is a clip exactly when it has a duration.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane {

struct CaptureSavedInfo {
    std::string path;
    std::string timestamp;               // local ISO time of saving (capture_notice_time)
    std::optional<double> duration;      // clips only: seconds covered
    std::optional<Json> global_event;    // automatic captures: the CaptureGlobal record's JSON form
    bool error = false;                  // a clip whose encoding failed
    std::optional<std::string> target;   // automatic screenshots: the global's target name
    std::optional<double> value;         // automatic screenshots: the global's value
    std::optional<std::int64_t> frames;  // clips: frames of a JPEG clip, 0 for remux and OBS
    bool obs = false;                    // a clip saved by OBS Studio
};

inline void to_json(Json& j, const CaptureSavedInfo& info) {
    j = Json::object();
    j["path"] = info.path;
    if (info.error) {
        j["error"] = true;
        return;
    }
    j["timestamp"] = info.timestamp;
    if (info.target) j["target"] = *info.target;
    if (info.value) j["value"] = *info.value;
    if (info.duration) j["duration"] = *info.duration;
    if (info.frames) j["frames"] = *info.frames;
    if (info.obs) j["obs"] = true;
    if (info.global_event) j["global_event"] = *info.global_event;
}

}  // namespace quillane
