/*
 * Makes one process the only chat-log reader of a store by holding an exclusive system lock on a
 * file beside it. acquire first looks for a live claim of this process in the registry, and opens
 * and locks the file only if there is none. The registry holds weak references, so a claim lasts
 * as long as its callers keep it; its destructor then closes the handle, which releases the lock.
 */
#include "core/store/database_claim.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/format.h>

namespace quillane {
namespace {

struct Registry {
    std::mutex mutex;                                               // guards claims
    std::map<std::string, std::weak_ptr<StoreReaderClaim>> claims;  // by lock file path
};

Registry& registry() {
    static Registry r;
    return r;
}

// The result is also the registry key, so spellings of one path must agree: /data/x/../a.db and
// /data/a.db both give /data/a.db.reader-lock.
std::string lock_path_for(const std::string& db_path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(db_path, ec);
    return (ec ? std::filesystem::path(db_path) : absolute.lexically_normal()).string() + ".reader-lock";
}

std::string busy_text(const std::string& db_path, const std::string& holder) {
    return fmt::format(
        "Another Quillane process{} is already reading the chat log into the store {}: only one may, or its rows "
        "would be stored twice. Let it finish or close it, then start again.",
        holder.empty() ? "" : " (process " + holder + ")", db_path);
}

}  // namespace

std::shared_ptr<StoreReaderClaim> StoreReaderClaim::acquire(const std::string& db_path) {
    const std::string path = lock_path_for(db_path);
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    // A second handle could not lock the file even within this process, so a live claim must be
    // found here and shared.
    if (auto held = r.claims[path].lock()) return held;

#ifdef _WIN32
    const std::wstring wide = std::filesystem::path(path).wstring();
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error(fmt::format("Cannot open the reader lock file {} (error {})", path, GetLastError()));
    }
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        CloseHandle(file);
        throw StoreReaderBusy(busy_text(db_path, ""));
    }
    auto claim = std::shared_ptr<StoreReaderClaim>(new StoreReaderClaim(path, reinterpret_cast<std::intptr_t>(file)));
#else
    // Opened without O_TRUNC: a process that then fails to get the lock must leave the holder's id
    // readable.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error(fmt::format("Cannot open the reader lock file {}: {}", path, std::strerror(errno)));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, since pread and close may overwrite errno.
        const int error = errno;
        char buffer[32] = {};
        const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
        ::close(fd);
        if (error != EWOULDBLOCK) {
            throw std::runtime_error(
                fmt::format("Cannot lock the reader lock file {}: {}", path, std::strerror(error)));
        }
        std::string holder = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
        throw StoreReaderBusy(busy_text(db_path, holder));
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Emptied first, or writing 99 over 12345 would leave 45 on a second line. The id only serves
    // the busy message, so a failed write does not cost the claim.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t wrote = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    auto claim = std::shared_ptr<StoreReaderClaim>(new StoreReaderClaim(path, fd));
#endif
    r.claims[path] = claim;
    return claim;
}

StoreReaderClaim::~StoreReaderClaim() {
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    ::close(static_cast<int>(handle_));
#endif
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    auto found = r.claims.find(lock_path_);
    // Once the handle is closed, another thread may claim the same path anew; that entry is not
    // expired and must stay.
    if (found != r.claims.end() && found->second.expired()) r.claims.erase(found);
}

}  // namespace quillane
