/*
 * Reads skill values from JSON, CSV or TSV text and writes them out in the same three forms.
 * parse_skill_file picks a reader by the ending of the name, and both readers pass numbers through
 * one check that they are finite and not negative. A value that fails throws SkillFileError, so
 * the caller gets a finished SkillImport or none. One progress object goes through either reader
 * and counts bytes of the whole text. The export puts its time where the readers look for it: on a
 * first line above the table, or beside the skills in JSON.
 */
#include "skills/skill_value_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <istream>
#include <streambuf>
#include <vector>

#include <fmt/format.h>

#include "core/iso_time.h"
#include "core/json.h"
#include "core/text_format.h"
#include "core/utf8_text.h"

namespace quillane {

namespace {

// Written by skill_export_text and looked for by parse_skill_rows. If the two differed, the line
// would count as the header and, with its single field, be refused.
constexpr std::string_view SKILL_FILE_EXPORTED_PREFIX = "# Exported:";

// Lower case, so "Skills.CSV" gives ".csv"; a name without a dot gives an empty text, which
// parse_skill_file refuses.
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

// Decimal text with "." as the point, an optional sign and an optional exponent.
std::optional<double> skill_file_number(std::string_view text) {
    text = skill_file_trim(text);
    // The form is checked by hand before from_chars, which would also take "inf" and "nan". Digits
    // are counted on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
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
    // from_chars takes no leading "+", so it starts behind the sign, which is put back at the end:
    // "-2.5" is read as 2.5 and returned as -2.5.
    const char* first = text.data() + digits_start;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return HUGE_VAL;  // too large: refused as not finite
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return text[0] == '-' ? -value : value;
}

// Names and values of the file in a message: a prefix and the length of a long one.
constexpr std::size_t SKILL_FILE_QUOTE_CHARACTERS = 80;

std::string skill_file_quote(std::string_view text) { return excerpt(text, SKILL_FILE_QUOTE_CHARACTERS); }

double skill_file_points(const std::string& name, std::optional<double> value, std::string_view shown) {
    if (!value) {
        throw SkillFileError("Value for '" + skill_file_quote(name) + "' is not a number: " + skill_file_quote(shown),
                             true);
    }
    // The finite test is needed beside the sign test, as NaN is not below 0. Zero passes.
    if (!std::isfinite(*value) || *value < 0)
        throw SkillFileError("Value for '" + skill_file_quote(name) +
                                 "' must be a finite number of 0 or more: " + skill_file_quote(shown),
                             true);
    return *value;
}

// Calls progress every SKILL_FILE_PROGRESS_STEP bytes of the text.
class SkillFileProgressSteps {
public:
    SkillFileProgressSteps(const SkillFileProgress& progress, std::size_t total) : progress_(progress), total_(total) {}
    void at(std::size_t done) {
        if (!progress_ || done < next_) return;
        progress_(done, total_);
        // Counted from the place just reported: after a jump of several steps, as with one very
        // long row, the next report waits a full step instead of catching up.
        next_ = done + SKILL_FILE_PROGRESS_STEP;
    }

private:
    const SkillFileProgress& progress_;
    std::size_t total_;
    std::size_t next_ = SKILL_FILE_PROGRESS_STEP;
};

// The rows of a CSV or TSV text, one by one to on_row(fields): quoted fields may hold the
// separator, doubled quotes and line breaks. The fields' vector is reused from row to row.
template <class OnRow>
void skill_file_rows(std::string_view text, char separator, SkillFileProgressSteps& steps, std::size_t base,
                     OnRow&& on_row) {
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    // Tells an empty field from no field: "a," ends with an empty second field, while a blank line
    // gives a row without fields.
    bool field_started = false;
    auto end_row = [&] {
        if (field_started || !row.empty()) row.push_back(std::move(field));
        on_row(row);
        row.clear();
        field.clear();
        field_started = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote stands for one quote and a single one closes the field, so "a
                // ""b""" reads as a "b", with the last of the three quotes closing it.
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
            // A quote opens a quoted field only while the field is still empty, so 5" pipe keeps
            // its quote as text.
            quoted = true;
            field_started = true;
        } else if (c == separator) {
            row.push_back(std::move(field));
            field.clear();
            field_started = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_row();
            steps.at(base + i);
        } else {
            field += c;
            field_started = true;
        }
    }
    // Ends a last row that has no line break; after a final break nothing is pending, so no extra
    // row is given.
    if (field_started || !row.empty() || quoted) end_row();
}

SkillImport parse_skill_rows(std::string_view text, char separator, SkillFileProgressSteps& steps) {
    SkillImport out;
    const std::size_t size = text.size();
    if (text.starts_with(SKILL_FILE_EXPORTED_PREFIX)) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        // Cut at the first colon, the one in the prefix, so the colons of the time stay: "#
        // Exported: 10:30" gives "10:30".
        out.timestamp = std::string(skill_file_trim(line.substr(line.find(':') + 1)));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
        if (text.starts_with("\r\n")) text.remove_prefix(2);
        else if (!text.empty()) text.remove_prefix(1);
    }
    // The first row is the header by its place alone; its words are not compared. It must have two
    // fields, so a header of "Skill", a tab and "Value" in a .csv file is refused as one column.
    bool header = true;
    skill_file_rows(text, separator, steps, size - text.size(), [&](const std::vector<std::string>& row) {
        if (header) {
            if (row.size() < 2) throw SkillFileError("File must have at least two columns (Skill, Value)", true);
            header = false;
            return;
        }
        // Short rows and rows with an empty name or value are passed over, and columns after the
        // second are ignored; a value that is there but is not a number stops the whole import. A
        // repeated name keeps its last value.
        if (row.size() < 2) return;
        std::string name(skill_file_trim(row[0]));
        const std::string_view value = skill_file_trim(row[1]);
        if (name.empty() || value.empty()) return;
        const double points = skill_file_points(name, skill_file_number(value), value);
        out.values.insert_or_assign(std::move(name), points);
    });
    if (header) throw SkillFileError("File must have at least two columns (Skill, Value)", true);
    return out;
}

