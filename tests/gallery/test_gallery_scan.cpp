// The gallery scan over capture folders made at test time: what a walk lists and in which order,
// the store's facts, the thumbnails from the cache and from the captures (scaling, the clip
// preview, FFmpeg kept away from files still being written), pruning and cancelling.
#include "gallery/gallery_scan.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "capture/capture_register.h"
#include "core/file_system.h"
#include "core/store/database.h"
#include "gallery/gallery_fixtures.h"
#include "gallery/thumbnail_cache.h"
#include "image_io/image_file.h"
#include "support/fake_ffmpeg.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Runs whole gallery scans against a private copy of the capture folders, a real cache file and,
// for some tests, a real store. A scan first reports the listed items, then a thumbnail for each
// item that has one, and last the final list with its pending marks; the sink records all three.
// The fixture counts calls to the thumbnail maker, which shows what came from the cache, and
// counts cache rows to show what was pruned. The tests find items by position, so they depend on
// the fixture's file times.
std::vector<std::string> names(const std::vector<GalleryItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(fs::path(item.path).filename().string());
    return out;
}

// Records what a scan reports.
struct RecordingSink : GalleryScanSink {
    std::vector<GalleryItem> ready;
    std::vector<std::string> thumbnails;
    std::map<std::string, cv::Size> sizes;
    std::optional<std::vector<GalleryItem>> final_list;
    std::function<void()> after_items;

    // The hook runs inside the callback, before any thumbnail is made, so a test can cancel at
    // exactly that point.
    void items_ready(const std::vector<GalleryItem>& items) override {
        ready = items;
        if (after_items) after_items();
    }
    // Decoding here keeps broken bytes out of the record and tells the scan about them through
    // false. The size is taken from the decoded picture, not from what the cache says about it.
    bool thumbnail_ready(const GalleryItem& item, const std::vector<std::uint8_t>& jpeg) override {
        const cv::Mat picture = decode_image(jpeg);
        if (picture.empty()) return false;
        thumbnails.push_back(fs::path(item.path).filename().string());
        sizes[fs::path(item.path).filename().string()] = picture.size();
        return true;
    }
    void loaded(const std::vector<GalleryItem>& items) override { final_list = items; }
};

// The capture folders of three months, made once: tests that change files work on a copy.
class GalleryScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The suite shares this one folder because making pictures and clips is the slow part. It
        // is freed by hand in TearDownTestSuite, and tests only read from it.
        source_ = new TempDir();
        testing::make_capture_folders(source_->path());
    }
    static void TearDownTestSuite() {
        delete source_;
        source_ = nullptr;
    }

    GalleryScan() {
        fs::copy(source_->path(), dir.path() / "caps", fs::copy_options::recursive);
        // A copy has new times: put the fixture's back.
        for (const auto& entry : fs::recursive_directory_iterator(source_->path())) {
            if (!entry.is_regular_file()) continue;
            const auto copy = dir.path() / "caps" / fs::relative(entry.path(), source_->path());
            // Rounding down gives the copy a whole-second time that can be compared with
            // local_time. A source whose time cannot be read counts as 0.
            testing::set_mtime(copy, std::floor(quillane::modification_seconds(entry.path()).value_or(0)));
        }
        shots = (dir.path() / "caps" / "shots").string();
        clips = (dir.path() / "caps" / "clips").string();
    }

    GalleryScanRequest request(GalleryFilter filter = GalleryFilter::all, int width = THUMB_WIDTH,
                               int height = THUMB_HEIGHT) {
        GalleryScanRequest r;
        r.screenshot_folder = shots;
        r.clip_folder = clips;
        r.filter = filter;
        r.box_width = width;
        r.box_height = height;
        auto real = default_thumbnail_maker(testing::GALLERY_FFMPEG);
        // The call is counted under the file name before the real maker runs, so made also holds
        // attempts that gave no thumbnail. A cache hit leaves no entry. Both lambdas hold this, so
        // a request must not outlive its fixture.
        r.make = [this, real](const GalleryItem& item, int w, int h) {
            ++made[fs::path(item.path).filename().string()];
            return real(item, w, h);
        };
        r.cache = [this] { return &cache; };
        return r;
    }

    RecordingSink scan(const GalleryScanRequest& r) {
        RecordingSink sink;
        std::atomic<bool> cancelled{false};
        run_gallery_scan(r, sink, cancelled);
        return sink;
    }

    // Counts through a connection of its own to the cache file. The condition is pasted into the
    // SQL as it stands, and the default 1 is true for every row. If the query cannot be prepared,
    // the step gives no row and the result is 0.
    long long rows(const std::string& where = "1") {
        long long n = 0;
        sqlite3* db = nullptr;
        sqlite3_open(cache_file.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM thumbnails WHERE " + where).c_str(), -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return n;
    }
    static TempDir* source_;
    TempDir dir;
    std::string shots;
    std::string clips;
    // Members are initialised in the order they are declared: dir must exist before this path is
    // built, and the path before cache opens it.
    std::string cache_file = dir.file("data/thumbs.db");
    ThumbnailCache cache{cache_file};
    std::map<std::string, int> made;
};

