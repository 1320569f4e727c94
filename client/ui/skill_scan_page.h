#pragma once
// What the overlays' "Mark Complete" glue asks of the skills page and its skill data manager, so
// the start-up reaches them through the main window without knowing the page's class. The skills
// page derives from SkillScanPage; a page that does not offers nothing, and the glue does nothing.
#include <map>
#include <string>
#include <utility>

#include "core/json.h"

namespace quillane {

// The difference between a finished scan and the stored skill values.
struct ScanSyncResult {
    // Skill name -> new points, for every scanned skill whose points differ from the stored value.
    std::map<std::string, double> changes;
    // Skill name -> (old, new), for the skills that went down.
    std::map<std::string, std::pair<double, double>> shrunk;
    int total_scanned = 0;
};

class SkillScanData {
public:
    virtual ~SkillScanData() = default;
    // Skill name -> points (a copy).
    virtual std::map<std::string, double> get_all_values() const = 0;
    // skills: a list of {"skill_name", "current_points"}; compares with the values in the store.
    virtual ScanSyncResult sync_scan_results(const Json& skills) = 0;
    // Stores the scanned points locally and uploads them when a web client exists; false when
    // the upload failed. Called on a background thread.
    virtual bool apply_scan_results(const Json& skills) = 0;
};

class SkillScanPage {
public:
    virtual ~SkillScanPage() = default;
    virtual void clear_scan_results() = 0;
    // The page's skill data manager; null before the page has one.
    virtual SkillScanData* skill_data_manager() = 0;
};

}  // namespace quillane