// A file's document: objects are sorted maps, so a member is found and added in time that grows
// with the logarithm of their number (a file of a million skills reads in seconds); a name that
// occurs twice keeps its last value.
using FileJson = nlohmann::json;

// Text goes through the same number reader as the table files, so a quoted "12.5" is accepted in
// the same form there and here.
double skill_json_points(const std::string& name, const FileJson& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return skill_file_points(name, value.get<double>(), value.dump());
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        return skill_file_points(name, skill_file_number(text), text);
    }
    // null, a list or an object: no value at all rather than a badly written one.
    throw SkillFileError("Value for '" + skill_file_quote(name) + "' is not a number: " +
                             skill_file_quote(value.dump(-1, ' ', false, FileJson::error_handler_t::replace)),
                         false);
}

// Hands the text to the JSON parser in slices, and says how far it got at each slice.
class SkillFileSlices : public std::streambuf {
public:
    SkillFileSlices(std::string_view text, SkillFileProgressSteps& steps) : text_(text), steps_(steps) {}

protected:
    // The stream calls this when the current slice is used up; it returns the next byte without
    // taking it. A text of two and a half steps comes as three slices, the last half a step long.
    int_type underflow() override {
        if (next_ >= text_.size()) return traits_type::eof();
        steps_.at(next_);
        const std::size_t size = std::min(SKILL_FILE_PROGRESS_STEP, text_.size() - next_);
        // The parser only reads: the buffer is never written through.
        char* begin = const_cast<char*>(text_.data() + next_);
        setg(begin, begin, begin + size);
        next_ += size;
        return traits_type::to_int_type(*begin);
    }

private:
    std::string_view text_;
    SkillFileProgressSteps& steps_;
    std::size_t next_ = 0;
};

// A type of its own, so the stop for depth is not caught by the handlers for the parser's errors.
struct SkillFileTooDeep {};