TempDir* GalleryScan::source_ = nullptr;

TEST_F(GalleryScan, ListsCapturesNewestFirstWithScreenshotsFirstAtEqualTimes) {
    const auto items = list_captures(shots, clips, GalleryFilter::all);
    EXPECT_EQ(names(items), (std::vector<std::string>{"small.mp4", "SHOT.PNG", "c.jpeg", "a.mp4", "b.mkv", "b.jpg",
                                                      "a1.png", "c.webm"}));
    EXPECT_EQ(items[1].type, "screenshot");
    EXPECT_EQ(items[3].type, "clip");
    // The path is the folder as given joined with what the walk found below it.
    EXPECT_EQ(items[5].path, shots + "/2025-02-14/b.jpg");
    EXPECT_DOUBLE_EQ(items[5].mtime, testing::local_time(2025, 2, 14, 9));

    EXPECT_EQ(names(list_captures(shots, clips, GalleryFilter::screenshots)),
              (std::vector<std::string>{"SHOT.PNG", "c.jpeg", "b.jpg", "a1.png"}));
    EXPECT_EQ(names(list_captures(shots, clips, GalleryFilter::clips)),
              (std::vector<std::string>{"small.mp4", "a.mp4", "b.mkv", "c.webm"}));
    // An empty folder name and a folder that does not exist both list nothing instead of failing.
    EXPECT_TRUE(list_captures("", dir.file("missing"), GalleryFilter::all).empty());
}

TEST_F(GalleryScan, OneFolderForBothKindsListsEachFileOnceAndNeverThePreview) {
    // The preview has a picture's extension, so in the screenshot folder it would pass for a
    // screenshot if the walk did not leave it out.
    for (const char* name : {"a.mp4", "a.thumb.jpg"}) fs::copy_file(fs::path(clips) / name, fs::path(shots) / name);
    const auto items = list_captures(shots, shots, GalleryFilter::all);
    const auto listed = names(items);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "a.mp4"), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "a.thumb.jpg"), 0);
    // Four screenshots and a.mp4 make five. Listing the clip twice or the preview as well would
    // give six.
    EXPECT_EQ(items.size(), 5u);
}

