#pragma once
// What the overlays' "Mark Complete" glue asks of the skill data manager: the values to compare
// readings with, the difference a finished scan makes, and taking the scan as the new values.
// The start-up reaches it through the skills page (ui/skill_scan_page.h) without knowing either class.
#include <map>
#include <string>
#include <vector>

#include "ocr/scanner/skill_records.h"

namespace quillane {

// A skill whose scanned points are lower than the stored ones.
struct ShrunkSkill {
    std::string skill_name;
    double old_points = 0.0;
    double new_points = 0.0;

    bool operator==(const ShrunkSkill&) const = default;
};

// The difference between a finished scan and the stored skill values.
struct ScanSyncDelta {
    // Skill name -> new points, for every scanned skill whose points differ from the stored value.
    std::map<std::string, double> changes;
    // The changes that went down, in the order the scan read them.
    std::vector<ShrunkSkill> shrunk;
    int total_scanned = 0;
};

class SkillScanData {
public:
    virtual ~SkillScanData() = default;
    // Skill name -> points (a copy).
    virtual std::map<std::string, double> get_all_values() const = 0;
    // Compares the readings with the values in the store; writes nothing.
    virtual ScanSyncDelta sync_scan_results(const std::vector<SkillReading>& readings) = 0;
    // Stores the scanned points locally and uploads them when a web client exists; false when
    // the upload failed. Called on a background thread.
    virtual bool apply_scan_results(const std::vector<SkillReading>& readings) = 0;
};

}  // namespace quillane
