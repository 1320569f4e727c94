#pragma once
// The skill scanner's records, the payloads of its bus events: one read skill row, the progress
// after a page, the result of a run; and the reading of the SKILLS window's page indicator.
// Records are built once and never changed after publishing.
#include <array>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace quillane {

using ScanTime = std::chrono::system_clock::time_point;

inline constexpr std::string_view UNKNOWN_RANK = "Unknown";
inline constexpr std::string_view MANUAL_CATEGORY = "manual";

// One skill row as read from the window.
struct SkillReading {
    std::string skill_name;         // as spelled in the skill reference list
    std::string rank;               // UNKNOWN_RANK when no rank matched
    double current_points = 0.0;    // whole points + points bar percent / 100
    double progress_percent = 0.0;  // points bar, 0..100
    double rank_bar_percent = 0.0;  // rank bar, 0..100
    std::string category{MANUAL_CATEGORY};
    ScanTime scan_timestamp{};  // local wall clock at reading
    double estimated_points = 0.0;
    int rank_threshold = 0;
    bool is_mismatch = false;
};

// The result of one monitoring run.
struct SkillScanResult {
    std::vector<SkillReading> skills;         // in the order read; a page read again adds again
    std::vector<std::string> missing_skills;  // in reference-list order
    std::optional<ScanTime> scan_start;
    std::optional<ScanTime> scan_end;
    int total_expected = 0;
    int total_found = 0;
};

// The state after each page read.
struct ScanProgress {
    int total_skills_expected = 0;
    int skills_found = 0;
    std::string current_category{MANUAL_CATEGORY};
    int current_page = 0;
    int total_pages = 0;
    std::vector<std::string> missing_names;  // only when at most MISSING_NAMES_LIMIT remain
    int total_visible_skills = 0;
    std::set<std::string> hidden_skill_names;
};

inline constexpr std::size_t MISSING_NAMES_LIMIT = 10;

// missing as the progress record carries it: all of them when at most ten remain, else none.
std::vector<std::string> progress_missing_names(const std::vector<std::string>& missing);

// The skill categories of the SKILLS window, in sidebar order.
inline constexpr std::array<std::string_view, 13> SKILL_CATEGORIES{
    "Attributes", "Design", "Combat",  "Construction", "Defense", "General", "Information",
    "Medical",    "Mining", "Science", "Mindforce",    "Beauty",  "Social"};

class SkillsNavigator {
public:
    // "current/total" with optional blanks and signs; pieces after the second are ignored.
    static std::optional<std::pair<int, int>> parse_pagination_text(std::string_view text);
};

void to_json(Json& j, const SkillReading& reading);
void from_json(const Json& j, SkillReading& reading);
void to_json(Json& j, const SkillScanResult& result);
void from_json(const Json& j, SkillScanResult& result);
void to_json(Json& j, const ScanProgress& progress);
void from_json(const Json& j, ScanProgress& progress);

}  // namespace quillane
