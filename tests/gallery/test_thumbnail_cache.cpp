// The thumbnail cache on a real SQLite file: look-ups by path, box and time, replacement, pruning
// by kind through the temporary table, a connection per thread, and the process slot that tries
// again after a failure.
#include "gallery/thumbnail_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::TempDir;

// Exercises the cache through its public calls on files in a fresh folder for each test. A row
// belongs to a path and a box and is valid for one file time, so a changed file misses and its new
// thumbnail takes the old row's place. Pruning drops the rows of paths that are not kept, in all
// their boxes. The slot hands out one cache for the process and opens it on demand.
CachedThumbnail bytes(std::uint8_t fill, int width = 20, int height = 10) {
    return {std::vector<std::uint8_t>(16, fill), width, height};
}

TEST(ThumbnailCache, FindsARowByPathBoxAndExactTime) {
    TempDir dir;
    ThumbnailCache cache(dir.path() / "data" / "thumbs.db");
    cache.put("/c/a.png", 100.5, 200, 130, bytes(1));
    cache.put("/c/a.png", 100.5, 150, 100, bytes(2, 15, 8));
    auto hit = cache.get("/c/a.png", 100.5, 200, 130);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->jpeg, bytes(1).jpeg);
    EXPECT_EQ(hit->width, 20);
    EXPECT_EQ(cache.get("/c/a.png", 100.5, 150, 100)->width, 15);
    // Both times are exact in binary, so the miss comes from the quarter second and not from
    // rounding.
    EXPECT_FALSE(cache.get("/c/a.png", 100.25, 200, 130)) << "another time is a miss";
    EXPECT_FALSE(cache.get("/c/b.png", 100.5, 200, 130));
    cache.put("/c/a.png", 101.0, 200, 130, bytes(3));
    EXPECT_FALSE(cache.get("/c/a.png", 100.5, 200, 130)) << "the newer thumbnail replaced the row";
    EXPECT_EQ(cache.get("/c/a.png", 101.0, 200, 130)->jpeg, bytes(3).jpeg);
}

TEST(ThumbnailCache, PrunesEveryBoxOfPathsNotKeptAndOnlyOfTheKindsNamed) {
    TempDir dir;
    ThumbnailCache cache(dir.path() / "thumbs.db");
    for (const char* path : {"/c/a.png", "/c/b.JPG", "/c/c.mp4", "/c/d.webm"}) {
        cache.put(path, 1, 200, 130, bytes(1));
        cache.put(path, 1, 150, 100, bytes(1));
    }
    // Only b.JPG is both of a named kind and not kept. The clips are not kept either, but their
    // extensions are not named.
    cache.prune({"/c/a.png"}, {"png", "jpg", "jpeg"});
    EXPECT_TRUE(cache.get("/c/a.png", 1, 150, 100));
    EXPECT_FALSE(cache.get("/c/b.JPG", 1, 200, 130)) << "the extension's letter case does not matter";
    EXPECT_FALSE(cache.get("/c/b.JPG", 1, 150, 100));
    EXPECT_TRUE(cache.get("/c/c.mp4", 1, 200, 130)) << "clips are left to a scan of clips";
    // Many kept paths need no parameter each.
    std::vector<std::string> keep(40'000, "/c/x.png");
    for (std::size_t i = 0; i < keep.size(); ++i) keep[i] = "/c/" + std::to_string(i) + ".png";
    // With more than 40,000 paths, one bound parameter for each would exceed SQLite's default
    // limit of 32,766.
    keep.push_back("/c/d.webm");
    // With no kinds named, pruning covers clips too, so c.mp4 goes this time.
    cache.prune(keep);
    EXPECT_FALSE(cache.get("/c/a.png", 1, 200, 130));
    EXPECT_FALSE(cache.get("/c/c.mp4", 1, 200, 130));
    EXPECT_TRUE(cache.get("/c/d.webm", 1, 200, 130));
}

TEST(ThumbnailCache, EachThreadWritesThroughItsOwnConnection) {
    TempDir dir;
    ThumbnailCache cache(dir.path() / "thumbs.db");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        writers.emplace_back([&cache, t] {
            for (int i = 0; i < 50; ++i)
                cache.put("/c/" + std::to_string(t) + "-" + std::to_string(i) + ".png", i, 200, 130, bytes(1));
        });
    }
    // All writers must be done before the rows are read, and a thread that is still joinable when
    // destroyed ends the program.
    for (auto& w : writers) w.join();
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(cache.get("/c/" + std::to_string(t) + "-49.png", 49, 200, 130));
}

TEST(ThumbnailCache, ADamagedFileFailsToOpenAndTheSlotTriesAgainLater) {
    TempDir dir;
    testing::write_file(dir.path() / "bad.db", std::string(4096, 'x'));
    EXPECT_THROW(ThumbnailCache(dir.path() / "bad.db"), ThumbnailCacheError);

    // A folder where the file should be: nothing can be made until it is gone.
    const auto place = dir.path() / "data" / "thumbs.db";
    std::filesystem::create_directories(place);
    ThumbnailCacheSlot slot(place);
    EXPECT_EQ(slot.get(), nullptr);
    // Removing the folder works because it is empty. The slot did not hold on to its failure, so
    // the next get opens the cache.
    std::filesystem::remove(place);
    ThumbnailCache* made = slot.get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(slot.get(), made) << "made once";
}

}  // namespace
}  // namespace quillane
