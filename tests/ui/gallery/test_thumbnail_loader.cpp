// The scan on its Qt thread as the views receive it (the list, the thumbnails, the final list,
// queued to the GUI thread), retiring a running loader without waiting for it, and the retries of
// pending clip thumbnails on the "gallery-retry" thread.
#include "ui/gallery/thumbnail_loader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QPointer>

#include "gallery/gallery_fixtures.h"
#include "gallery/thumbnail_cache.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/gallery/pending_thumbnails.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::run_events_until;
using testing::TempDir;

// A maker that holds the scan until released.
struct Gate {
    // Guards both fields below, since the scan thread and the test thread each touch them.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // Counts every call of pass(), including those that go straight through once the gate is open.
    int entered = 0;

    // Runs on the scan thread: it announces the arrival first, then blocks. One condition variable
    // carries both messages, arrival and release, so each change wakes everyone and the predicates
    // sort out whom it concerns. The gate is not closed again after release(), so later items do
    // not block.
    void pass() {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Returns false after 10 seconds without an arrival, so a scan that does not reach the maker
    // fails the test instead of hanging it.
    bool wait_entered() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return entered > 0; });
    }
};

class ThumbnailLoaderTest : public ::testing::Test {
protected:
    // The times fix the newest-first order the tests expect: 2000, 1000, then 500 for the clip.
    // Each is set after its file is written, because writing would move it again.
    ThumbnailLoaderTest() {
        testing::set_mtime(testing::write_picture(dir.path() / "shots" / "new.png", 400, 260), 2000);
        testing::set_mtime(testing::write_picture(dir.path() / "shots" / "old.jpg", 64, 64), 1000);
        testing::set_mtime(testing::write_bytes(dir.path() / "clips" / "growing.mp4", 500), 500);
    }

    // The cache callback hands out a pointer into this fixture, so a loader must be done with its
    // scan before the fixture goes away.
    GalleryScanRequest request() {
        GalleryScanRequest r;
        r.screenshot_folder = (dir.path() / "shots").string();
        r.clip_folder = (dir.path() / "clips").string();
        r.make = default_thumbnail_maker("/usr/bin/ffmpeg");
        r.cache = [this] { return &cache; };
        return r;
    }

    TempDir dir;
    // Declared after dir because its path comes from there; members are destroyed in reverse, so
    // the cache goes before the directory holding its file.
    ThumbnailCache cache{dir.path() / "thumbs.db"};
};

TEST_F(ThumbnailLoaderTest, DeliversTheListThenEachThumbnailThenTheFinalList) {
    auto* loader = new ThumbnailLoader(request());
    QObject view;
    std::vector<std::string> seen;
    std::vector<QSize> sizes;
    GalleryItemList final_list;
    // The view is the context object, so signals emitted on the scan thread run these lambdas on
    // the test thread while events are processed. That is why the vectors need no lock.
    QObject::connect(loader, &ThumbnailLoader::items_ready, &view,
                     [&](GalleryItemList items) { seen.push_back("items " + std::to_string(items->size())); });
    QObject::connect(loader, &ThumbnailLoader::thumbnail_ready, &view, [&](const QString& path, const QImage& image) {
        seen.push_back(fs::path(path.toStdString()).filename().string());
        sizes.push_back(image.size());
    });
    QObject::connect(loader, &ThumbnailLoader::loaded, &view, [&](GalleryItemList items) {
        seen.push_back("loaded");
        final_list = items;
    });
    loader->start();
    // The final list comes last, so once it is set the earlier signals have been handled as well.
    ASSERT_TRUE(run_events_until([&] { return final_list != nullptr; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"items 3", "new.png", "old.jpg", "loaded"}));
    // The first thumbnail is new.png: 400 x 260 halves exactly to 200 x 130.
    EXPECT_EQ(sizes.front(), QSize(200, 130));
    // The oldest file, growing.mp4, is at the back. It counts among the 3 items but sent no
    // thumbnail.
    EXPECT_TRUE(final_list->back().pending) << "the clip still being written";
    // QPointer turns null when the loader is destroyed, which lets the test watch for the deletion
    // without touching a dangling pointer.
    QPointer<ThumbnailLoader> gone(loader);
    loader->retire(&view);
    EXPECT_TRUE(run_events_until([&] { return gone.isNull(); }));
}

