// Building one month of 600 tiles on the gallery page (updates suspended while the grid is
// laid out), switching to it from a month of one: the work a click on a month entry costs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QEventLoop>

#include <fmt/format.h>

#include "core/config.h"
#include "gallery/thumbnail_cache.h"
#include "ui/gallery/gallery_page.h"
#include "ui/gallery/gallery_view_state.h"
#include "ui/shell/app_signals.h"

namespace {

using namespace quillane;
namespace fs = std::filesystem;

double local(int year, int month, int day, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return static_cast<double>(std::mktime(&t));
}

void touch(const fs::path& path, double seconds) {
    std::ofstream(path) << 'x';
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void BM_GalleryMonthOf600Tiles(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / fmt::format("quillane-bench-month-{}", ::getpid());
    fs::remove_all(root);
    fs::create_directories(root / "shots");
    for (int i = 0; i < 600; ++i)
        touch(root / "shots" / fmt::format("shot_{:03d}.png", i), local(2025, 3, 1 + i / 30, i % 60));
    touch(root / "shots" / "february.png", local(2025, 2, 10, 0));
    {
        SharedConfig config;
        config.update([&](AppConfig& c) {
            c.screenshot_directory = (root / "shots").string();
            c.clip_directory = (root / "clips").string();
        });
        AppSignals app_signals;
        ThumbnailCache cache(root / "thumbs.db");
        GalleryScanTools tools;
        tools.cache = [&cache] { return &cache; };
        tools.make = [](const GalleryItem&, int, int) { return std::nullopt; };
        GalleryPage page(GalleryPageServices{config, app_signals, nullptr, nullptr, tools});
        bool done = false;
        QObject::connect(&page.state(), &GalleryViewState::scan_finished, [&] { done = true; });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        page.resize(1200, 800);
        page.show();
        // The old tiles go, then what the switch posted (the new tiles' polish, the grid's layout,
        // the page's repaint) is delivered, as the event loop's next turn would. Only a delivery of
        // every type empties Qt's queue of posted events: without it the queue grows by each
        // round's events and every deletion scans it.
        const auto settle = [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::sendPostedEvents();
        };
        settle();
        for (auto _ : state) {
            state.PauseTiming();
            page.choose_month({2025, 2});
            settle();
            state.ResumeTiming();
            page.choose_month({2025, 3});
            settle();
        }
        page.cleanup();
    }
    fs::remove_all(root);
}
BENCHMARK(BM_GalleryMonthOf600Tiles)->Unit(benchmark::kMillisecond);

}  // namespace
