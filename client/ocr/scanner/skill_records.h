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

#include "core/iso_time.h"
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
    // The points digits could not be read: current_points holds only the bar's fraction and is
    // no skill value.
    bool points_unreadable = false;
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

// JSON forms (inline: the event header that carries the records is used without this library).
namespace skill_records_detail {

// Local time without offset, microseconds kept: "2024-03-01T12:00:00.250000".
inline Json time_json(ScanTime when) { return format_local_stamp(when); }

inline ScanTime time_from_json(const Json& value) {
    const auto text = value.get<std::string>();
    const auto seconds = parse_iso_unix_seconds(text);
    if (!seconds) throw Json::type_error::create(302, "not a date-time: " + text, &value);
    ScanTime when{std::chrono::seconds(*seconds)};
    const auto dot = text.find('.');
    if (dot != std::string::npos) {
        std::int64_t micros = 0;
        int digits = 0;
        for (std::size_t i = dot + 1; i < text.size() && digits < 6 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            micros = micros * 10 + (text[i] - '0');
        for (; digits < 6; ++digits) micros *= 10;
        when += std::chrono::microseconds(micros);
    }
    return when;
}

inline Json optional_time_json(const std::optional<ScanTime>& when) { return when ? time_json(*when) : Json(nullptr); }

inline std::optional<ScanTime> optional_time_from_json(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return time_from_json(value);
}

}  // namespace skill_records_detail

inline void to_json(Json& j, const SkillReading& r) {
    j = Json{{"skill_name", r.skill_name},
             {"rank", r.rank},
             {"current_points", r.current_points},
             {"progress_percent", r.progress_percent},
             {"rank_bar_percent", r.rank_bar_percent},
             {"category", r.category},
             {"scan_timestamp", skill_records_detail::time_json(r.scan_timestamp)},
             {"estimated_points", r.estimated_points},
             {"rank_threshold", r.rank_threshold},
             {"is_mismatch", r.is_mismatch},
             {"points_unreadable", r.points_unreadable}};
}

inline void from_json(const Json& j, SkillReading& r) {
    r.skill_name = j.at("skill_name").get<std::string>();
    r.rank = j.at("rank").get<std::string>();
    r.current_points = j.at("current_points").get<double>();
    r.progress_percent = j.at("progress_percent").get<double>();
    r.rank_bar_percent = j.at("rank_bar_percent").get<double>();
    r.category = j.at("category").get<std::string>();
    r.scan_timestamp = skill_records_detail::time_from_json(j.at("scan_timestamp"));
    r.estimated_points = j.value("estimated_points", 0.0);
    r.rank_threshold = j.value("rank_threshold", 0);
    r.is_mismatch = j.value("is_mismatch", false);
    r.points_unreadable = j.value("points_unreadable", false);
}

inline void to_json(Json& j, const SkillScanResult& s) {
    j = Json{{"skills", s.skills},
             {"missing_skills", s.missing_skills},
             {"scan_start", skill_records_detail::optional_time_json(s.scan_start)},
             {"scan_end", skill_records_detail::optional_time_json(s.scan_end)},
             {"total_expected", s.total_expected},
             {"total_found", s.total_found}};
}

inline void from_json(const Json& j, SkillScanResult& s) {
    s = SkillScanResult{};
    if (j.contains("skills")) s.skills = j.at("skills").get<std::vector<SkillReading>>();
    if (j.contains("missing_skills")) s.missing_skills = j.at("missing_skills").get<std::vector<std::string>>();
    if (j.contains("scan_start")) s.scan_start = skill_records_detail::optional_time_from_json(j.at("scan_start"));
    if (j.contains("scan_end")) s.scan_end = skill_records_detail::optional_time_from_json(j.at("scan_end"));
    s.total_expected = j.value("total_expected", 0);
    s.total_found = j.value("total_found", 0);
}

inline void to_json(Json& j, const ScanProgress& p) {
    j = Json{{"total_skills_expected", p.total_skills_expected},
             {"skills_found", p.skills_found},
             {"current_category", p.current_category},
             {"current_page", p.current_page},
             {"total_pages", p.total_pages},
             {"missing_names", p.missing_names},
             {"total_visible_skills", p.total_visible_skills},
             {"hidden_skill_names", p.hidden_skill_names}};
}

inline void from_json(const Json& j, ScanProgress& p) {
    p.total_skills_expected = j.at("total_skills_expected").get<int>();
    p.skills_found = j.at("skills_found").get<int>();
    p.current_category = j.at("current_category").get<std::string>();
    p.current_page = j.at("current_page").get<int>();
    p.total_pages = j.at("total_pages").get<int>();
    p.missing_names = j.value("missing_names", std::vector<std::string>{});
    p.total_visible_skills = j.value("total_visible_skills", 0);
    p.hidden_skill_names = j.value("hidden_skill_names", std::set<std::string>{});
}

}  // namespace quillane
