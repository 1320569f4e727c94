#include "skills/skill_value_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/iso_time.h"
#include "core/json.h"
#include "core/text_format.h"

namespace quillane {

namespace {

constexpr std::string_view SKILL_FILE_EXPORTED_PREFIX = "# Exported:";

std::string skill_file_extension(std::string_view path) {
    std::string ext = std::filesystem::path(std::string(path)).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::string_view skill_file_trim(std::string_view text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool skill_file_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t MIN_CODE[] = {0, 0x80, 0x800, 0x10000};
        if (code < MIN_CODE[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Decimal text with "." as the point, an optional sign and an optional exponent.
std::optional<double> skill_file_number(std::string_view text) {
    text = skill_file_trim(text);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digits_start = i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent;
        if (exponent == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0;
    const char* first = text.data() + digits_start;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return HUGE_VAL;  // too large: refused as not finite
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return text[0] == '-' ? -value : value;
}

double skill_file_points(const std::string& name, std::optional<double> value, std::string_view shown) {
    if (!value) throw SkillFileError("Value for '" + name + "' is not a number: " + std::string(shown), true);
    if (!std::isfinite(*value) || *value < 0)
        throw SkillFileError("Value for '" + name + "' must be a finite number of 0 or more: " + std::string(shown),
                             true);
    return *value;
}

// The rows of a CSV or TSV text: quoted fields may hold the separator, doubled quotes and line breaks.
std::vector<std::vector<std::string>> skill_file_rows(std::string_view text, char separator) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    bool field_started = false;
    auto end_row = [&] {
        if (field_started || !row.empty()) row.push_back(std::move(field));
        rows.push_back(std::move(row));
        row.clear();
        field.clear();
        field_started = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
            field_started = true;
        } else if (c == separator) {
            row.push_back(std::move(field));
            field.clear();
            field_started = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_row();
        } else {
            field += c;
            field_started = true;
        }
    }
    if (field_started || !row.empty() || quoted) end_row();
    return rows;
}

SkillImport parse_skill_rows(std::string_view text, char separator) {
    SkillImport out;
    if (text.starts_with(SKILL_FILE_EXPORTED_PREFIX)) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        out.timestamp = std::string(skill_file_trim(line.substr(line.find(':') + 1)));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
        if (text.starts_with("\r\n")) text.remove_prefix(2);
        else if (!text.empty()) text.remove_prefix(1);
    }
    const auto rows = skill_file_rows(text, separator);
    if (rows.empty() || rows.front().size() < 2)
        throw SkillFileError("File must have at least two columns (Skill, Value)", true);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (row.size() < 2) continue;
        const std::string name(skill_file_trim(row[0]));
        const std::string_view value = skill_file_trim(row[1]);
        if (name.empty() || value.empty()) continue;
        out.values[name] = skill_file_points(name, skill_file_number(value), value);
    }
    return out;
}

double skill_json_points(const std::string& name, const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return skill_file_points(name, value.get<double>(), value.dump());
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        return skill_file_points(name, skill_file_number(text), text);
    }
    // null, a list or an object: no value at all rather than a badly written one.
    throw SkillFileError("Value for '" + name + "' is not a number: " + value.dump(), false);
}

SkillImport parse_skill_json(std::string_view text) {
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw SkillFileError(e.what(), true);
    }
    if (!document.is_object()) throw SkillFileError("JSON must be an object mapping skill names to values", true);
    SkillImport out;
    const Json* skills = &document;
    auto nested = document.find("skills");
    const bool wrapped = nested != document.end() && nested->is_object();
    if (wrapped) {
        skills = &*nested;
        auto stamp = document.find("exported_at");
        if (stamp != document.end() && !stamp->is_null())
            out.timestamp = stamp->is_string() ? stamp->get<std::string>() : stamp->dump();
    }
    for (const auto& [name, value] : skills->items()) {
        if (!wrapped && name == "exported_at") continue;
        out.values[name] = skill_json_points(name, value);
    }
    return out;
}

std::string skill_file_field(const std::string& field, char separator) {
    if (field.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) return field;
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string skill_file_stamp(std::chrono::system_clock::time_point when) {
    return format_utc_stamp(std::chrono::time_point_cast<std::chrono::microseconds>(when));
}

}  // namespace

SkillFileFormat skill_export_format(std::string_view path) {
    const std::string ext = skill_file_extension(path);
    if (ext == ".json") return SkillFileFormat::json;
    if (ext == ".tsv") return SkillFileFormat::tsv;
    return SkillFileFormat::csv;
}

std::string skill_export_time(std::optional<std::int64_t> last_scan, std::chrono::system_clock::time_point now) {
    if (last_scan) return skill_file_stamp(std::chrono::system_clock::time_point(std::chrono::seconds(*last_scan)));
    return skill_file_stamp(now);
}

std::string skill_date_time(int year, int month, int day) {
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    return skill_file_stamp(std::chrono::sys_days(date));
}

std::string skill_export_text(const std::map<std::string, double>& values, SkillFileFormat format,
                              const std::string& exported_at) {
    if (format == SkillFileFormat::json) {
        Json skills = Json::object();
        for (const auto& [name, points] : values) skills[name] = points;
        const Json document{{"exported_at", exported_at}, {"skills", std::move(skills)}};
        return document.dump(2, ' ', true) + "\n";
    }
    const char separator = format == SkillFileFormat::tsv ? '\t' : ',';
    std::string out = std::string(SKILL_FILE_EXPORTED_PREFIX) + " " + exported_at + "\r\n";
    out += std::string("Skill") + separator + "Value\r\n";
    for (const auto& [name, points] : values)
        out += skill_file_field(name, separator) + separator + format_real(points) + "\r\n";
    return out;
}

SkillImport parse_skill_file(std::string_view file_name, std::string_view text) {
    const std::string ext = skill_file_extension(file_name);
    if (ext != ".json" && ext != ".csv" && ext != ".tsv") throw SkillFileError("Unsupported file type: " + ext, true);
    if (!skill_file_utf8(text)) throw SkillFileError("The file is not UTF-8 text", true);
    if (ext == ".json") return parse_skill_json(text);
    return parse_skill_rows(text, ext == ".tsv" ? '\t' : ',');
}

}  // namespace quillane
