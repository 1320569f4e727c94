#include "core/durable_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <chrono>
#include <thread>
#endif

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <fmt/format.h>

#include "core/civil_time.h"
#include "core/uuid.h"

namespace quillane {
namespace {

std::FILE* open_for_writing(const std::filesystem::path& path) {
#ifdef _WIN32
    // The wide name: a narrow one goes through the ANSI code page and loses what it cannot show.
    return ::_wfopen(path.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

bool force_to_disk(std::FILE* file) {
#ifdef _WIN32
    return ::_commit(::_fileno(file)) == 0;
#else
    return ::fsync(::fileno(file)) == 0;
#endif
}

// Renames from over to. Windows refuses to replace a file while another rename onto it is under
// way or a reader holds it open without sharing its deletion, each for a moment only ("access
// denied"): two writers of one cache file meet there. The rename is tried again a few times over
// about a fifth of a second before the refusal stands.
void rename_over(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& code) {
    std::filesystem::rename(from, to, code);
#ifdef _WIN32
    for (int attempt = 1; code == std::errc::permission_denied && attempt <= 20; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
        std::filesystem::rename(from, to, code);
    }
#endif
}

}  // namespace

void write_file_durably(const std::filesystem::path& path, const std::string& text) {
    std::FILE* file = open_for_writing(path);
    if (!file) throw std::runtime_error(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    ok = force_to_disk(file) && ok;
    int saved_errno = errno;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) throw std::runtime_error(fmt::format("cannot write {}: {}", path.string(), std::strerror(saved_errno)));
}

void replace_file(const std::filesystem::path& path, const std::string& text, bool durable) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    if (durable) {
        write_file_durably(temporary, text);
    } else {
        std::FILE* file = open_for_writing(temporary);
        if (!file)
            throw std::runtime_error(fmt::format("cannot open {}: {}", temporary.string(), std::strerror(errno)));
        bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        int saved_errno = errno;
        ok = std::fclose(file) == 0 && ok;
        if (!ok)
            throw std::runtime_error(
                fmt::format("cannot write {}: {}", temporary.string(), std::strerror(saved_errno)));
    }
    std::error_code code;
    rename_over(temporary, path, code);
    if (code) throw std::filesystem::filesystem_error("cannot rename", temporary, path, code);
}

bool write_file_replacing(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    static std::atomic<std::uint64_t> written{0};
    // A process's own mark: two programs writing the same cache never meet either.
    static const std::string mark = new_random_uuid().substr(0, 8);
    const std::filesystem::path temporary =
        path.parent_path() / fmt::format(".{}.{}-{}.tmp", path.filename().string(), mark, ++written);
    const auto fail = [&](std::string reason) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        if (error) *error = std::move(reason);
        return false;
    };
    std::FILE* file = open_for_writing(temporary);
    if (!file) return fail(fmt::format("cannot write {}: {}", temporary.string(), std::strerror(errno)));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int saved_errno = errno;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) return fail(fmt::format("cannot write {}: {}", temporary.string(), std::strerror(saved_errno)));
    std::error_code code;
    rename_over(temporary, path, code);
    if (code) return fail(code.message());
    return true;
}

std::filesystem::path set_aside_name(const std::filesystem::path& path, std::string_view label) {
    std::time_t now = std::time(nullptr);
    const std::tm local = local_parts(now);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = fmt::format("{}.{}-{}", path.string(), label, stamp);
    std::filesystem::path candidate(base);
    std::error_code ec;
    for (int n = 2; std::filesystem::symlink_status(candidate, ec).type() != std::filesystem::file_type::not_found;
         ++n) {
        candidate = std::filesystem::path(fmt::format("{}-{}", base, n));
    }
    return candidate;
}

}  // namespace quillane
