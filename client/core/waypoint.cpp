/*
 * Turns loosely typed JSON values into the text of one in-game waypoint command. format_waypoint
 * reads the coordinates through as_number and takes planet, altitude and name from the functions
 * above it. Input they cannot read becomes a fallback value, not an error.
 */
#include "core/waypoint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace quillane {
namespace {

// Bytes of a multi-byte UTF-8 character are 0x80 or above and never match, so trim cannot cut into
// one.
bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

std::string trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_blank(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && is_blank(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// The first max_chars characters of UTF-8 text.
std::string utf8_prefix(const std::string& text, std::size_t max_chars) {
    std::size_t chars = 0, i = 0;
    while (i < text.size()) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. The stop comes only
        // at the next character's first byte: "éa" cut to 1 keeps both bytes of é.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == max_chars) break;
            ++chars;
        }
        ++i;
    }
    return text.substr(0, i);
}

std::string as_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    return value.dump();
}

std::optional<double> as_number(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    std::string text = trim(value.get<std::string>());
    // strtod reads nothing from an empty text and leaves end at its start, which the check below
    // would take for a full read of 0.
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    // The number must use up the whole text: "12.5" passes, "12m" does not.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return number;
}

std::string whole(double value) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

}  // namespace

std::string planet_technical_name(const Json& planet) {
    if (planet.is_string()) return planet.get<std::string>();
    if (!planet.is_object()) return {};
    if (auto props = planet.find("Properties"); props != planet.end() && props->is_object()) {
        // An empty TechnicalName counts as missing, and Name is tried instead.
        if (auto tech = props->find("TechnicalName");
            tech != props->end() && tech->is_string() && !tech->get_ref<const std::string&>().empty()) {
            return tech->get<std::string>();
        }
    }
    if (auto name = planet.find("Name"); name != planet.end() && name->is_string()) return name->get<std::string>();
    return {};
}

std::string sanitize_waypoint_name(const Json& name) {
    if (name.is_null()) return {};
    std::string text = as_text(name);
    // Commas separate the command's fields. They go before the trim, so that ", Base" ends as
    // "Base" without the blank.
    std::erase(text, ',');
    return utf8_prefix(trim(text), WAYPOINT_NAME_MAX);
}

double sanitize_waypoint_altitude(const Json& altitude) {
    std::optional<double> value = as_number(altitude);
    if (!value || *value == 0.0) return DEFAULT_ALTITUDE;
    return *value;
}

std::string format_waypoint(const Json& planet, const Json& lon, const Json& lat, const Json& alt, const Json& name) {
    std::optional<double> longitude = as_number(lon), latitude = as_number(lat);
    // One unreadable coordinate resets both: 120.6 with "x" gives 0, 0.
    if (!longitude || !latitude) longitude = latitude = 0.0;
    return "/wp [" + planet_technical_name(planet) + ", " + whole(*longitude) + ", " + whole(*latitude) + ", " +
           whole(sanitize_waypoint_altitude(alt)) + ", " + sanitize_waypoint_name(name) + "]";
}

}  // namespace quillane
