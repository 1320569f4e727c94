#pragma once
// The bodies of the anonymized skill-data uploads: one snapshot of a full and clean scan with the
// whole gain history, then deltas of the gains stored since. Members in the order the service
// reads them.
#include <cstdint>
#include <vector>

#include "core/json.h"
#include "ocr/scanner/skill_records.h"
#include "skills/skill_store.h"

namespace quillane {

// A stored skill gain as the uploads carry it: {"ts", "skill_id", "amount"}.
using SkillGainRow = SkillGainPoint;

// Every reading counted, and none of them a mismatch; an expected count of 0 counts as full.
bool is_full_and_clean(const SkillScanResult& result);

// {"type": "snapshot", "scan_timestamp", "skills", "gains"}: scan_timestamp the result's end in Unix
// seconds (0 without one); skills maps the decimal id of each read skill that has an id to its
// points, a later reading of a skill replacing an earlier one. Readings whose points could not be
// read carry no skill value and are left out. gains in the order given (by time).
Json build_skill_data_snapshot(const SkillScanResult& result, const std::vector<SkillGainRow>& gains);

// {"type": "delta", "since_ts", "gains"}.
Json build_skill_data_delta(std::int64_t since_ts, const std::vector<SkillGainRow>& gains);

}  // namespace quillane
