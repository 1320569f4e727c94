// The scan highlight's hot paths on the GUI thread. Goals: one repaint of a full skills page (12
// read rows, the title match with its regions, three market windows with every cell, target lock
// and player status) over a 1920x1080 desktop in under 16 ms, one frame at 60 Hz; one scanned row
// handed over to the GUI thread and drawn (the window's repaint included) in under 1 ms, so a
// page of rows costs the GUI thread less than a frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "core/config.h"
#include "core/event_bus.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/scanner/scanner_events.h"
#include "overlay/scan_highlight_overlay.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"

namespace quillane {
namespace {

constexpr WindowId BENCH_GAME = 5;

struct HighlightBench {
    testing::FakeBackend platform;
    EventBus bus;
    SharedConfig config;
    std::unique_ptr<ScanHighlightOverlay> overlay;

    HighlightBench() {
        config.set(&AppConfig::scan_overlay_debug, true);
        platform.set_window(BENCH_GAME, {std::string(GAME_TITLE_PREFIX) + " (64-bit)", {0, 0, 1920, 1080}});
        platform.set_foreground(BENCH_GAME);
        overlay = std::make_unique<ScanHighlightOverlay>(config, bus, nullptr, &platform);
        overlay->poll_focus();
    }
    ~HighlightBench() { overlay->stop(); }
};

Json market_window(int x, std::int64_t seq) {
    Json data{{"item_name", "Animal Oil Residue"}, {"tier", 3}, {"markup_mode", "percent"}, {"ocr_confidence", 0.91}};
    for (const char* period : {"1d", "7d", "30d", "365d", "3650d"}) {
        data[std::string("markup_") + period] = 104.25;
        data[std::string("markup_") + period + "_conf"] = 0.93;
        data[std::string("markup_") + period + "_worst_char"] = "8";
        data[std::string("sales_") + period] = 1234567.0;
        data[std::string("sales_") + period + "_conf"] = 0.97;
    }
    return Json{{"x", x}, {"y", 400}, {"w", 60}, {"h", 14}, {"confidence", 0.9}, {"tick_seq", seq}, {"data", data}};
}

void BM_ScanHighlightFullPagePaint(benchmark::State& state) {
    HighlightBench b;
    b.bus.publish(EVENT_SKILLS_TEMPLATE_DEBUG.name,
                  Json{{"x", 500},
                       {"y", 100},
                       {"w", 66},
                       {"h", 15},
                       {"confidence", 0.97},
                       {"matched", true},
                       {"panel", {300, 80, 700, 420}},
                       {"rois",
                        {{"first_row", {326, 171, 0, 0}},
                         {"total", {865, 484, 100, 12}},
                         {"indicator", {101, 136, 3, 16}},
                         {"name_column_offset", {0, 0, 249, 0}},
                         {"rank_column_offset", {313, 0, 195, 0}},
                         {"points_column_offset", {528, 0, 94, 0}}}},
                       {"col_ranges", {{"name", {326, 575}}, {"rank", {639, 834}}, {"points", {854, 948}}}},
                       {"bar_ranges", {{"rank", {639, 834}}, {"points", {854, 948}}}},
                       {"table_width", 622},
                       {"row_height", 22},
                       {"row_pitch", 25}});
    b.bus.publish(EVENT_DEBUG_REGIONS, Json{{"table", {326, 171, 622, 300}}});
    for (int row = 0; row < MAX_VISIBLE_ROWS; ++row)
        b.bus.publish(EVENT_DEBUG_ROW, Json{{"type", "matched"}, {"row_idx", row}, {"y", 171 + 25 * row}, {"h", 22}});
    for (int x : {1100, 1300, 1500}) b.bus.publish(EVENT_MARKET_PRICE_DEBUG, market_window(x, 1));
    b.bus.publish(EVENT_TARGET_LOCK_UPDATE.name,
                  Json{{"x", 900}, {"y", 60}, {"w", 12}, {"h", 12}, {"raw_name", "Atrox Young"}});
    b.bus.publish(EVENT_PLAYER_STATUS_UPDATE, PlayerStatusUpdate{.x = 40, .y = 1000, .w = 16, .h = 16});
    QCoreApplication::processEvents();
    b.overlay->resize(1920, 1080);
    QImage image(b.overlay->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        b.overlay->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanHighlightFullPagePaint)->Unit(benchmark::kMillisecond);

void BM_ScanHighlightRowDelivery(benchmark::State& state) {
    HighlightBench b;
    b.bus.publish(EVENT_DEBUG_REGIONS, Json{{"table", {326, 171, 622, 300}}});
    QCoreApplication::processEvents();
    int row = 0;
    for (auto _ : state) {
        b.bus.publish(EVENT_DEBUG_ROW,
                      Json{{"type", "matched"}, {"row_idx", row % MAX_VISIBLE_ROWS}, {"y", 171}, {"h", 22}});
        QCoreApplication::processEvents();
        // A new page starts over, as the scanner's regions do, so the rows never pile up.
        if (++row % MAX_VISIBLE_ROWS == 0) {
            state.PauseTiming();
            b.bus.publish(EVENT_DEBUG_REGIONS, Json{{"table", {326, 171, 622, 300}}});
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanHighlightRowDelivery)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillane
