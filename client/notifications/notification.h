#pragma once
// One notification as the notification manager makes it and every view shows it. Notifications
// live in memory only and end with the run.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillane {

// The source of a notification; the views key their colours, labels and actions on it.
inline constexpr std::string_view SOURCE_GLOBAL = "global";          // own log and the service's feed
inline constexpr std::string_view SOURCE_TRADE_CHAT = "trade_chat";  // keyword or item-link matches
inline constexpr std::string_view SOURCE_QUILLANE = "quillane";      // the user's list on the service
inline constexpr std::string_view SOURCE_SYSTEM = "system";          // none are made; views still style it
inline constexpr std::string_view SOURCE_STREAM = "stream";          // a streamer who went live
inline constexpr std::string_view SOURCE_EXCHANGE = "exchange";      // a new trade request
inline constexpr std::string_view SOURCE_TRACKER = "tracker";        // daily-mission and event reminders

struct Notification {
    std::string id;  // random (version 4) UUID text; the key of mark_read
    std::string source;
    std::string title;
    std::string body;                                 // may be empty
    std::chrono::system_clock::time_point timestamp;  // creation; shown and written as local time
    bool read = false;
    std::string priority = "normal";  // "high", "normal" or "low"
    Json metadata = Json::object();   // keys depend on the source
    std::optional<std::int64_t> server_id;
};

// Fields in order; the timestamp as local date and time without a zone, an absent server id null.
void to_json(Json& j, const Notification& n);

// A new random version 4 UUID in its 36-character lower-case form.
std::string new_notification_id();

}  // namespace quillane
