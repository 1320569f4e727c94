#pragma once
// What the overlays' "Mark Complete" glue asks of the skills page, so the start-up reaches the
// page's skill data manager through the main window without knowing the page's class. The skills
// page derives from SkillScanPage; a page that does not offers nothing, and the glue does nothing.
#include "skills/skill_scan_data.h"

namespace quillane {

class SkillScanPage {
public:
    virtual ~SkillScanPage() = default;
    virtual void clear_scan_results() = 0;
    // A marked-complete scan is in the store: the page shows the new values. GUI thread.
    virtual void scan_results_stored() {}
    // The page's skill data manager; null before the page has one.
    virtual SkillScanData* skill_data_manager() = 0;
};

}  // namespace quillane
