/*
 * Opens, creates and dates files, with separate Windows and POSIX code where the two systems
 * differ. The functions for unique names let the system create the name and report whether it was
 * taken, so the test and the creation are one step. Failure is told by a null, false or empty
 * result.
 */
#include "core/file_system.h"

#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillane {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    std::wstring wide_mode;
    // Mode letters are ASCII, so widening each char keeps its meaning.
    for (const char* c = mode; *c; ++c) wide_mode += static_cast<wchar_t>(*c);
    return ::_wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

namespace {

// Six random letters and digits, the part of a new name that no one can guess.
std::string random_part() {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Each thread seeds its own generator at first use, so no lock is needed.
    thread_local std::mt19937 random(std::random_device{}());
    // sizeof counts the closing null: 37 bytes hold 36 characters, and the last index is 35.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof LETTERS - 2);
    std::string text;
    for (int i = 0; i < 6; ++i) text += LETTERS[pick(random)];
    return text;
}

}  // namespace

bool create_new_file(const std::filesystem::path& path) {
#ifdef _WIN32
    const int fd = ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    ::_close(fd);
#else
    // O_EXCL makes a taken name fail with EEXIST, which make_unique_file looks for.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
#endif
    return true;
}

std::optional<std::filesystem::path> make_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                                      std::string_view suffix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = folder / (std::string(prefix) + random_part() + std::string(suffix));
        if (create_new_file(path)) return path;
        // Only a taken name is worth another try; a missing folder would fail the same way each
        // time.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> make_unique_folder(const std::filesystem::path& root, std::string_view prefix) {
#ifdef _WIN32
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = std::string(prefix) + random_part();
        std::error_code ec;
        // create_directory answers false for a folder that was there already: someone else's.
        if (std::filesystem::create_directory(root / name, ec)) return root / name;
        if (ec && ec != std::errc::file_exists) return std::nullopt;
    }
    return std::nullopt;
#else
    std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X's, so pattern must be writable and then holds
    // the result.
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return std::filesystem::path(pattern);
#endif
}

std::optional<double> modification_seconds(const std::filesystem::path& path) {
#ifdef _WIN32
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto since_1970 = std::chrono::file_clock::to_sys(written).time_since_epoch();
    return std::chrono::duration<double>(since_1970).count();
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    // 2 seconds and 500,000,000 nanoseconds give 2.5.
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
#endif
}

}  // namespace quillane
