#pragma once
// The screen-reading events: the skills scan, the on-screen detectors and their debug views. The
// detectors' readings get records with their detectors; until then they are key-value maps
// (Event<Json>) with the fields named beside them.
#include "core/event.h"
#include "core/json.h"
#include "ocr/detector_readings.h"
#include "ocr/scan_regions.h"
#include "ocr/skill_records.h"
#include "ocr/target_lock_readings.h"

namespace quillane {

inline constexpr Event<ScanProgress> EVENT_OCR_PROGRESS{"ocr_progress"};
inline constexpr Event<SkillScanResult> EVENT_OCR_COMPLETE{"ocr_complete"};
// absent, or map pause_until_reopen true
inline constexpr Event<Json> EVENT_OCR_CANCEL{"ocr_cancel"};
inline constexpr Event<void> EVENT_OCR_MANUAL_TRIGGER{"ocr_manual_trigger"};
inline constexpr Event<SkillReading> EVENT_SKILL_SCANNED{"skill_scanned"};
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
inline constexpr Event<Json> EVENT_RADAR_COORDINATES{"radar_coordinates"};  // RadarCoordinates
inline constexpr Event<void> EVENT_RADAR_LOST{"radar_lost"};
// map: needs_recalibrate false and the detected circle
inline constexpr Event<Json> EVENT_RADAR_DEBUG{"radar_debug"};
// map: table (x, y, width, height of the skills table)
inline constexpr Event<Json> EVENT_DEBUG_REGIONS{"debug_regions"};
// map describing one scanned row or the page counter, with type "matched" or "pagination"
inline constexpr Event<Json> EVENT_DEBUG_ROW{"debug_row"};
inline constexpr Event<SkillsTemplateDebug> EVENT_SKILLS_TEMPLATE_DEBUG{"skills_template_debug"};
inline constexpr Event<void> EVENT_OCR_OVERLAYS_HIDE{"ocr_overlays_hide"};
inline constexpr Event<void> EVENT_OCR_OVERLAYS_SHOW{"ocr_overlays_show"};
inline constexpr Event<void> EVENT_OCR_PAGE_CHANGED{"ocr_page_changed"};
// map from scan-region name to its four pixel values
inline constexpr Event<Json> EVENT_ROI_CONFIG_CHANGED{"roi_config_changed"};

}  // namespace quillane
