#pragma once
// Payload of EVENT_SCREENSHOT_SAVED and EVENT_CLIP_SAVED. Absent entries are left out of the JSON
// form: a capture is a clip exactly when it has a duration.
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane {

struct CaptureSavedInfo {
    std::string path;
    std::string timestamp;             // local ISO time of saving
    std::optional<double> duration;    // clips only
    std::optional<Json> global_event;  // automatic captures: global_type, player_name, target_name, ...
    bool error = false;                // a clip whose encoding failed
};

inline void to_json(Json& j, const CaptureSavedInfo& info) {
    j = Json::object();
    j["path"] = info.path;
    if (info.error) {
        j["error"] = true;
        return;
    }
    j["timestamp"] = info.timestamp;
    if (info.duration) j["duration"] = *info.duration;
    if (info.global_event) j["global_event"] = *info.global_event;
}

}  // namespace quillane
