// The gallery scan of 20,000 captures in daily folders: the walk, sort and store facts up to the
// list a view receives (warm file-system cache), the cache pass per item (look-up and the JPEG
// decoded into a QImage, as the loader does), the making of one thumbnail from a 1080p screenshot
// and from a clip's preview image, a first scan's making per item (counter: the seconds 20,000
// such files would take), and the prune after a scan of 20,000 paths.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "capture/capture_register.h"
#include "core/store/database.h"
#include "gallery/gallery_scan.h"
#include "gallery/thumbnail_cache.h"
#include "ui/gallery/thumbnail_loader.h"

namespace {

using namespace quillane;
namespace fs = std::filesystem;

constexpr int DAYS = 200;
constexpr int PER_DAY = 100;

void set_time(const fs::path& path, double seconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

cv::Mat shaded(int width, int height) {
    cv::Mat picture(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / width),
                                                    static_cast<uchar>(y * 255 / height), static_cast<uchar>(90));
    cv::putText(picture, "Atrox Young 1234.56 PED", {width / 10, height / 2}, cv::FONT_HERSHEY_SIMPLEX, width / 640.0,
                {240, 240, 240}, 2);
    return picture;
}

// 20,000 tiny files in daily folders, a store with a row for every tenth, a cache with every
// thumbnail, and a 1080p screenshot and a clip preview to make thumbnails from.
struct Captures {
    fs::path root = fs::temp_directory_path() / fmt::format("quillane-bench-gallery-{}", ::getpid());
    std::string shots = (root / "shots").string();
    std::string clips = (root / "clips").string();
    std::unique_ptr<Database> db;
    std::unique_ptr<ThumbnailCache> cache;
    std::vector<GalleryItem> items;
    std::string big_png = (root / "big.png").string();
    std::string clip = (root / "one" / "clip.mp4").string();

    Captures() {
        cv::setNumThreads(1);  // as the program runs
        fs::remove_all(root);
        for (int day = 0; day < DAYS; ++day) {
            const fs::path folder = fs::path(shots) / fmt::format("day-{:03d}", day);
            fs::create_directories(folder);
            for (int i = 0; i < PER_DAY; ++i) {
                const fs::path file = folder / fmt::format("shot_{:03d}.png", i);
                std::ofstream(file) << 'x';
                set_time(file, 1.7e9 + day * 86400.0 + i * 60.0);
            }
        }
        fs::create_directories(clips);
        db = std::make_unique<Database>((root / "store.db").string());
        cache = std::make_unique<ThumbnailCache>(root / "thumbs.db");
        items = list_captures(shots, clips, GalleryFilter::all);
        CaptureRegister captures(*db);
        std::vector<std::uint8_t> jpeg;
        cv::imencode(".jpg", shaded(200, 112), jpeg, {cv::IMWRITE_JPEG_QUALITY, 85});
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i % 10 == 0) captures.insert_screenshot(items[i].path, "screenshot", "2024-01-01T00:00:00");
            cache->put(items[i].path, items[i].mtime, THUMB_WIDTH, THUMB_HEIGHT, CachedThumbnail{jpeg, 200, 112});
        }
        cv::imwrite(big_png, shaded(1920, 1080));
        fs::create_directories(fs::path(clip).parent_path());
        std::ofstream(clip) << std::string(20'000, 'x');
        cv::imwrite(clip_preview_path(clip), shaded(320, 200), {cv::IMWRITE_JPEG_QUALITY, 80});
    }
    ~Captures() {
        cache.reset();
        db.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Captures& captures() {
    static Captures c;
    return c;
}

void BM_GalleryListToItemsReady(benchmark::State& state) {
    Captures& c = captures();
    for (auto _ : state) {
        auto items = list_captures(c.shots, c.clips, GalleryFilter::all);
        attach_capture_facts(items, *c.db);
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["items"] = static_cast<double>(c.items.size());
}
BENCHMARK(BM_GalleryListToItemsReady)->Unit(benchmark::kMillisecond);

// One item of the cache pass: the look-up and the decode the loader makes of a hit.
void BM_GalleryCachePassPerItem(benchmark::State& state) {
    Captures& c = captures();
    std::size_t i = 0;
    for (auto _ : state) {
        const GalleryItem& item = c.items[i++ % c.items.size()];
        auto hit = c.cache->get(item.path, item.mtime, THUMB_WIDTH, THUMB_HEIGHT);
        QImage image = jpeg_to_qimage(hit->jpeg);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_GalleryCachePassPerItem)->Unit(benchmark::kMicrosecond);

// One timed turn; out of line so that a profile can count the turns alone.
[[gnu::noinline]] void thumbnail_turn(const std::string& path, const std::string& kind) {
    auto made = make_thumbnail_jpeg(path, kind, THUMB_WIDTH, THUMB_HEIGHT, std::nullopt);
    benchmark::DoNotOptimize(made->jpeg.data());
}

void BM_ThumbnailFromPng1080p(benchmark::State& state) {
    Captures& c = captures();
    for (auto _ : state) thumbnail_turn(c.big_png, "screenshot");
}
BENCHMARK(BM_ThumbnailFromPng1080p)->Unit(benchmark::kMillisecond);

void BM_ThumbnailFromClipPreview(benchmark::State& state) {
    Captures& c = captures();
    for (auto _ : state) {
        auto made = make_thumbnail_jpeg(c.clip, "clip", THUMB_WIDTH, THUMB_HEIGHT, std::nullopt);
        benchmark::DoNotOptimize(made->jpeg.data());
    }
}
BENCHMARK(BM_ThumbnailFromClipPreview)->Unit(benchmark::kMillisecond);

// A first scan's making pass per 1080p screenshot (made, stored, decoded); the counter is what
// 20,000 of them would take.
void BM_GalleryFirstScanPerScreenshot(benchmark::State& state) {
    Captures& c = captures();
    GalleryItem item{c.big_png, "screenshot", 1.0, false, std::nullopt};
    double step = 1.0;
    std::chrono::duration<double> spent{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto made = make_thumbnail_jpeg(item.path, item.type, THUMB_WIDTH, THUMB_HEIGHT, std::nullopt);
        c.cache->put(item.path, step++, THUMB_WIDTH, THUMB_HEIGHT, *made);
        QImage image = jpeg_to_qimage(made->jpeg);
        benchmark::DoNotOptimize(image.bits());
        spent += std::chrono::steady_clock::now() - start;
    }
    state.counters["first_scan_s_20000"] = 20'000.0 * spent.count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GalleryFirstScanPerScreenshot)->Unit(benchmark::kMillisecond);

void BM_GalleryPrune20000(benchmark::State& state) {
    Captures& c = captures();
    std::vector<std::string> keep;
    for (const auto& item : c.items) keep.push_back(item.path);
    const std::vector<std::uint8_t> bytes(64, 1);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 100; ++i)
            c.cache->put(fmt::format("/gone/{}.png", i), 1, THUMB_WIDTH, THUMB_HEIGHT, CachedThumbnail{bytes, 1, 1});
        state.ResumeTiming();
        c.cache->prune(keep, {"png", "jpg", "jpeg"});
    }
}
BENCHMARK(BM_GalleryPrune20000)->Unit(benchmark::kMillisecond);

}  // namespace