SkillImport parse_skill_json(std::string_view text, SkillFileProgressSteps& steps) {
    // The parser itself keeps no stack of its own per level, but whatever walks the document
    // afterwards does (writing a value into a message, say): deep files stop here.
    std::string last_key;  // the member being read, for the message about a number out of range
    auto check = [&](int depth, FileJson::parse_event_t event, FileJson& parsed) {
        if (event == FileJson::parse_event_t::object_start || event == FileJson::parse_event_t::array_start) {
            // The outermost object or array arrives with depth 0, so with a limit of N the depths
            // 0 to N - 1 pass: exactly N levels are allowed, as the message says.
            if (depth >= SKILL_FILE_MAX_DEPTH) throw SkillFileTooDeep{};
        } else if (event == FileJson::parse_event_t::key && parsed.is_string()) {
            last_key = parsed.get<std::string>();
        }
        return true;
    };
    FileJson document;
    try {
        SkillFileSlices slices(text, steps);
        std::istream in(&slices);
        document = FileJson::parse(in, check);
    } catch (const SkillFileTooDeep&) {
        throw SkillFileError(fmt::format("JSON nested too deeply (more than {} levels)", SKILL_FILE_MAX_DEPTH), true);
    } catch (const FileJson::out_of_range& e) {
        // A number no number type holds (1e999): named with its skill like any value out of range.
        if (last_key.empty()) throw SkillFileError("JSON must be an object mapping skill names to values", true);
        // Infinity never passes the finite test, so this call always throws and the code below
        // does not go on with a half-read document.
        skill_file_points(last_key, HUGE_VAL, json_overflowing_number(e.what()));
    } catch (const FileJson::parse_error& e) {
        // The library's message quotes what it read last, which may be a whole value.
        throw SkillFileError(excerpt(e.what()), true);
    }
    if (!document.is_object()) throw SkillFileError("JSON must be an object mapping skill names to values", true);
    SkillImport out;
    const FileJson* skills = &document;
    auto nested = document.find("skills");
    // Only an object under "skills" counts as the wrapper; in a plain file, a skill of that name
    // with a number is read like any other.
    const bool wrapped = nested != document.end() && nested->is_object();
    if (wrapped) {
        skills = &*nested;
        auto stamp = document.find("exported_at");
        if (stamp != document.end() && !stamp->is_null())
            out.timestamp = stamp->is_string() ? stamp->get<std::string>() : stamp->dump();
    }
    for (const auto& [name, value] : skills->items()) {
        // In a plain map exported_at is not a skill; inside the wrapper every name is.
        if (!wrapped && name == "exported_at") continue;
        out.values.insert_or_assign(name, skill_json_points(name, value));
    }
    return out;
}

// Undone by skill_file_rows: a "b" is written as "a ""b""". A name without separator, quote or
// line break goes out as it is.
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

// Any other ending, or none, gives CSV, whereas parse_skill_file refuses it.
SkillFileFormat skill_export_format(std::string_view path) {
    const std::string ext = skill_file_extension(path);
    if (ext == ".json") return SkillFileFormat::json;
    if (ext == ".tsv") return SkillFileFormat::tsv;
    return SkillFileFormat::csv;
}

// The last scan wins over now, so the stamp tells how old the values are and not when the file was
// made.
std::string skill_export_time(std::optional<std::int64_t> last_scan, std::chrono::system_clock::time_point now) {
    if (last_scan) return skill_file_stamp(std::chrono::system_clock::time_point(std::chrono::seconds(*last_scan)));
    return skill_file_stamp(now);
}

// Midnight UTC at the start of the day. The parts are not checked, so the caller must give a real
// date: February 30 would run on into March.
std::string skill_date_time(int year, int month, int day) {
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    return skill_file_stamp(std::chrono::sys_days(date));
}

std::string skill_export_text(const std::map<std::string, double>& values, SkillFileFormat format,
                              const std::string& exported_at) {
    if (format == SkillFileFormat::json) {
        const Json document{{"exported_at", exported_at}, {"skills", json_object_of_distinct(values)}};
        return document.dump(2, ' ', true) + "\n";
    }
    const char separator = format == SkillFileFormat::tsv ? '\t' : ',';
    // The stamp must come first and the header second: the reader looks for the prefix only at the
    // start and drops the first row after it.
    std::string out = std::string(SKILL_FILE_EXPORTED_PREFIX) + " " + exported_at + "\r\n";
    out += std::string("Skill") + separator + "Value\r\n";
    for (const auto& [name, points] : values)
        out += skill_file_field(name, separator) + separator + format_real(points) + "\r\n";
    return out;
}

SkillImport parse_skill_file(std::string_view file_name, std::string_view text, const SkillFileProgress& progress) {
    const std::string ext = skill_file_extension(file_name);
    if (ext != ".json" && ext != ".csv" && ext != ".tsv")
        throw SkillFileError("Unsupported file type: " + skill_file_quote(ext), true);
    if (!is_valid_utf8(text)) throw SkillFileError("The file is not UTF-8 text", true);
    SkillFileProgressSteps steps(progress, text.size());
    SkillImport out =
        ext == ".json" ? parse_skill_json(text, steps) : parse_skill_rows(text, ext == ".tsv" ? '\t' : ',', steps);
    // The steps report only at intervals, so this call tells of the end, and a short file gets
    // just this one. A refused file never reaches it.
    if (progress) progress(text.size(), text.size());
    return out;
}

}  // namespace quillane
