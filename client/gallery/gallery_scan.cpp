/*
 * Builds the gallery's list and feeds a view through its sink. run_gallery_scan walks the folders,
 * sorts, attaches the store's facts and hands the list over, then goes through it twice: once for
 * cached thumbnails, once for those that must be made. The cache is pruned only after both passes
 * ran to their end, because pruning relies on the complete list of found paths.
 */
#include "gallery/gallery_scan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "capture/capture_register.h"
#include "core/file_system.h"
#include "core/logging.h"
#include "gallery/thumbnail_cache.h"

namespace quillane {

namespace fs = std::filesystem;

namespace {

const Logger& scan_log() { return get_logger("Gallery"); }

constexpr std::string_view PREVIEW_SUFFIX = ".thumb.jpg";

std::optional<double> modification_time(const std::string& path) { return modification_seconds(path); }

// is_directory follows links, so without the symlink test a link to a parent folder could lead the
// walk in circles. The error codes keep an unreadable entry from throwing; it counts as no folder.
bool is_real_folder(const fs::directory_entry& entry) {
    std::error_code ec;
    return !entry.is_symlink(ec) && entry.is_directory(ec);
}

// Limits the prune to the kinds that were walked: a clips scan finds no screenshots, and their
// cached rows must not be deleted for that. The empty list of "all" means no limit. The extensions
// have to agree with those capture_kind_of knows.
std::vector<std::string_view> extensions_of(GalleryFilter filter) {
    if (filter == GalleryFilter::screenshots) return {"png", "jpg", "jpeg"};
    if (filter == GalleryFilter::clips) return {"mp4", "mkv", "webm"};
    return {};
}

}  // namespace

std::vector<GalleryItem> scan_capture_folder(const std::string& folder, std::string_view kind) {
    std::vector<GalleryItem> items;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return items;
    // Depth first, each folder's own files before its subfolders, the subfolders in listing order.
    std::vector<fs::path> pending{fs::path(folder)};
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::vector<fs::path> subfolders;
        fs::directory_iterator it(current, ec);
        if (ec) continue;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& entry = *it;
            if (is_real_folder(entry)) {
                subfolders.push_back(entry.path());
                continue;
            }
            const std::string name = entry.path().filename().string();
            // Previews end in "jpg" and would otherwise be listed as screenshots.
            if (name.starts_with('.') || name.ends_with(PREVIEW_SUFFIX)) continue;
            if (capture_kind_of(name) != kind) continue;
            std::string path = entry.path().string();
            const auto mtime = modification_time(path);
            if (!mtime) continue;  // gone since the listing
            items.push_back(GalleryItem{std::move(path), std::string(kind), *mtime, false, std::nullopt});
        }
        // The stack gives back its last entry first, hence the reversed push: with subfolders A
        // and B, B goes in before A, so A and everything below it is walked before B.
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) pending.push_back(std::move(*sub));
    }
    return items;
}

std::vector<GalleryItem> list_captures(const std::string& screenshot_folder, const std::string& clip_folder,
                                       GalleryFilter filter) {
    std::vector<GalleryItem> items;
    if (filter_takes(filter, KIND_SCREENSHOT)) items = scan_capture_folder(screenshot_folder, KIND_SCREENSHOT);
    if (filter_takes(filter, KIND_CLIP)) {
        auto clips = scan_capture_folder(clip_folder, KIND_CLIP);
        items.insert(items.end(), std::make_move_iterator(clips.begin()), std::make_move_iterator(clips.end()));
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const GalleryItem& a, const GalleryItem& b) { return a.mtime > b.mtime; });
    return items;
}

void attach_capture_facts(std::vector<GalleryItem>& items, Database& db) {
    if (items.empty()) return;
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const auto& item : items) paths.push_back(item.path);
    try {
        auto facts = CaptureRegister(db).get_screenshot_info_batch(paths);
        for (auto& item : items) {
            if (auto it = facts.find(item.path); it != facts.end()) item.screenshot_info = std::move(it->second);
        }
    } catch (const std::exception& error) {
        scan_log().warning("Failed to read the capture facts: {}", error.what());
    }
}

void run_gallery_scan(const GalleryScanRequest& request, GalleryScanSink& sink, const std::atomic<bool>& cancelled) {
    std::vector<GalleryItem> items = list_captures(request.screenshot_folder, request.clip_folder, request.filter);
    if (request.database) attach_capture_facts(items, *request.database);
    sink.items_ready(items);
    if (cancelled) return;

    ThumbnailCache* cache = request.cache ? request.cache() : get_thumbnail_cache();
    const int width = request.box_width;
    const int height = request.box_height;
    std::vector<std::string> found;
    found.reserve(items.size());
    std::vector<std::size_t> misses;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (cancelled) break;
        // Hits and misses are both recorded, since the prune deletes the rows of paths that are
        // not in this list.
        found.push_back(items[i].path);
        if (cache) {
            auto hit = cache->get(items[i].path, items[i].mtime, width, height);
            // A cached JPEG the sink cannot decode counts as a miss, so it is made again and the
            // new one replaces the bad row.
            if (hit && sink.thumbnail_ready(items[i], hit->jpeg)) continue;
        }
        misses.push_back(i);
    }
    for (std::size_t i : misses) {
        if (cancelled) break;
        GalleryItem& item = items[i];
        bool shown = false;
        try {
            if (auto made = request.make ? request.make(item, width, height) : std::nullopt) {
                if (cache) {
                    // A failed store is caught here on its own, so that the picture just made
                    // still reaches the view.
                    try {
                        cache->put(item.path, item.mtime, width, height, *made);
                    } catch (const std::exception& error) {
                        scan_log().debug("Failed to store the thumbnail of {}: {}", item.path, error.what());
                    }
                }
                shown = sink.thumbnail_ready(item, made->jpeg);
            }
        } catch (const std::exception& error) {
            scan_log().debug("Failed to make the thumbnail of {}: {}", item.path, error.what());
        }
        // Only clips are marked, as a clip may become readable once it is fully written; a
        // screenshot that fails stays unmarked.
        if (!shown && item.type == KIND_CLIP) item.pending = true;
    }
    // After a cancelled pass the found list may be cut short, and pruning with it would drop
    // thumbnails of files that still exist.
    if (cancelled) return;
    // An empty scan, such as one of a folder that is not there at the moment, must not prune: with
    // no paths to keep, every row of the scanned kinds would go.
    if (cache && !found.empty()) {
        try {
            cache->prune(found, extensions_of(request.filter));
        } catch (const std::exception& error) {
            scan_log().debug("Failed to prune the thumbnail cache: {}", error.what());
        }
    }
    sink.loaded(items);
}

}  // namespace quillane
