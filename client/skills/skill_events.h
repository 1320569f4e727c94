#pragma once
// The skills subsystem's events.
#include "core/event.h"
#include "core/json.h"
#include "ocr/scanner/skill_records.h"

namespace quillane {

inline constexpr Event<void> EVENT_SKILLS_UPLOADED{"skills_uploaded"};            // no payload defined yet
inline constexpr Event<void> EVENT_SKILLS_UPLOAD_FAILED{"skills_upload_failed"};  // no payload defined yet
// Carries the result of the scan that triggered it.
inline constexpr Event<SkillScanResult> EVENT_SKILL_DATA_OPTIN_PROMPT{"skill_data_optin_prompt"};
// map: accepted, skills_changed (booleans)
inline constexpr Event<Json> EVENT_SKILL_DATA_OPTIN_RESULT{"skill_data_optin_result"};
// map: status ("uploading", "success" or "error"), type ("snapshot")
inline constexpr Event<Json> EVENT_SKILL_DATA_UPLOAD_STATUS{"skill_data_upload_status"};

}  // namespace quillane