TEST_F(ThumbnailLoaderTest, ARetiredLoaderStopsReportingAndDeletesItselfWhenItsThreadEnds) {
    Gate gate;
    GalleryScanRequest r = request();
    // The real maker is copied out before r.make is replaced, and the wrapper keeps its own copy;
    // calling r.make from inside would call the wrapper again.
    auto real = r.make;
    r.make = [&gate, real](const GalleryItem& item, int w, int h) {
        gate.pass();
        return real(item, w, h);
    };
    auto* loader = new ThumbnailLoader(r);
    QObject view;
    int thumbnails = 0;
    bool loaded = false;
    QObject::connect(loader, &ThumbnailLoader::thumbnail_ready, &view, [&] { ++thumbnails; });
    QObject::connect(loader, &ThumbnailLoader::loaded, &view, [&] { loaded = true; });
    QPointer<ThumbnailLoader> watch(loader);
    loader->start();
    // Without this wait, retire() could come before the scan has reached the maker, and the case
    // of a running loader would not be tested.
    ASSERT_TRUE(gate.wait_entered());
    loader->retire(&view);
    // The gate is still shut here, so a retire() that waited for the thread would not have
    // returned.
    EXPECT_FALSE(watch.isNull()) << "a running loader is not waited for";
    gate.release();
    ASSERT_TRUE(run_events_until([&] { return watch.isNull(); }));
    // The scan did go on to make a picture after the release, yet nothing reached the view. The
    // check comes after the loader is gone, when it can send no more.
    EXPECT_EQ(thumbnails, 0);
    EXPECT_FALSE(loaded);
}

TEST_F(ThumbnailLoaderTest, ClosingWaitsBrieflyAndDeletesAFinishedLoader) {
    auto* loader = new ThumbnailLoader(request());
    QPointer<ThumbnailLoader> watch(loader);
    loader->start();
    QObject view;
    loader->close(&view, 10'000);
    // No events are run between close() and this check, so the loader must be deleted within the
    // call and not by a later event.
    EXPECT_TRUE(watch.isNull());
}

TEST(PendingThumbnails, RetriesOnItsThreadUntilTheClipGivesAPictureOrGivesUp) {
    // Shared by both clips and raised on the retry thread, hence atomic. The first round makes
    // tries 1 and 2, the second 3 and 4, so late.mp4 succeeds in the second round whichever clip
    // goes first.
    std::atomic<int> tries{0};
    PendingThumbnails pending(150, 100, [&tries](const std::string& path, int w, int h) {
        ++tries;
        if (path == "/c/late.mp4" && tries >= 3) {
            // Half the asked height of 100 gives the 150 x 50 that the image_made check expects.
            QImage image(w, h / 2, QImage::Format_RGB888);
            image.fill(Qt::green);
            return image;
        }
        return QImage();
    });
    std::vector<std::string> made;
    std::vector<std::string> gave_up;
    int rounds = 0;
    QObject::connect(&pending, &PendingThumbnails::image_made, [&](const QString& path, const QImage& image) {
        made.push_back(path.toStdString());
        EXPECT_EQ(image.size(), QSize(150, 50));
    });
    QObject::connect(&pending, &PendingThumbnails::gave_up,
                     [&](const QString& path) { gave_up.push_back(path.toStdString()); });
    QObject::connect(&pending, &PendingThumbnails::round_done, [&] { ++rounds; });
    pending.add("/c/late.mp4");
    pending.add("/c/never.mp4");
    pending.start_if_needed();
    EXPECT_TRUE(pending.timer().isActive());
    EXPECT_EQ(pending.timer().interval(), 2000);
    // The rounds are driven by hand, each once the previous one was answered.
    for (int round = 1; round <= PendingRetries::MAX_RETRIES + 1; ++round) {
        // never.mp4 may fail MAX_RETRIES times and still be kept; the one extra round is where it
        // is given up.
        pending.run_round();
        ASSERT_TRUE(run_events_until([&] { return rounds == round; })) << round;
        if (round <= PendingRetries::MAX_RETRIES) {
            EXPECT_TRUE(gave_up.empty()) << round;
        }
    }
    EXPECT_EQ(made, std::vector<std::string>{"/c/late.mp4"});
    EXPECT_EQ(gave_up, std::vector<std::string>{"/c/never.mp4"});
    // A clip leaves the list both by success and by giving up, and an empty list stops the timer.
    EXPECT_TRUE(pending.retries().empty());
    EXPECT_FALSE(pending.timer().isActive());
}

}  // namespace
}  // namespace quillane
