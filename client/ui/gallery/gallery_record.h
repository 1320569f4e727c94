#pragma once
// A view's own copy of one scanned capture: the scan's item with its thumbnail once known and the
// store's facts in a shared object, which the view's record and the tile that shows it hold
// together (both on the GUI thread), so a note saved through the tile is in the view's record too.
#include <memory>
#include <string>

#include <QImage>

#include "gallery/gallery_item.h"

namespace quillane {

struct GalleryRecord {
    std::string path;
    std::string type;
    double mtime = 0;
    bool pending = false;
    QImage image;
    std::shared_ptr<ScreenshotInfo> facts;  // null: no row, or no store

    static GalleryRecord from_item(const GalleryItem& item) {
        GalleryRecord r{item.path, item.type, item.mtime, item.pending, {}, nullptr};
        if (item.screenshot_info) r.facts = std::make_shared<ScreenshotInfo>(*item.screenshot_info);
        return r;
    }
};

}  // namespace quillane
