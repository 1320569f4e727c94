/*
 * Turns a cooldown map into display text by walking a fixed unit list, so the order of the map's
 * own keys has no effect on the result.
 */
#include "data/mission_cooldown.h"

#include <array>
#include <string_view>

#include "data/wiki_formatters.h"

namespace quillane::wiki {

std::string format_cooldown(const Json& cooldown) {
    if (!cooldown.is_object() || cooldown.empty()) return "-";
    static constexpr std::array<std::string_view, 4> UNITS = {"days", "hours", "minutes", "seconds"};
    std::string text;
    for (const std::string_view unit : UNITS) {
        const auto found = cooldown.find(std::string(unit));
        if (found == cooldown.end() || !found->is_number() || found->get<double>() == 0.0) continue;
        if (!text.empty()) text += ", ";
        text += plain_number_text(*found).value_or("");
        text += ' ';
        // Only exactly 1 drops the unit's last letter: 1 gives "1 day", while 0.5 keeps "days".
        text += found->get<double>() == 1.0 ? unit.substr(0, unit.size() - 1) : unit;
    }
    return text.empty() ? "-" : text;
}

}  // namespace quillane::wiki
