#pragma once
// What the gallery page and the gallery overlay share: the running scan (retired, never waited
// for, when the next one starts; its late results told apart by a scan number), the view's own
// records of the last scan, the tiles of the month on screen, the retries of their pending clips,
// a deletion dropping the record at once, and the upload handoff refreshing the tile and the
// record. Each host lays out its own sidebar and grid from the records. GUI thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "gallery/gallery_grouping.h"
#include "gallery/gallery_scan.h"
#include "ui/gallery/gallery_record.h"
#include "ui/gallery/pending_thumbnails.h"
#include "ui/gallery/thumbnail_loader.h"

namespace quillane {

class Database;
class QuillaneClient;
class ThumbnailLoader;
class ThumbnailWidget;

// What a view scans with; the defaults are the program's (the real maker, the process cache).
struct GalleryScanTools {
    ThumbnailMaker make;                     // empty: default_thumbnail_maker(ffmpeg setting)
    std::function<ThumbnailCache*()> cache;  // empty: get_thumbnail_cache
    ClipThumbnailMaker retry;                // empty: default_clip_thumbnail_maker(ffmpeg setting)
};

class GalleryViewState : public QObject {
    Q_OBJECT

public:
    GalleryViewState(int box_width, int box_height, Database* db, QuillaneClient* client, GalleryScanTools tools,
                     std::string ffmpeg_setting, QObject* parent = nullptr);
    ~GalleryViewState() override;

    // Retires the running scan and starts another; the records stay until its list arrives.
    void start_scan(const GalleryFolders& folders, GalleryFilter filter);
    // Cancels the running scan, waits for it at most wait_ms and retires it if still running.
    void close_scan(int wait_ms = 500);
    int scans_started() const { return scans_; }
    ThumbnailLoader* loader() const { return loader_; }

    std::vector<GalleryRecord>& records() { return records_; }
    GalleryRecord* find(const std::string& path);
    std::vector<double> mtimes() const;
    std::vector<MonthCount> months() const { return count_months(mtimes()); }
    // The records of one month, newest first, as indexes into records().
    std::vector<DayGroup> days_of(YearMonth month) const { return group_days(mtimes(), month); }

    // A new grid: the tiles and the retry list start empty.
    void clear_tiles();
    // A tile of a record for the grid, connected and entered in the tile map; a pending record
    // without picture joins the retry list.
    ThumbnailWidget* make_tile(const GalleryRecord& record, QWidget* parent);
    ThumbnailWidget* tile(const std::string& path) const;
    void start_retries() { pending_.start_if_needed(); }
    PendingThumbnails& pending() { return pending_; }

    // The opening procedure of the upload dialog with host as the dialog's parent.
    void upload(QWidget* host, const std::string& path);

signals:
    // A scan's list arrived: the host lists its months and shows one.
    void items_arrived();
    // A tile's capture was deleted and its record dropped: the host recounts.
    void item_removed(const QString& path);
    void tile_clicked(const QString& path, const QString& type);
    // The scan's end (tests wait on it).
    void scan_finished();

private:
    void take_items(const GalleryItemList& items);
    void take_thumbnail(const QString& path, const QImage& image);
    void take_final(const GalleryItemList& items);
    void drop(const std::string& path);

    int box_width_;
    int box_height_;
    Database* db_;
    QuillaneClient* client_;
    GalleryScanTools tools_;
    std::string ffmpeg_setting_;
    ThumbnailLoader* loader_ = nullptr;
    int scans_ = 0;
    std::vector<GalleryRecord> records_;
    std::map<std::string, std::size_t> index_;  // path -> records_ index
    std::map<std::string, QPointer<ThumbnailWidget>> tiles_;
    PendingThumbnails pending_;
};

}  // namespace quillane
