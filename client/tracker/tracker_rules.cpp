/*
 * Holds the tracker's calculations: reading cooldown durations, working out the time left, parsing
 * and writing waypoints, and building entries from game records or from the custom daily's input.
 * Durations are first brought to one text form by normalize_interval, from which both the
 * milliseconds and the short label are read, so the two share one parser. Entries are made by
 * mission_entry or custom_entry; edits go through apply_custom_edit, which also derives the start
 * location from the waypoint. Nothing here keeps state between calls, and the current time is
 * passed in by the caller.
 */
#include "tracker/tracker_rules.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "core/iso_time.h"
#include "core/json_field.h"
#include "core/text_trim.h"
#include "core/waypoint.h"

namespace quillane {
namespace {

// Durations beyond this many milliseconds (about three million years) are held here, so sums and
// differences of cooldowns never overflow.
constexpr std::int64_t MS_CAP = 100'000'000'000'000'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Changes ASCII letters alone, independent of the locale; other bytes pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// Dividing before multiplying finds an overflow without causing one: for days the limit is
// 1,157,407,407, and a larger count gives MS_CAP. The count must not be negative and the unit must
// be above zero.
std::int64_t capped_product(std::int64_t count, std::int64_t unit_ms) {
    if (count > MS_CAP / unit_ms) return MS_CAP;
    return count * unit_ms;
}

// Both parts are at most about MS_CAP, so the plain sum stays far inside 64 bits before it is cut.
std::int64_t capped_sum(std::int64_t a, std::int64_t b) { return std::min(MS_CAP, a + b); }

// A run of digits as a number, held at MS_CAP.
std::int64_t digits_value(std::string_view digits) {
    std::int64_t value = 0;
    for (char c : digits) {
        // Checked before the multiplication, so a run of digits of any length can't overflow.
        if (value > MS_CAP / 10) return MS_CAP;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The number of the first "<digits><blanks><word>" in the text, the word compared without regard
// to case (so "day" finds "days" too).
std::optional<std::int64_t> first_unit(std::string_view text, std::string_view word) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Starts just at the first digit of a run, so "12 days" is not read a second time as "2
        // days".
        if (!is_digit(text[i]) || (i > 0 && is_digit(text[i - 1]))) continue;
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end])) ++end;
        std::size_t at = end;
        while (at < text.size() && is_blank(text[at])) ++at;
        // A number followed by another word is passed over: looking for "hour" in "1 day 2 hours"
        // skips the 1 and gives 2. The blanks may be missing, so "2hours" works too.
        if (starts_with_nocase(text.substr(at), word)) return digits_value(text.substr(i, end - i));
    }
    return std::nullopt;
}

struct ClockPart {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};

// The first "h:mm:ss" or "hh:mm:ss" in the text.
std::optional<ClockPart> first_clock(std::string_view text) {
    // Checks the bounds as well, so callers may pass a position past the end.
    auto two = [&](std::size_t at) { return at + 2 <= text.size() && is_digit(text[at]) && is_digit(text[at + 1]); };
    auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t k = at; k < at + count; ++k) value = value * 10 + (text[k] - '0');
        return value;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two hour digits are tried before one, so "12:30:00" gives hour 12. The parts are not
        // held to clock ranges: "0:90:00" counts as 90 minutes.
        for (std::size_t width : {std::size_t{2}, std::size_t{1}}) {
            bool hour_digits = i + width <= text.size() && is_digit(text[i]) && (width == 1 || is_digit(text[i + 1]));
            if (!hour_digits) continue;
            std::size_t at = i + width;
            // The order matters: each test makes sure of the length before the next one reads a
            // character.
            if (at < text.size() && text[at] == ':' && two(at + 1) && at + 3 < text.size() && text[at + 3] == ':' &&
                two(at + 4)) {
                return ClockPart{number(i, width), number(at + 1, 2), number(at + 4, 2)};
            }
        }
    }
    return std::nullopt;
}

// A number member of a duration object as text: "3", "1.5"; empty for zero or a non-number.
std::string member_text(const Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) {
        if (value.is_number_integer() && value.get<std::int64_t>() == 0) return {};
        if (value.is_number_unsigned() && value.get<std::uint64_t>() == 0) return {};
        return value.dump();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (number == 0 || !std::isfinite(number)) return {};
        // A whole value is written without a fraction, so 3.0 becomes "3" and can be read as a
        // plain run of digits.
        if (number == std::floor(number) && std::fabs(number) < 1e15) return fmt::format("{:.0f}", number);
        return fmt::format("{}", number);
    }
    if (value.is_string()) {
        // Text is passed on trimmed but not checked for being a number.
        std::string text(trim_blanks(value.get_ref<const std::string&>()));
        if (text.empty() || text == "0") return {};
        return text;
    }
    return {};
}

