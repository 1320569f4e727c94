#pragma once
// The on-screen detectors' events: target lock, market price windows and player status. The
// readings without a record yet are key-value maps (Event<Json>) with the fields named beside them.
#include "core/event.h"
#include "core/json.h"
#include "ocr/detectors/detector_readings.h"
#include "ocr/detectors/target_lock_readings.h"

namespace quillane {

inline constexpr Event<TargetLockUpdate> EVENT_TARGET_LOCK_UPDATE{"target_lock_update"};
inline constexpr Event<MobTargetChange> EVENT_MOB_TARGET_CHANGED{"mob_target_changed"};
inline constexpr Event<void> EVENT_TARGET_LOCK_LOST{"target_lock_lost"};
inline constexpr Event<Json> EVENT_MARKET_PRICE_SCAN{"market_price_scan"};    // MarketPriceScan
inline constexpr Event<Json> EVENT_MARKET_PRICE_ERROR{"market_price_error"};  // map: errors, item_name
inline constexpr Event<Json> EVENT_MARKET_PRICE_DEBUG{"market_price_debug"};  // MarketPriceDebug
inline constexpr Event<void> EVENT_MARKET_PRICE_LOST{"market_price_lost"};
inline constexpr Event<PlayerStatusUpdate> EVENT_PLAYER_STATUS_UPDATE{"player_status_update"};
inline constexpr Event<ActiveToolChange> EVENT_ACTIVE_TOOL_CHANGED{"active_tool_changed"};
inline constexpr Event<void> EVENT_PLAYER_STATUS_LOST{"player_status_lost"};

}  // namespace quillane
