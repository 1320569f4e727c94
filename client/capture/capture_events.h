#pragma once
// The media-capture events. Those still given as Event<Json> are key-value maps with the fields
// named beside them until their records come with their components.
#include <cstdint>
#include <string>

#include "capture/capture_notices.h"
#include "capture/capture_saved_info.h"
#include "core/event.h"
#include "core/json.h"

namespace quillane {

// The encode-first buffer's fill level, one per completed segment.
struct ClipBufferProgress {
    int fill_pct = 0;  // min(100, held × 100 / capacity, truncated); 100 for no capacity
    int seconds = 0;   // held × the segment duration, so up to 18 against 15
    int max_seconds = 0;
};
QUILLANE_JSON_FIELDS(ClipBufferProgress, fill_pct, seconds, max_seconds)

inline constexpr Event<CaptureSavedInfo> EVENT_SCREENSHOT_SAVED{"screenshot_saved"};
// A clip whose encoding failed carries error true.
inline constexpr Event<CaptureSavedInfo> EVENT_CLIP_SAVED{"clip_saved"};
inline constexpr Event<CaptureErrorInfo> EVENT_CAPTURE_ERROR{"capture_error"};
// map: path (and obs true when recording through OBS Studio)
inline constexpr Event<Json> EVENT_RECORDING_STARTED{"recording_started"};
// map: path, duration, frames (OBS Studio: path, duration 0, obs true)
inline constexpr Event<Json> EVENT_RECORDING_STOPPED{"recording_stopped"};
inline constexpr Event<ClipEncodingInfo> EVENT_CLIP_ENCODING_STARTED{"clip_encoding_started"};
inline constexpr Event<ClipEncodingInfo> EVENT_CLIP_ENCODING_PROGRESS{"clip_encoding_progress"};
inline constexpr Event<ClipBufferProgress> EVENT_CLIP_BUFFER_PROGRESS{"clip_buffer_progress"};

// The OBS Studio client's connection notices.
struct ObsConnectedInfo {
    std::string host;
    std::int64_t port = 0;
};
QUILLANE_JSON_FIELDS(ObsConnectedInfo, host, port)

struct ObsDisconnectedInfo {
    std::string reason;  // "client stopped" after disconnect, else the lost connection's error
};
QUILLANE_JSON_FIELDS(ObsDisconnectedInfo, reason)

struct ObsErrorInfo {
    std::string error;
};
QUILLANE_JSON_FIELDS(ObsErrorInfo, error)

inline constexpr Event<ObsConnectedInfo> EVENT_OBS_CONNECTED{"obs_connected"};
inline constexpr Event<ObsDisconnectedInfo> EVENT_OBS_DISCONNECTED{"obs_disconnected"};
inline constexpr Event<ObsErrorInfo> EVENT_OBS_ERROR{"obs_error"};

}  // namespace quillane
