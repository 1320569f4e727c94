#pragma once
// Core's own events. Every area declares its events beside their records in a header of its own
// (chat_parser/chat_events.h, hunt/hunt_events.h, ...); gui_base/event_catalogue.h lists them all.
// The exchange's trade request and the activity tracker's notice stay here, so their consumer (the
// notification manager) and tests can publish and read them without linking those areas; the
// notification event gets its record with notification delivery.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/event.h"
#include "core/json.h"

namespace quillane {

class SharedConfig;

// The one SharedConfig, never a copy: publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config)).
inline constexpr Event<SharedConfig> EVENT_CONFIG_CHANGED{"config_changed"};

// The record of EVENT_CONFIG_CHANGED: the shared configuration itself, which outlives every
// publication.
inline std::shared_ptr<const SharedConfig> config_changed_record(const SharedConfig& config) {
    return std::shared_ptr<const SharedConfig>(std::shared_ptr<const void>(), &config);
}
inline constexpr Event<Json> EVENT_NOTIFICATION{"notification"};  // Notification

// The game's planets, in the order the exchange and the keyword editor list them.
inline constexpr std::array<std::string_view, 8> PLANETS{"Calypso",     "Arkadia", "Cyrene", "Rocktropia",
                                                         "Next Island", "Monria",  "Toulan", "Howling Mine (Space)"};

// A trade request of the exchange that was not in its loader's previous list. The service may
// leave the partner and the count out (null in the JSON form).
struct TradeRequest {
    std::int64_t id = 0;
    std::optional<std::string> partner_name;
    std::optional<std::int64_t> item_count;
};
QUILLANE_JSON_FIELDS(TradeRequest, id, partner_name, item_count)

// A reminder of the activity tracker: grouped daily missions or an upcoming event. Absent texts
// take the reader's defaults; metadata holds mission_ids (dailies) or event_id (events).
struct TrackerNotice {
    std::optional<std::string> title;
    std::optional<std::string> body;
    Json metadata = Json::object();
    std::optional<std::string> priority;  // the tracker sets none: "normal"
};
QUILLANE_JSON_FIELDS(TrackerNotice, title, body, metadata, priority)

inline constexpr Event<TradeRequest> EVENT_TRADE_REQUEST{"trade_request"};
inline constexpr Event<TrackerNotice> EVENT_TRACKER_DAILY_READY{"tracker_daily_ready"};
inline constexpr Event<TrackerNotice> EVENT_TRACKER_EVENT_REMINDER{"tracker_event_reminder"};

}  // namespace quillane
