#pragma once
// The gallery scan: the walk of the two capture folders, the newest-first list with the store's
// facts of every file, then the thumbnails, first those in the cache, then the ones that must be
// made. It runs on the caller's thread (the views' loader thread) and reports through a sink;
// cancellation is checked between items, never inside a walk, a store query or a decode.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/gallery_item.h"
#include "gallery/thumbnail_making.h"

namespace quillane {

class Database;
class ThumbnailCache;

// The files of one folder and its subfolders that a walk of that kind takes, top down (a folder's
// files before those of its subfolders, each folder in the order the file system lists it). Links
// to folders are not followed, unreadable folders are skipped, and so are names beginning with
// "." (capture's unfinished outputs), clip previews (".thumb.jpg") and files that vanish before
// their time is read. An empty name or one that is not a folder gives nothing.
std::vector<GalleryItem> scan_capture_folder(const std::string& folder, std::string_view kind);

// Both walks as the filter asks (screenshots first), sorted newest first; items of equal times
// keep the walks' order.
std::vector<GalleryItem> list_captures(const std::string& screenshot_folder, const std::string& clip_folder,
                                       GalleryFilter filter);

// Gives each item the store's facts of its path, from one look-up of all paths; a failing store
// leaves every item without facts.
void attach_capture_facts(std::vector<GalleryItem>& items, Database& db);

struct GalleryScanRequest {
    std::string screenshot_folder;
    std::string clip_folder;
    GalleryFilter filter = GalleryFilter::all;
    int box_width = THUMB_WIDTH;
    int box_height = THUMB_HEIGHT;
    Database* database = nullptr;
    // Makes what the cache lacks; the views use default_thumbnail_maker.
    ThumbnailMaker make;
    // The cache, or null to run without one; by default get_thumbnail_cache.
    std::function<ThumbnailCache*()> cache;
};

// What a scan tells its view, on the scan's thread.
class GalleryScanSink {
public:
    virtual ~GalleryScanSink() = default;
    // The sorted list with facts and no thumbnails, once, before any thumbnail work.
    virtual void items_ready(const std::vector<GalleryItem>& items) = 0;
    // A thumbnail of the item; returns whether its JPEG decoded (and was handed on).
    virtual bool thumbnail_ready(const GalleryItem& item, const std::vector<std::uint8_t>& jpeg) = 0;
    // The final list with the pending marks, once, at the end of a scan that was not cancelled.
    virtual void loaded(const std::vector<GalleryItem>& items) = 0;
};

void run_gallery_scan(const GalleryScanRequest& request, GalleryScanSink& sink, const std::atomic<bool>& cancelled);

}  // namespace quillane
