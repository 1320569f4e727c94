#pragma once
// The gallery's thumbnail store: the SQLite file "data/thumbs.db" below the working folder, one
// JPEG thumbnail per file and picture box, so a second visit shows thumbnails without decoding the
// captures again. Every thread that uses the cache opens its own connection on first use and closes
// it when the thread ends (connections are never shared); each switches the file to WAL and waits up
// to 5 s for another writer. Writes are short implicit transactions, one per put or prune.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quillane {

class ThumbnailCacheError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CachedThumbnail {
    std::vector<std::uint8_t> jpeg;
    int width = 0;
    int height = 0;
};

class ThumbnailCache {
public:
    // Opens the calling thread's connection (making the folder when missing) and creates the table
    // and its index if absent; raises ThumbnailCacheError when the file cannot be used.
    explicit ThumbnailCache(std::filesystem::path file);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // The row of that path and box made from the file at exactly that mtime; none for a miss,
    // and none when the file cannot be read (a damaged or locked cache counts as a miss).
    std::optional<CachedThumbnail> get(const std::string& path, double mtime, int width, int height);
    // Inserts or replaces the row of that path and box. Raises ThumbnailCacheError.
    void put(const std::string& path, double mtime, int width, int height, const CachedThumbnail& thumbnail);
    // Deletes the rows, of every box, whose path is not in keep; with extensions given (lower case,
    // without the dot) only the rows whose path ends in one of them, in any letter case, so a scan
    // of one kind leaves the other kind's rows. The kept paths go through a temporary table of the
    // connection, not one bound parameter each. Raises ThumbnailCacheError.
    void prune(const std::vector<std::string>& keep, const std::vector<std::string_view>& extensions = {});

private:
    sqlite3* connection();

    std::filesystem::path file_;
    std::uint64_t serial_;  // tells this cache's connections from those of an earlier cache at the same address
};

// The one cache of a process on one file, made on first use. The check is made once without and
// once under the lock, so two threads never make two; a failure is logged ("Failed to create
// thumbnail cache: ...") and gives null, and the next call tries again.
class ThumbnailCacheSlot {
public:
    explicit ThumbnailCacheSlot(std::filesystem::path file) : file_(std::move(file)) {}
    ThumbnailCache* get();

private:
    std::filesystem::path file_;
    std::mutex mutex_;  // guards the making of cache_
    std::atomic<ThumbnailCache*> ready_{nullptr};
    std::unique_ptr<ThumbnailCache> cache_;
};

// "data/thumbs.db" below the working folder (the program's own folder in a packaged build).
std::filesystem::path thumbnail_cache_file();

// The process's cache on thumbnail_cache_file(); lives until the process ends. Null while it cannot
// be made.
ThumbnailCache* get_thumbnail_cache();

}  // namespace quillane
