#pragma once
// The text log file: appended line by line, moved to its one backup when it would grow too large.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace quillane {

constexpr std::uintmax_t LOG_FILE_MAX_BYTES = 262'144;
constexpr std::int64_t LOG_MAX_AGE_S = 3600;

class RotatingLogFile {
public:
    // Backups are the same name with ".1" appended; with backups 0 the file is simply truncated.
    RotatingLogFile(std::filesystem::path path, std::uintmax_t max_bytes = LOG_FILE_MAX_BYTES);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Opens the file for appending; false when it cannot be opened.
    bool open();

    // Writes one record (its lines and a final line feed). Before writing, a file whose size plus
    // the record would reach the limit becomes the backup and a new file is started.
    void write(std::string_view record);

    const std::filesystem::path& path() const { return path_; }

private:
    void roll_over();

    std::filesystem::path path_;
    std::uintmax_t max_bytes_;
    std::mutex mutex_;  // guards file_: one whole record at a time
    std::FILE* file_ = nullptr;
};

// Removes from the log file every dated line older than max_age_s seconds before now; a line
// without a time stamp (the continuation of a traceback) goes or stays with the dated line above
// it, and lines before the first dated line stay. Any error leaves the file as it was.
void prune_log_file(const std::filesystem::path& path, std::time_t now, std::int64_t max_age_s = LOG_MAX_AGE_S);

// The local time as "%Y-%m-%d %H:%M:%S".
std::string format_local_time(std::time_t when);

}  // namespace quillane
