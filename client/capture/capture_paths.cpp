/*
 * Turns a capture's time, target and amount into a file path, then claims that path on disk before
 * a writer uses it. The screenshot and clip forms only choose the default folder and the extension
 * for build_capture_path, which claims nothing. reserve_capture_path is the step that creates the
 * folder and a hidden claim file, trying numbered names until one is free. Its caller must write
 * to the path it returns, not the one it asked for, and pass that same path to
 * release_capture_claim, because the claim's name is derived from it.
 */
#include "capture/capture_paths.h"

#include <cerrno>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "capture/capture_constants.h"
#include "chat_parser/chat_time.h"
#include "core/file_system.h"
#include "core/logging.h"

namespace quillane {
namespace {

const Logger& capture_paths_log() { return get_logger("Screenshot"); }

constexpr std::size_t MAX_TARGET_CHARS = 100;
// Far beyond any burst of captures in one second; keeps a broken folder from looping for ever.
constexpr int MAX_NAME_SUFFIX = 10'000;

// Takes unsigned char because plain char may be signed: the bytes of a multi-byte UTF-8 character
// would then be negative, count as below 32 and be replaced.
bool is_replaced(unsigned char c) {
    constexpr std::string_view forbidden = "<>:\"/\\|?*";
    return c < 32 || forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// The dash belongs here because replaced characters become dashes: "?Name?" turns into "-Name-"
// and ends as "Name".
bool is_trimmed(char c) { return c == ' ' || c == '.' || c == '-'; }

std::string trimmed(std::string text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_trimmed(text[begin])) ++begin;
    while (end > begin && is_trimmed(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// In UTF-8 a byte whose top two bits are 10 continues a character; every other byte starts one.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The first max_chars characters: a cut never falls inside a multi-byte character.
std::string first_characters(const std::string& text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        // The cut falls where the next character would start. With max_chars 2, the bytes 61 C3 A9
        // 62 hold three characters and are cut at index 3, which keeps the two-byte one whole.
        if (chars == max_chars) return text.substr(0, i);
        ++chars;
    }
    return text;
}

// Formats the wall-clock fields as they are, with no time zone conversion. The weekday and day of
// the year stay 0 in tm, so a format may not use them. A result that does not fit the 64-byte
// buffer comes back as empty text.
std::string format_time(CaptureTime time, std::string_view format) {
    const auto since_epoch = time.time_since_epoch();
    const auto days = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day ymd{days};
    const std::chrono::hh_mm_ss hms{std::chrono::floor<std::chrono::seconds>(since_epoch - days.time_since_epoch())};
    std::tm tm{};
    // tm counts years from 1900 and months from 0: 5 March 2024 is stored as 124, 2, 5.
    tm.tm_year = static_cast<int>(ymd.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    tm.tm_hour = static_cast<int>(hms.hours().count());
    tm.tm_min = static_cast<int>(hms.minutes().count());
    tm.tm_sec = static_cast<int>(hms.seconds().count());
    char buffer[64];
    const std::string fmt_text(format);
    const std::size_t n = std::strftime(buffer, sizeof buffer, fmt_text.c_str(), &tm);
    return std::string(buffer, n);
}

}  // namespace

std::string sanitize_filename(std::string_view name) {
    std::string cleaned(name);
    for (char& c : cleaned)
        if (is_replaced(static_cast<unsigned char>(c))) c = '-';
    // The first trim keeps stripped characters from using up the 100; the second is needed because
    // the cut can leave a space, dot or dash at the new end.
    return trimmed(first_characters(trimmed(std::move(cleaned)), MAX_TARGET_CHARS));
}

std::filesystem::path build_capture_path(const std::filesystem::path& base_dir,
                                         const std::filesystem::path& default_dir, bool daily_subfolder,
                                         std::string_view target_name, double amount, std::optional<CaptureTime> time,
                                         std::string_view extension) {
    // Read once for both the folder and the name, so a capture at midnight cannot land in one
    // day's folder with another day's time in its name.
    const CaptureTime when = time.value_or(local_now());
    std::filesystem::path folder = base_dir.empty() ? default_dir : base_dir;
    if (daily_subfolder) folder /= format_time(when, "%Y-%m-%d");
    std::string base = format_time(when, FILENAME_TIMESTAMP_FMT);
    if (!target_name.empty()) {
        // A name made only of characters that are stripped adds nothing, not a bare "_".
        const std::string cleaned = sanitize_filename(target_name);
        if (!cleaned.empty()) base += "_" + cleaned;
    }
    if (amount > 0) base += fmt::format("_{:.2f}", amount);
    return folder / (base + std::string(extension));
}

std::filesystem::path build_screenshot_path(const std::filesystem::path& base_dir, bool daily_subfolder,
                                            std::string_view target_name, double amount,
                                            std::optional<CaptureTime> time) {
    return build_capture_path(base_dir, default_screenshot_dir(), daily_subfolder, target_name, amount, time, ".png");
}

std::filesystem::path build_clip_path(const std::filesystem::path& base_dir, bool daily_subfolder,
                                      std::string_view target_name, double amount, std::optional<CaptureTime> time) {
    return build_capture_path(base_dir, default_clip_dir(), daily_subfolder, target_name, amount, time, ".mp4");
}

std::optional<std::filesystem::path> reserve_capture_path(const std::filesystem::path& wanted) {
    std::error_code ec;
    if (wanted.has_parent_path()) std::filesystem::create_directories(wanted.parent_path(), ec);
    if (ec) {
        capture_paths_log().error("Cannot create folder {}: {}", wanted.parent_path().string(), ec.message());
        return std::nullopt;
    }
    const std::string stem = wanted.stem().string();
    const std::string extension = wanted.extension().string();
    for (int n = 0; n <= MAX_NAME_SUFFIX; ++n) {
        // For "a.png" the names tried are "a.png", "a_1.png", "a_2.png" and so on up to the suffix
        // limit.
        std::filesystem::path candidate =
            n == 0 ? wanted : wanted.parent_path() / fmt::format("{}_{}{}", stem, n, extension);
        const std::filesystem::path claim = capture_claim_path(candidate);
        // Claiming comes before the check for an existing file. In the reverse order another
        // capture could finish under this name between the check and the claim.
        if (!create_new_file(claim)) {
            // A claim that exists means the name is taken, so the next one is tried; a different
            // error ends the search.
            if (errno == EEXIST) continue;
            capture_paths_log().error("Cannot create {}: {}", claim.string(), std::generic_category().message(errno));
            return std::nullopt;
        }
        // A file of that name from before is never replaced: its claim is given back and the
        // next name tried.
        if (!std::filesystem::exists(candidate, ec) && !ec) return candidate;
        // Also reached when the existence check itself failed: a name whose state is unknown
        // counts as taken.
        std::filesystem::remove(claim, ec);
    }
    capture_paths_log().error("No free file name for {}", wanted.string());
    return std::nullopt;
}

std::filesystem::path hidden_temp_path(const std::filesystem::path& target, std::string_view marker) {
    // "dir/b.png" with the marker ".claim" gives "dir/.b.claim.png". The extension stays last, and
    // the shared folder lets a finished file be moved into place by a plain rename.
    return target.parent_path() / ("." + target.stem().string() + std::string(marker) + target.extension().string());
}

std::filesystem::path capture_claim_path(const std::filesystem::path& final_path) {
    return hidden_temp_path(final_path, ".claim");
}

void release_capture_claim(const std::filesystem::path& final_path) {
    std::error_code ignored;
    // Errors are dropped so that this can also run after a failed save. A claim that could not be
    // removed keeps its name blocked for later captures.
    std::filesystem::remove(capture_claim_path(final_path), ignored);
}

}  // namespace quillane
