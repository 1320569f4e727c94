#include "core/rotating_log_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "core/civil_time.h"
#include "core/file_system.h"
#include "core/utf8_text.h"

namespace quillane {
namespace {

constexpr std::size_t STAMP_LENGTH = 19;  // "2026-01-31 12:34:56"

// The local time of a line's first 19 characters, or nullopt when they are not such a time.
std::optional<std::time_t> line_time(std::string_view line) {
    if (line.size() < STAMP_LENGTH) return std::nullopt;
    const auto parts = parse_stamp(line.substr(0, STAMP_LENGTH));
    if (!parts) return std::nullopt;
    std::tm local = *parts;
    const std::time_t when = std::mktime(&local);
    if (when == -1) return std::nullopt;
    return when;
}

// The log for reading by its user only (0600), also when an older file had wider rights. On
// Windows the per-user folder it lies in is the user's own already; children do not inherit it.
std::FILE* open_private(const std::filesystem::path& path, bool truncate) {
#ifdef _WIN32
    return open_file(path, truncate ? "wbN" : "abN");
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0600);
    if (fd < 0) return nullptr;
    ::fchmod(fd, 0600);
    std::FILE* file = ::fdopen(fd, truncate ? "wb" : "ab");
    if (!file) ::close(fd);
    return file;
#endif
}

}  // namespace

RotatingLogFile::RotatingLogFile(std::filesystem::path path, std::uintmax_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {}

RotatingLogFile::~RotatingLogFile() {
    if (file_) std::fclose(file_);
}

bool RotatingLogFile::open() {
    std::lock_guard lock(mutex_);
    if (file_) return true;
    file_ = open_private(path_, false);
    // The position of a file opened for appending is only defined after the first write.
    if (file_) std::fseek(file_, 0, SEEK_END);
    return file_ != nullptr;
}

void RotatingLogFile::write(std::string_view record) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    std::string line(record);
    line += '\n';
    long size = std::ftell(file_);
    if (max_bytes_ > 0 && size >= 0 && static_cast<std::uintmax_t>(size) + line.size() >= max_bytes_) roll_over();
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void RotatingLogFile::roll_over() {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::path backup = path_;
    backup += ".1";
    std::filesystem::rename(path_, backup, ec);  // replaces an older backup
    file_ = open_private(path_, !ec);
}

void prune_log_file(const std::filesystem::path& path, std::time_t now, std::int64_t max_age_s) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return;
    // Bytes that are not UTF-8 become U+FFFD, as a lenient text reader would show them.
    const std::string text = decode_utf8_lossy(buffer.str());

    std::string kept;
    bool keep_current = true;  // whether the dated line above is kept
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + start, next - start);
        if (auto when = line_time(line)) keep_current = static_cast<std::int64_t>(now - *when) <= max_age_s;
        if (keep_current) kept.append(line);
        start = next;
    }
    if (kept == buffer.str()) return;

    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << kept;
        out.flush();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return;
        }
    }
    // The kept lines take the temporary file's place, and with it its rights.
    std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    std::filesystem::rename(temp, path, ec);
    if (ec) std::filesystem::remove(temp, ec);
}

std::string format_local_time(std::time_t when) {
    const std::tm parts = local_parts(when);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

}  // namespace quillane
