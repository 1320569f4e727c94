/*
 * Turns skill readings, scan results and scan progress into JSON and back, and parses page
 * counters such as "2/5". Each to_json and from_json pair must agree on its key names. Times pass
 * through time_json and time_from_json, which keep microseconds. Keys read with at() alone are
 * required and throw when absent, while those read with value() or behind contains() may be
 * missing.
 */
#include "ocr/skill_records.h"

#include <charconv>

#include "core/iso_time.h"

namespace quillane {
namespace {

constexpr std::string_view BLANKS = " \t\r\n\v\f";

// Returns a view into the caller's text, so that text must outlive it. For "  12 " the first kept
// index is 2 and the last is 3, giving length 2.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

std::optional<int> whole_number(std::string_view text) {
    text = trimmed(text);
    // from_chars accepts a minus sign but no plus, so one leading plus is dropped first; "+7"
    // gives 7, while "+" and "++7" give nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12a" and "1 2" are refused, and so is a value too
    // large for int.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Local time without offset, microseconds kept: "2024-03-01T12:00:00.250000".
Json time_json(ScanTime when) { return format_local_stamp(when); }

ScanTime time_from_json(const Json& value) {
    const auto text = value.get<std::string>();
    const auto seconds = parse_iso_unix_seconds(text);
    // Unreadable text raises the same exception type that get() raises for a value that is not a
    // string, so callers handle one kind of error.
    if (!seconds) throw Json::type_error::create(302, "not a date-time: " + text, &value);
    ScanTime when{std::chrono::seconds(*seconds)};
    // The parsed seconds are whole, so the fraction is read from the text itself. ".25" gives 25
    // after two digits, and four more multiplications by ten make 250000 microseconds. Digits past
    // the sixth are cut, not rounded, and reading stops at the first character that is not a
    // digit.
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

Json optional_time_json(const std::optional<ScanTime>& when) { return when ? time_json(*when) : Json(nullptr); }

std::optional<ScanTime> optional_time_from_json(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return time_from_json(value);
}

}  // namespace

std::vector<std::string> progress_missing_names(const std::vector<std::string>& missing) {
    // A list of exactly MISSING_NAMES_LIMIT names still passes whole; a longer one becomes empty
    // rather than shortened. An empty result can therefore mean none missing or too many to list.
    if (missing.size() > MISSING_NAMES_LIMIT) return {};
    return missing;
}

std::optional<std::pair<int, int>> SkillsNavigator::parse_pagination_text(std::string_view text) {
    text = trimmed(text);
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto rest = text.substr(slash + 1);
    const auto current = whole_number(text.substr(0, slash));
    // The total ends at a second slash if there is one: "2/5/9" leaves "5/9" and yields {2, 5}.
    // Blanks around either number are trimmed by whole_number. Range and order are not checked, so
    // "7/3" yields {7, 3}.
    const auto total = whole_number(rest.substr(0, rest.find('/')));
    if (!current || !total) return std::nullopt;
    return std::pair{*current, *total};
}

void to_json(Json& j, const SkillReading& r) {
    j = Json{{"skill_name", r.skill_name},
             {"rank", r.rank},
             {"current_points", r.current_points},
             {"progress_percent", r.progress_percent},
             {"rank_bar_percent", r.rank_bar_percent},
             {"category", r.category},
             {"scan_timestamp", time_json(r.scan_timestamp)},
             {"estimated_points", r.estimated_points},
             {"rank_threshold", r.rank_threshold},
             {"is_mismatch", r.is_mismatch}};
}

void from_json(const Json& j, SkillReading& r) {
    r.skill_name = j.at("skill_name").get<std::string>();
    r.rank = j.at("rank").get<std::string>();
    r.current_points = j.at("current_points").get<double>();
    r.progress_percent = j.at("progress_percent").get<double>();
    r.rank_bar_percent = j.at("rank_bar_percent").get<double>();
    r.category = j.at("category").get<std::string>();
    r.scan_timestamp = time_from_json(j.at("scan_timestamp"));
    // The last three fields fall back to defaults only when their key is absent; a key present
    // with null throws. A throw partway leaves r partly filled.
    r.estimated_points = j.value("estimated_points", 0.0);
    r.rank_threshold = j.value("rank_threshold", 0);
    r.is_mismatch = j.value("is_mismatch", false);
}

void to_json(Json& j, const SkillScanResult& s) {
    j = Json{{"skills", s.skills},
             {"missing_skills", s.missing_skills},
             {"scan_start", optional_time_json(s.scan_start)},
             {"scan_end", optional_time_json(s.scan_end)},
             {"total_expected", s.total_expected},
             {"total_found", s.total_found}};
}

void from_json(const Json& j, SkillScanResult& s) {
    // The reset comes first because absent keys are skipped below; without it, a reused object
    // would keep values from its earlier contents.
    s = SkillScanResult{};
    // Each element goes through the SkillReading conversion, so one bad reading makes the whole
    // result throw.
    if (j.contains("skills")) s.skills = j.at("skills").get<std::vector<SkillReading>>();
    if (j.contains("missing_skills")) s.missing_skills = j.at("missing_skills").get<std::vector<std::string>>();
    // An unset time is written as null with its key kept, and null reads back as no time.
    if (j.contains("scan_start")) s.scan_start = optional_time_from_json(j.at("scan_start"));
    if (j.contains("scan_end")) s.scan_end = optional_time_from_json(j.at("scan_end"));
    s.total_expected = j.value("total_expected", 0);
    s.total_found = j.value("total_found", 0);
}

void to_json(Json& j, const ScanProgress& p) {
    j = Json{{"total_skills_expected", p.total_skills_expected},
             {"skills_found", p.skills_found},
             {"current_category", p.current_category},
             {"current_page", p.current_page},
             {"total_pages", p.total_pages},
             {"missing_names", p.missing_names},
             {"total_visible_skills", p.total_visible_skills},
             {"hidden_skill_names", p.hidden_skill_names}};
}

void from_json(const Json& j, ScanProgress& p) {
    p.total_skills_expected = j.at("total_skills_expected").get<int>();
    p.skills_found = j.at("skills_found").get<int>();
    p.current_category = j.at("current_category").get<std::string>();
    p.current_page = j.at("current_page").get<int>();
    p.total_pages = j.at("total_pages").get<int>();
    // These three may be absent and then become empty or zero. Since every field written by
    // to_json is assigned here, p needs no reset beforehand.
    p.missing_names = j.value("missing_names", std::vector<std::string>{});
    p.total_visible_skills = j.value("total_visible_skills", 0);
    p.hidden_skill_names = j.value("hidden_skill_names", std::set<std::string>{});
}

}  // namespace quillane
