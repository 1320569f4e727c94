/*
 * Parses the page counter text and limits the missing names that a progress record carries.
 */
#include "ocr/scanner/skill_records.h"

#include <charconv>

#include "core/text_trim.h"

namespace quillane {
namespace {

// std::from_chars takes a minus but no plus, so one leading plus is removed first. Trailing
// characters or a value too large for int give no result.
std::optional<int> whole_number(std::string_view text) {
    text = trim_blanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> progress_missing_names(const std::vector<std::string>& missing) {
    // Eleven names give an empty list, so empty does not prove that nothing is missing.
    if (missing.size() > MISSING_NAMES_LIMIT) return {};
    return missing;
}

std::optional<std::pair<int, int>> SkillsNavigator::parse_pagination_text(std::string_view text) {
    text = trim_blanks(text);
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto rest = text.substr(slash + 1);
    const auto current = whole_number(text.substr(0, slash));
    // "2 / 5/9" gives 2 and 5.
    const auto total = whole_number(rest.substr(0, rest.find('/')));
    if (!current || !total) return std::nullopt;
    return std::pair{*current, *total};
}

}  // namespace quillane
