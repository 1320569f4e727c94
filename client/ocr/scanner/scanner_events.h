#pragma once
// The skill scanner's events: the scan's progress and result, the readings, the manual trigger
// and its debug views.
#include "core/event.h"
#include "core/json.h"
#include "ocr/scanner/scan_regions.h"
#include "ocr/scanner/skill_records.h"

namespace quillane {

inline constexpr Event<ScanProgress> EVENT_OCR_PROGRESS{"ocr_progress"};
inline constexpr Event<SkillScanResult> EVENT_OCR_COMPLETE{"ocr_complete"};
// absent, or map pause_until_reopen true
inline constexpr Event<Json> EVENT_OCR_CANCEL{"ocr_cancel"};
inline constexpr Event<void> EVENT_OCR_MANUAL_TRIGGER{"ocr_manual_trigger"};
inline constexpr Event<SkillReading> EVENT_SKILL_SCANNED{"skill_scanned"};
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