// Zero, false, empty text and empty containers all count as no duration. An object such as
// {"days": 0} is not empty here; normalize_interval turns it into "1 day".
bool is_empty_duration(const Json& duration) {
    if (duration.is_null()) return true;
    if (duration.is_string()) return duration.get_ref<const std::string&>().empty();
    if (duration.is_object() || duration.is_array()) return duration.empty();
    if (duration.is_number()) return duration.get<double>() == 0;
    if (duration.is_boolean()) return !duration.get<bool>();
    return false;
}

struct Units {
    std::optional<std::int64_t> weeks, days, hours, minutes, seconds;
    // Tests whether a unit was found, not its value: "0 days" counts as found.
    bool any() const { return weeks || days || hours || minutes || seconds; }
};

Units unit_words(std::string_view text) {
    return {first_unit(text, "week"), first_unit(text, "day"), first_unit(text, "hour"), first_unit(text, "minute"),
            first_unit(text, "second")};
}

std::optional<double> coordinate(std::string_view field) {
    if (field.empty()) return std::nullopt;
    // Letting just digits and dots through refuses signs, exponents, hex and words like "inf",
    // which strtod would accept.
    for (char c : field) {
        if (!is_digit(c) && c != '.') return std::nullopt;
    }
    const std::string text(field);
    char* end = nullptr;
    // strtod sets errno on a range error but does not reset it, so an old value has to be cleared
    // first.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The whole field must be used up: in "1.2.3" strtod stops at the second dot, and the field is
    // refused.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A whole coordinate stays a whole number in the stored JSON.
Json coordinate_json(double value) {
    // The upper bound is tested before the cast, since converting a double beyond the 64-bit range
    // is undefined.
    if (value == std::floor(value) && value < 9e15) return static_cast<std::int64_t>(value);
    return value;
}

// Takes a number or a text holding exactly one number: " 12.5 " gives 12.5, while "12m" and an
// empty text give nothing.
std::optional<double> number_of(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string text(trim_blanks(value.get_ref<const std::string&>()));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<std::int64_t> custom_number(const Json& id) {
    if (!id.is_string()) return std::nullopt;
    const auto& text = id.get_ref<const std::string&>();
    // At least one character must follow the prefix, so "c_" alone is refused.
    if (text.size() < 3 || text.compare(0, 2, "c_") != 0) return std::nullopt;
    std::string_view digits = std::string_view(text).substr(2);
    // The limit of 18 digits keeps the value within 64 bits, with room for next_custom_id to add
    // one.
    if (!std::all_of(digits.begin(), digits.end(), is_digit) || digits.size() > 18) return std::nullopt;
    return digits_value(digits);
}

Json start_location_of(const Json& record) {
    const Json& start = json_member(record, "StartLocation");
    const Json* coordinates = &json_member(start, "Coordinates");
    // The coordinates may stand directly in the start location or one level down under its
    // Properties; the direct place wins.
    if (!coordinates->is_object()) coordinates = &json_member(json_member(start, "Properties"), "Coordinates");
    const Json& longitude = json_member(*coordinates, "Longitude");
    const Json& latitude = json_member(*coordinates, "Latitude");
    // Longitude and latitude are both required, otherwise the mission has no start location. A
    // missing altitude is filled in with 100.
    if (longitude.is_null() || latitude.is_null()) return nullptr;
    const Json& altitude = json_member(*coordinates, "Altitude");
    return Json{{"longitude", longitude},
                {"latitude", latitude},
                {"altitude", altitude.is_null() ? Json(100) : altitude},
                {"name", json_field<std::string>(start, "Name").value_or("")}};
}

// One matching objective in any step is enough. Levels that are not lists are skipped, so an
// incomplete record gives false instead of an error.
bool has_expiring_objective(const Json& record) {
    const Json& steps = json_member(record, "Steps");
    if (!steps.is_array()) return false;
    for (const Json& step : steps) {
        const Json& objectives = json_member(step, "Objectives");
        if (!objectives.is_array()) continue;
        for (const Json& objective : objectives) {
            const auto type = json_field<std::string>(objective, "Type");
            if (type == "AIKillCycle" || type == "AIHandIn") return true;
        }
    }
    return false;
}

}  // namespace

// Gives an empty text for no duration, which mission_entry replaces by "1 day". An object {"days":
// 1, "hours": 12} becomes "1 days 12 hours"; the fixed plural does no harm because first_unit
// compares just the start of the word. Text passes unchanged and other values become their JSON
// text.
std::string normalize_interval(const Json& duration) {
    if (is_empty_duration(duration)) return {};
    if (duration.is_object()) {
        std::string text;
        for (const auto& [key, word] : {std::pair{"days", " days"}, std::pair{"hours", " hours"},
                                        std::pair{"minutes", " minutes"}, std::pair{"seconds", " seconds"}}) {
            const std::string amount = member_text(json_member(duration, key));
            if (amount.empty()) continue;
            if (!text.empty()) text += ' ';
            text += amount + word;
        }
        // An object whose known members are all zero or unusable stands for one day.
        return text.empty() ? "1 day" : text;
    }
    if (duration.is_string()) return duration.get<std::string>();
    return duration.dump();
}

// Adds up unit words and a clock part: "1 day 02:30:00" gives 86,400,000 + 9,000,000 = 95,400,000
// ms. An empty duration gives 0, whereas a text in which nothing counts gives one day, so callers
// can tell the two apart.
std::int64_t interval_to_ms(const Json& duration) {
    if (is_empty_duration(duration)) return 0;
    const std::string text = normalize_interval(duration);
    const Units units = unit_words(text);
    std::int64_t total = 0;
    // Each product and each sum is capped, so even absurd counts can't overflow.
    if (units.weeks) total = capped_sum(total, capped_product(*units.weeks, 7 * MS_24H));
    if (units.days) total = capped_sum(total, capped_product(*units.days, MS_24H));
    if (units.hours) total = capped_sum(total, capped_product(*units.hours, 3'600'000));
    if (units.minutes) total = capped_sum(total, capped_product(*units.minutes, 60'000));
    if (units.seconds) total = capped_sum(total, capped_product(*units.seconds, 1'000));
    if (const auto clock = first_clock(text)) {
        total = capped_sum(total, clock->hours * 3'600'000LL + clock->minutes * 60'000LL + clock->seconds * 1'000LL);
    }
    return total == 0 ? MS_24H : total;
}

std::string format_cooldown_label(const Json& duration) {
    if (is_empty_duration(duration)) return "?";
    const std::string text = normalize_interval(duration);
    const Units units = unit_words(text);
    // Unit words decide the label: "2 hours 30 minutes" becomes "2h 30m". The clock form is looked
    // at when no unit word was found, so "00:45:00" becomes "45m".
    if (units.any()) {
        std::string label;
        for (const auto& [amount, suffix] :
             {std::pair{units.weeks, 'w'}, std::pair{units.days, 'd'}, std::pair{units.hours, 'h'},
              std::pair{units.minutes, 'm'}, std::pair{units.seconds, 's'}}) {
            if (!amount) continue;
            if (!label.empty()) label += ' ';
            label += std::to_string(*amount) + suffix;
        }
        return label;
    }
    if (const auto clock = first_clock(text)) {
        if (clock->hours != 0) return fmt::format("{}h {}m", clock->hours, clock->minutes);
        return fmt::format("{}m", clock->minutes);
    }
    // A text in neither form is its own label.
    return text;
}

// Shows at most three units, starting with the largest that is not zero. 93,784,000 ms is 93,784 s
// and reads "1d 2h 3m", with the 4 s left out. Less than a second reads "0s", not "Ready", because
// the time is not over yet.
std::string format_countdown(std::int64_t ms) {
    if (ms <= 0) return "Ready";
    const std::int64_t total = ms / 1000;
    const std::int64_t days = total / 86'400, hours = total % 86'400 / 3'600, minutes = total % 3'600 / 60,
                       seconds = total % 60;
    if (days > 0) return fmt::format("{}d {}h {}m", days, hours, minutes);
    if (hours > 0) return fmt::format("{}h {}m {}s", hours, minutes, seconds);
    if (minutes > 0) return fmt::format("{}m {}s", minutes, seconds);
    return fmt::format("{}s", seconds);
}

// Gives nothing both for a missing start and for an unreadable one; remaining_ms tests for the
// missing start itself to keep the two apart.
std::optional<std::int64_t> cooldown_start_ms(const TrackedMission& entry) {
    if (!entry.cooldown_started_at) return std::nullopt;
    return parse_iso_unix_millis(*entry.cooldown_started_at);
}

std::optional<std::int64_t> remaining_ms(const TrackedMission& entry, std::int64_t now_ms) {
    // Three outcomes must be told apart by callers: the NEVER_STARTED marker, nothing for a start
    // that can't be read, and otherwise the time left, which is 0 once the cooldown is over.
    if (!entry.cooldown_started_at) return NEVER_STARTED;
    const auto start = cooldown_start_ms(entry);
    if (!start) return std::nullopt;
    // With both values held within MS_CAP either way, their difference can't overflow.
    const std::int64_t cooldown = std::clamp<std::int64_t>(entry.cooldown_ms, -MS_CAP, MS_CAP);
    const std::int64_t elapsed = std::clamp<std::int64_t>(now_ms - *start, -MS_CAP, MS_CAP);
    // One hour into a day's cooldown leaves 86,400,000 - 3,600,000 = 82,800,000 ms. A start in the
    // future makes the elapsed time negative, so more than the full cooldown is left.
    return std::max<std::int64_t>(0, cooldown - elapsed);
}

// Expects planet, longitude, latitude, altitude and name, separated by commas; the "/wp" prefix
// and each bracket are optional. Input that does not fit gives a default ParsedWaypoint, so
// callers see an empty planet instead of an error.
ParsedWaypoint parse_waypoint(std::string_view input) {
    std::string_view text = trim_blanks(input);
    if (text.empty()) return {};
    if (starts_with_nocase(text, "/wp")) {
        text.remove_prefix(3);
        while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '[') text.remove_prefix(1);
    text = trim_blanks(text);
    if (!text.empty() && text.back() == ']') text.remove_suffix(1);
    text = trim_blanks(text);

    std::string_view fields[4];
    // Just the first four commas separate fields, so the name may contain more: "P, 100, 200, 50,
    // Camp, north" has the name "Camp, north".
    for (auto& field : fields) {
        const auto comma = text.find(',');
        if (comma == std::string_view::npos) return {};
        field = trim_blanks(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    const std::string_view name = trim_blanks(text);
    if (fields[0].empty() || name.empty()) return {};
    const auto longitude = coordinate(fields[1]), latitude = coordinate(fields[2]), altitude = coordinate(fields[3]);
    // One bad number refuses the whole waypoint; no part of it is kept.
    if (!longitude || !latitude || !altitude) return {};
    ParsedWaypoint parsed;
    parsed.planet = std::string(fields[0]);
    parsed.start_location = Json{{"longitude", coordinate_json(*longitude)},
                                 {"latitude", coordinate_json(*latitude)},
                                 {"altitude", coordinate_json(sanitize_waypoint_altitude(*altitude))},
                                 {"name", sanitize_waypoint_name(std::string(name))}};
    return parsed;
}

// Strips the prefix and the outer brackets but does not check the fields, so half-typed input
// survives: "/wp [P, 1, 2, 3, Camp]" becomes "P, 1, 2, 3, Camp". waypoint_copy_string puts the
// wrapping back.
std::string normalize_waypoint_input(std::string_view input) {
    std::string_view text = trim_blanks(input);
    if (starts_with_nocase(text, "/wp")) text = trim_blanks(text.substr(3));
    while (!text.empty() && (text.front() == '[' || text.front() == ']')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '[' || text.back() == ']')) text.remove_suffix(1);
    return std::string(trim_blanks(text));
}

std::optional<std::string> waypoint_copy_string(const TrackedMission& entry) {
    const Json& location = entry.start_location;
    // Testing for the key first is needed because reading a missing key of a const object with []
    // is undefined.
    if (location.is_object() && location.contains("longitude")) {
        // The technical name is preferred for the command; the shown planet name stands in when
        // there is none.
        std::string planet = !entry.planet_technical.empty() ? entry.planet_technical : entry.planet;
        if (planet.empty()) planet = "?";
        const Json& longitude = location["longitude"];
        const Json latitude = json_member(location, "latitude");
        // Coordinates that are not numbers end the attempt here, without a fall back to the typed
        // waypoint.
        if (!number_of(longitude) || !number_of(latitude)) return std::nullopt;
        std::string name = json_field<std::string>(location, "name").value_or("");
        if (name.empty()) name = entry.name.empty() ? "?" : entry.name;
        return format_waypoint(planet, longitude, latitude, json_member(location, "altitude"), name);
    }
    if (!entry.waypoint.empty()) {
        // A waypoint that already has its prefix is returned as it stands, so it is not wrapped
        // twice.
        if (starts_with_nocase(entry.waypoint, "/wp")) return entry.waypoint;
        return "/wp [" + entry.waypoint + "]";
    }
    return std::nullopt;
}

// Fields not set here keep their defaults, so a new mission has no start time and has its notices
// on. The record's id is copied unchecked, so the caller must pass one that has an Id.
TrackedMission mission_entry(const Json& record, std::int64_t order) {
    TrackedMission entry;
    entry.id = json_member(record, "Id");
    entry.name = json_field<std::string>(record, "Name").value_or("?");
    const Json& planet = json_member(record, "Planet");
    entry.planet = json_field<std::string>(planet, "Name").value_or("Unknown");
    entry.planet_technical = json_field<std::string>(json_member(planet, "Properties"), "TechnicalName").value_or("");
    const Json& properties = json_member(record, "Properties");
    const Json& duration = json_member(properties, "CooldownDuration");
    entry.cooldown_duration = normalize_interval(duration);
    if (entry.cooldown_duration.empty()) entry.cooldown_duration = "1 day";
    entry.cooldown_starts_on = json_field<std::string>(properties, "CooldownStartsOn").value_or(STARTS_ON_COMPLETION);
    // A mission without a cooldown times one day, as its label says, rather than none.
    entry.cooldown_ms = interval_to_ms(duration);
    // interval_to_ms gives 0 just for an empty duration, the same case in which the text above
    // became "1 day".
    if (entry.cooldown_ms == 0) entry.cooldown_ms = MS_24H;
    entry.order = order;
    entry.start_location = start_location_of(record);
    entry.has_expiry = has_expiring_objective(record);
    return entry;
}

// Takes the largest number in use plus one and leaves gaps alone: c_1 and c_3 give c_4, and an
// empty list gives c_1. Once the highest entry is removed its id can come up again, so marks and
// snoozes kept under the old key should be dropped with DailyNotices::forget.
std::string next_custom_id(const std::vector<TrackedMission>& list) {
    std::int64_t largest = 0;
    for (const auto& entry : list) {
        if (const auto number = custom_number(entry.id)) largest = std::max(largest, *number);
    }
    return "c_" + std::to_string(largest + 1);
}

TrackedMission custom_entry(const CustomDailyResult& result, const std::vector<TrackedMission>& list) {
    TrackedMission entry;
    entry.id = next_custom_id(list);
    entry.is_custom = true;
    entry.name = result.name;
    // The list's size as order puts the new entry last when the others are numbered from 0 without
    // gaps.
    entry.order = static_cast<std::int64_t>(list.size());
    apply_custom_edit(entry, result);
    return entry;
}

// Overwrites just what the result carries: id, order, the running cooldown and the notice settings
// of an existing entry stay.
void apply_custom_edit(TrackedMission& entry, const CustomDailyResult& result) {
    entry.name = result.name;
    entry.cooldown_duration = result.cooldown_duration;
    entry.cooldown_starts_on = result.cooldown_starts_on;
    entry.cooldown_ms = result.cooldown_ms;
    entry.waypoint = result.waypoint;
    ParsedWaypoint parsed = parse_waypoint(result.waypoint);
    // Assigned even when the waypoint could not be parsed, so the location of an earlier waypoint
    // does not linger.
    entry.start_location = std::move(parsed.start_location);
    // A planet given in the result wins over the one named in the waypoint.
    entry.planet = !result.planet.empty() ? result.planet : parsed.planet;
}

// Picks the largest unit that divides the time exactly: 172,800,000 ms is 2 days, 129,600,000 ms
// is 36 hours and 5,400,000 ms is 90 minutes. The amount is then held between COOLDOWN_AMOUNT_MIN
// and COOLDOWN_AMOUNT_MAX, so a time outside them does not convert back to the same value.
CooldownAmount cooldown_amount(std::int64_t cooldown_ms) {
    auto held = [](std::int64_t amount) {
        return static_cast<int>(std::clamp<std::int64_t>(amount, COOLDOWN_AMOUNT_MIN, COOLDOWN_AMOUNT_MAX));
    };
    if (cooldown_ms % MS_24H == 0) return {held(cooldown_ms / MS_24H), UNIT_DAYS};
    if (cooldown_ms % 3'600'000 == 0) return {held(cooldown_ms / 3'600'000), UNIT_HOURS};
    // Parts of a minute are dropped, but at least one minute remains: 90,000 ms gives 1.
    return {held(std::max<std::int64_t>(1, cooldown_ms / 60'000)), UNIT_MINUTES};
}

// The unit is used as an index into COOLDOWN_UNITS without a check, so it must be one of its
// positions. For an amount of 1 the last letter of the word is cut off, which relies on captions
// whose plural just adds one letter.
std::string cooldown_duration_text(int amount, int unit) {
    std::string word = COOLDOWN_UNITS[unit].caption;
    for (char& c : word) c = lower(c);
    if (amount == 1) word.pop_back();
    return std::to_string(amount) + " " + word;
}

}  // namespace quillane
