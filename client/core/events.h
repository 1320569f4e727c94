#pragma once
// Core's own events. Every area declares its events beside their records in a header of its own
// (chat_parser/chat_events.h, hunt/hunt_events.h, ...); ui/event_catalogue.h lists them all.
// Notifications and the event tracker have no area yet: their events stay here, as key-value
// maps (Event<Json>) with the record they will get named beside them.
#include <memory>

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
inline constexpr Event<Json> EVENT_NOTIFICATION{"notification"};                      // Notification
inline constexpr Event<Json> EVENT_TRADE_REQUEST{"trade_request"};                    // TradeRequest
inline constexpr Event<Json> EVENT_TRACKER_DAILY_READY{"tracker_daily_ready"};        // TrackerNotice
inline constexpr Event<Json> EVENT_TRACKER_EVENT_REMINDER{"tracker_event_reminder"};  // TrackerNotice

}  // namespace quillane
