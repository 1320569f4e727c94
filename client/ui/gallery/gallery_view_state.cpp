/*
 * Carries a scan's results from its loader into records and on to the tiles on screen. The first
 * list replaces the records, so the host can build its grid; pictures then arrive one by one and
 * are matched by path, and the closing list names the clips that still need a retry. A record
 * without a tile is normal, as its month may not be shown, so handlers update whichever of the two
 * they find.
 */
#include "ui/gallery/gallery_view_state.h"

#include <QPixmap>

#include "gallery/thumbnail_cache.h"
#include "ui/gallery/media_upload_dialog.h"
#include "ui/gallery/thumbnail_loader.h"
#include "ui/gallery/thumbnail_widget.h"

namespace quillane {

// pending_ reads tools_ and ffmpeg_setting_, which works because the class declares it after both:
// members are built in declaration order.
GalleryViewState::GalleryViewState(int box_width, int box_height, Database* db, QuillaneClient* client,
                                   GalleryScanTools tools, std::string ffmpeg_setting, QObject* parent)
    : QObject(parent),
      box_width_(box_width),
      box_height_(box_height),
      db_(db),
      client_(client),
      tools_(std::move(tools)),
      ffmpeg_setting_(std::move(ffmpeg_setting)),
      pending_(box_width, box_height, tools_.retry ? tools_.retry : default_clip_thumbnail_maker(ffmpeg_setting_)) {
    // The record is updated even when its tile has gone, so a grid built later shows the picture
    // and make_tile does not queue the clip again.
    connect(&pending_, &PendingThumbnails::image_made, this, [this](const QString& path, const QImage& image) {
        const std::string p = path.toStdString();
        if (GalleryRecord* record = find(p)) {
            record->image = image;
            record->pending = false;
        }
        if (ThumbnailWidget* shown = tile(p)) shown->set_pixmap(QPixmap::fromImage(image));
    });
    // The record stays pending, so a new grid that includes this clip puts it back on the retry
    // list.
    connect(&pending_, &PendingThumbnails::gave_up, this, [this](const QString& path) {
        if (ThumbnailWidget* shown = tile(path.toStdString())) shown->set_no_preview();
    });
}

GalleryViewState::~GalleryViewState() { close_scan(); }

void GalleryViewState::start_scan(const GalleryFolders& folders, GalleryFilter filter) {
    if (loader_) loader_->retire(this);
    loader_ = nullptr;
    // With the index empty, find() returns null until take_items, while months() and days_of()
    // still answer from the old records_.
    index_.clear();
    tiles_.clear();
    pending_.clear();
    GalleryScanRequest request;
    request.screenshot_folder = folders.screenshots;
    request.clip_folder = folders.clips;
    request.filter = filter;
    request.box_width = box_width_;
    request.box_height = box_height_;
    request.database = db_;
    request.make = tools_.make ? tools_.make : default_thumbnail_maker(ffmpeg_setting_);
    request.cache = tools_.cache ? tools_.cache : std::function<ThumbnailCache*()>(get_thumbnail_cache);
    loader_ = new ThumbnailLoader(std::move(request));
    const int scan = ++scans_;
    // A retired loader's results already on their way are dropped by its number.
    connect(loader_, &ThumbnailLoader::items_ready, this, [this, scan](GalleryItemList items) {
        if (scan == scans_) take_items(items);
    });
    connect(loader_, &ThumbnailLoader::thumbnail_ready, this, [this, scan](const QString& path, const QImage& image) {
        if (scan == scans_) take_thumbnail(path, image);
    });
    connect(loader_, &ThumbnailLoader::loaded, this, [this, scan](GalleryItemList items) {
        if (scan == scans_) take_final(items);
    });
    loader_->start();
}

void GalleryViewState::close_scan(int wait_ms) {
    pending_.timer().stop();
    if (loader_) loader_->close(this, wait_ms);
    loader_ = nullptr;
    // Raising the number makes results the closed loader has already queued fail the comparison in
    // start_scan's handlers.
    ++scans_;
}

// The pointer goes into a vector, so it holds only until take_items or drop changes records_.
GalleryRecord* GalleryViewState::find(const std::string& path) {
    auto it = index_.find(path);
    return it == index_.end() ? nullptr : &records_[it->second];
}

std::vector<double> GalleryViewState::mtimes() const {
    std::vector<double> out;
    out.reserve(records_.size());
    for (const auto& r : records_) out.push_back(r.mtime);
    return out;
}

void GalleryViewState::take_items(const GalleryItemList& items) {
    records_.clear();
    records_.reserve(items->size());
    index_.clear();
    for (const GalleryItem& item : *items) {
        index_[item.path] = records_.size();
        records_.push_back(GalleryRecord::from_item(item));
    }
    // Cleared before the signal, because a host that builds its tiles in the slot refills this
    // list through make_tile.
    pending_.clear();
    emit items_arrived();
}

void GalleryViewState::take_thumbnail(const QString& path, const QImage& image) {
    const std::string p = path.toStdString();
    if (GalleryRecord* record = find(p)) record->image = image;
    if (ThumbnailWidget* shown = tile(p)) shown->set_pixmap(QPixmap::fromImage(image));
}

void GalleryViewState::take_final(const GalleryItemList& items) {
    for (const GalleryItem& item : *items) {
        if (!item.pending) continue;
        if (GalleryRecord* record = find(item.path)) record->pending = true;
        // Only clips on screen are queued now; the flag set above lets make_tile queue the others
        // when their month is shown.
        if (tile(item.path)) pending_.add(item.path);
    }
    pending_.start_if_needed();
    emit scan_finished();
}

void GalleryViewState::clear_tiles() {
    tiles_.clear();
    pending_.clear();
}

ThumbnailWidget* GalleryViewState::make_tile(const GalleryRecord& record, QWidget* parent) {
    auto* shown = new ThumbnailWidget(record, box_width_, box_height_, db_, parent);
    tiles_[record.path] = shown;
    if (record.pending && record.image.isNull()) pending_.add(record.path);
    connect(shown, &ThumbnailWidget::clicked, this, &GalleryViewState::tile_clicked);
    connect(shown, &ThumbnailWidget::upload_clicked, this,
            [this, parent](const QString& path) { upload(parent ? parent->window() : nullptr, path.toStdString()); });
    connect(shown, &ThumbnailWidget::deleted, this, [this](const QString& path) { drop(path.toStdString()); });
    return shown;
}

ThumbnailWidget* GalleryViewState::tile(const std::string& path) const {
    auto it = tiles_.find(path);
    // A destroyed widget leaves its entry behind, but QPointer then yields null, which callers
    // read as no tile.
    return it == tiles_.end() ? nullptr : it->second.data();
}

void GalleryViewState::drop(const std::string& path) {
    tiles_.erase(path);
    if (auto it = index_.find(path); it != index_.end()) {
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(it->second));
        // Records after the erased one move down a place: with A, B, C at 0, 1, 2, dropping A puts
        // B at 0, while B's old entry would now reach C.
        index_.clear();
        for (std::size_t i = 0; i < records_.size(); ++i) index_[records_[i].path] = i;
    }
    pending_.forget(path);
    emit item_removed(QString::fromStdString(path));
}

void GalleryViewState::upload(QWidget* host, const std::string& path) {
    // The result can arrive after the dialog has closed, so the callback checks that this object
    // still exists. Record and tile then get the same facts object and go on sharing it.
    QPointer<GalleryViewState> self(this);
    open_media_upload(host, path, db_, client_,
                      [self](const std::string& done, std::shared_ptr<ScreenshotInfo> facts, qint64) {
                          if (!self) return;
                          if (GalleryRecord* record = self->find(done)) record->facts = facts;
                          if (ThumbnailWidget* shown = self->tile(done)) shown->update_screenshot_info(facts);
                      });
}

}  // namespace quillane
