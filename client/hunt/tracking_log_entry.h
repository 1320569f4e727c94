#pragma once
// The record of one tracking-log entry (hunt/tracking_log.h), the payload of EVENT_TRACKING_LOG. A
// header of its own, so that the event catalogue's includers (GUI code among them) need not see
// the log's class.
#include <string>

#include "core/json.h"

namespace quillane {

// One entry of the trail.
struct TrackingLogEntry {
    std::string time;  // ISO text with milliseconds
    std::string category;
    std::string message;
    Json details = Json::object();  // what the entry's kind adds (an object, empty for most)
};
QUILLANE_JSON_FIELDS(TrackingLogEntry, time, category, message, details)

}  // namespace quillane