TEST_F(GalleryScan, ThumbnailsFitTheBoxAndClipsTakeTheirPreview) {
    const auto page = scan(request());
    ASSERT_TRUE(page.final_list);
    EXPECT_EQ(page.sizes.at("SHOT.PNG"), cv::Size(200, 112));
    EXPECT_EQ(page.sizes.at("c.jpeg"), cv::Size(200, 125));
    EXPECT_EQ(page.sizes.at("a1.png"), cv::Size(200, 100)) << "a small source is enlarged";
    EXPECT_EQ(page.sizes.count("b.jpg"), 0u) << "a side of 0 pixels makes no thumbnail";
    EXPECT_EQ(page.sizes.at("b.mkv"), cv::Size(200, 125)) << "the first frame of a clip without preview";
    EXPECT_EQ(page.sizes.count("c.webm"), 1u);
    // a.mp4's preview is plain green; its own frames are FFmpeg's test pattern.
    made.clear();
    const auto overlay = scan(request(GalleryFilter::all, 150, 100));
    // The same picture is 200 x 112 in the default box and 150 x 84 here, so the width is the
    // limiting side in both.
    EXPECT_EQ(overlay.sizes.at("SHOT.PNG"), cv::Size(150, 84));
    EXPECT_EQ(overlay.sizes.at("a.mp4"), cv::Size(150, 93));
    // Position 3 is a.mp4 in the newest-first order. The look-up needs the listed time, as a row
    // is found only by its exact time and box.
    auto hit = cache.get(clips + "/a.mp4", overlay.final_list->at(3).mtime, 150, 100);
    ASSERT_TRUE(hit);
    // Row 46, column 75 is the middle of the 150 x 93 thumbnail. Channels come in OpenCV's order
    // of blue, green, red, so high green with low red means the preview was used and not the test
    // pattern.
    const cv::Vec3b centre = decode_image(hit->jpeg).at<cv::Vec3b>(46, 75);
    EXPECT_GT(centre[1], 150);
    EXPECT_LT(centre[2], 80);

    const auto& final_list = *page.final_list;
    // The name has to be in the list, because the result of the search is dereferenced without a
    // check.
    const auto pending = [&](const std::string& name) {
        return std::find_if(final_list.begin(), final_list.end(),
                            [&](const GalleryItem& i) { return fs::path(i.path).filename() == name; })
            ->pending;
    };
    EXPECT_TRUE(pending("small.mp4"));
    EXPECT_FALSE(pending("b.jpg")) << "a screenshot without thumbnail is not retried";
    EXPECT_FALSE(pending("a.mp4"));
}

TEST_F(GalleryScan, TheSecondScanDecodesNothingAndATouchedFileIsMadeAgain) {
    scan(request());
    EXPECT_EQ(made.at("SHOT.PNG"), 1);
    made.clear();
    const auto again = scan(request());
    // Only what could not be made is tried again: the 1-pixel-wide picture and the small clip.
    EXPECT_EQ(made, (std::map<std::string, int>{{"b.jpg", 1}, {"small.mp4", 1}}));
    // Eight captures less b.jpg and small.mp4 leave six, so thumbnails from the cache are reported
    // to the sink just like new ones.
    EXPECT_EQ(again.thumbnails.size(), 6u);

    testing::set_mtime(fs::path(shots) / "SHOT.PNG", testing::local_time(2025, 3, 8));
    made.clear();
    const auto touched = scan(request());
    EXPECT_EQ(made.count("SHOT.PNG"), 1u);
    EXPECT_EQ(touched.ready.front().path, shots + "/SHOT.PNG") << "the touched file is now the newest";
    EXPECT_EQ(rows("path LIKE '%SHOT.PNG'"), 1) << "its row is replaced";

    // The box is part of a row's identity, so the overlay's size adds a second row and leaves the
    // first in place.
    scan(request(GalleryFilter::all, 150, 100));
    EXPECT_EQ(rows("path LIKE '%SHOT.PNG'"), 2) << "one row per box";

    // A row whose bytes do not decode is a miss.
    const auto a1 = touched.ready[6];
    // Path, time and box match the listed item, so the look-up itself succeeds and only the
    // decoding of the three bytes can fail.
    cache.put(a1.path, a1.mtime, THUMB_WIDTH, THUMB_HEIGHT, CachedThumbnail{{1, 2, 3}, 200, 100});
    made.clear();
    scan(request());
    EXPECT_EQ(made.count("a1.png"), 1u);
}

TEST_F(GalleryScan, AScanOfOneKindPrunesOnlyThatKind) {
    scan(request());
    const long long clip_rows = rows("path LIKE '%.mp4' OR path LIKE '%.mkv' OR path LIKE '%.webm'");
    // a.mp4, b.mkv and c.webm have a row each; small.mp4 has none because no thumbnail could be
    // made for it.
    ASSERT_EQ(clip_rows, 3);
    fs::remove(fs::path(shots) / "2025-03-07" / "c.jpeg");
    scan(request(GalleryFilter::screenshots));
    EXPECT_EQ(rows("path LIKE '%c.jpeg'"), 0) << "a vanished screenshot's row goes";
    // The screenshot scan did not list any clip, so pruning by its list alone would have dropped
    // all three clip rows.
    EXPECT_EQ(rows("path LIKE '%.mp4' OR path LIKE '%.mkv' OR path LIKE '%.webm'"), clip_rows);
    fs::remove(fs::path(clips) / "a.mp4");
    scan(request(GalleryFilter::all));
    EXPECT_EQ(rows("path LIKE '%a.mp4'"), 0);
    EXPECT_EQ(rows("path LIKE '%SHOT.PNG'"), 1);
}

