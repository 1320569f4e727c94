#pragma once
// The skill value files the user exports from and imports into the skills page: JSON
// ({"exported_at", "skills"}), CSV and TSV ("# Exported: <time>", a "Skill","Value" header, one
// row per skill). Pure text work; the page chooses the paths and shows the messages.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json_parse.h"

namespace quillane {

enum class SkillFileFormat { csv, tsv, json };

// The export's form by the chosen name's extension, without regard to case: ".json", ".tsv",
// anything else CSV.
SkillFileFormat skill_export_format(std::string_view path);

// The export time: the last scan time (Unix seconds) in UTC to the second, else now with its
// microseconds (left out when zero); "2024-03-01T12:00:00+00:00".
std::string skill_export_time(std::optional<std::int64_t> last_scan, std::chrono::system_clock::time_point now);
// A chosen date at midnight UTC in the same form: "2024-03-01T00:00:00+00:00".
std::string skill_date_time(int year, int month, int day);

// The file's text. Names sorted by code point; points in their shortest round-trip form with
// ".0" on whole numbers; CSV and TSV lines end with CR LF and quote only where needed.
std::string skill_export_text(const std::map<std::string, double>& values, SkillFileFormat format,
                              const std::string& exported_at);

// A file that cannot be imported. format_error: the text is not of the file's format (it is shown
// after "Invalid file format:"); otherwise the message is shown alone.
class SkillFileError : public std::runtime_error {
public:
    SkillFileError(const std::string& message, bool format_error)
        : std::runtime_error(message), format_error_(format_error) {}
    bool format_error() const { return format_error_; }

private:
    bool format_error_;
};

struct SkillImport {
    std::map<std::string, double> values;
    std::optional<std::string> timestamp;  // the file's own export time, when it has one
};

// How far a read has come: bytes of the text read so far, and the text's size. Called now and
// then (every SKILL_FILE_PROGRESS_STEP bytes), on the reading thread.
using SkillFileProgress = std::function<void(std::size_t done, std::size_t total)>;
inline constexpr std::size_t SKILL_FILE_PROGRESS_STEP = 256 * 1024;

// JSON nested deeper than this is refused ("nested too deeply"): no skill file has more than two
// levels, and the recursive steps after parsing must not run out of stack on a crafted file. The
// limit of every outside value; this reader counts levels itself, as it reads in slices.
inline constexpr int SKILL_FILE_MAX_DEPTH = JSON_MAX_DEPTH;

// Reads the file's text by the extension of its name. Values must be finite and 0 or more; one
// that is not fails the whole file, an empty CSV or TSV value is skipped. Throws SkillFileError,
// whose message quotes names and values of the file shortened (a prefix and the length).
SkillImport parse_skill_file(std::string_view file_name, std::string_view text, const SkillFileProgress& progress = {});

}  // namespace quillane