TEST_F(GalleryScan, AnEmptyOrCancelledScanPrunesNothing) {
    scan(request());
    const long long before = rows();
    ASSERT_GT(before, 0);
    GalleryScanRequest empty = request();
    empty.screenshot_folder = dir.file("nothing-here");
    empty.clip_folder = "";
    const auto none = scan(empty);
    // The scan still ends with a final list, only an empty one. A folder that is missing looks the
    // same as one whose files are all gone, and pruning on that would empty the cache.
    EXPECT_TRUE(none.final_list && none.final_list->empty());
    EXPECT_EQ(rows(), before);

    // Its cached row is now out of date, so a scan that ran to its end would prune it. An
    // unchanged row count at the end shows that the cancelled runs did not.
    fs::remove(fs::path(shots) / "SHOT.PNG");
    for (bool during_items : {true, false}) {
        RecordingSink sink;
        std::atomic<bool> cancelled{false};
        GalleryScanRequest r = request();
        if (during_items) {
            sink.after_items = [&] { cancelled = true; };
        } else {
            // Cancelled while the thumbnails are made.
            r.make = [&](const GalleryItem&, int, int) {
                cancelled = true;
                return std::nullopt;
            };
            // Without a cache no item can be a hit, so the first one already reaches the maker and
            // sets the flag.
            r.cache = [] { return nullptr; };
        }
        run_gallery_scan(r, sink, cancelled);
        // Eight captures less the removed SHOT.PNG. The items are reported in both runs because
        // that step comes before the thumbnails.
        EXPECT_EQ(sink.ready.size(), 7u);
        EXPECT_FALSE(sink.final_list) << "a cancelled scan emits no final list";
    }
    EXPECT_EQ(rows(), before);
}

TEST_F(GalleryScan, ASmallClipIsNeverHandedToFfmpegAndEndsPending) {
    // The script appends its arguments to a file beside itself, named after it with .calls added,
    // then hands over to the real FFmpeg. Thumbnails are made as usual while the file shows which
    // clips were passed on.
    const std::string ffmpeg =
        testing::write_script(dir.path() / "ffmpeg", "echo \"$*\" >> \"$0.calls\"\nexec /usr/bin/ffmpeg \"$@\"");
    GalleryScanRequest r = request(GalleryFilter::clips);
    r.make = default_thumbnail_maker(ffmpeg);
    r.cache = [] { return nullptr; };
    const auto sink = scan(r);
    const std::string calls = testing::read_file(ffmpeg + ".calls");
    EXPECT_EQ(calls.find("small.mp4"), std::string::npos) << calls;
    EXPECT_NE(calls.find("b.mkv"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("a.mp4"), std::string::npos) << "a.mp4 has its preview";
    ASSERT_TRUE(sink.final_list);
    // small.mp4 is the newest clip and so comes first.
    EXPECT_TRUE(sink.final_list->front().pending);
}

TEST_F(GalleryScan, ItemsCarryTheStoresFactsAndAFailingStoreLeavesThemWithout) {
    Database db(dir.file("store.db"));
    CaptureRegister captures(db);
    // The path is written just as the scan builds it, folder as given plus file name, because the
    // facts are matched to items by path.
    captures.insert_screenshot(shots + "/SHOT.PNG", "screenshot", "2025-03-07T12:00:00");
    captures.update_screenshot_notes_by_path(shots + "/SHOT.PNG", "first light");
    GalleryScanRequest r = request();
    r.database = &db;
    const auto sink = scan(r);
    ASSERT_TRUE(sink.ready[1].screenshot_info);
    EXPECT_TRUE(sink.ready[1].screenshot_info->has_notes);
    EXPECT_FALSE(sink.ready[0].screenshot_info) << "no row, no facts";

    // The request still points at db. The object lives on with its connection closed, so the
    // store's reads fail while the scan goes on and lists all eight captures.
    db.close();
    const auto without = scan(r);
    EXPECT_EQ(without.ready.size(), 8u);
    EXPECT_FALSE(without.ready[1].screenshot_info);
    EXPECT_TRUE(without.final_list);
}

}  // namespace
}  // namespace quillane
