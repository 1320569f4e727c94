// The login splash's and terms dialog's goals: one frame of the splash's reveal rendered within a
// 60 Hz frame (16 ms), and the terms dialog built with its document within 100 ms of the request.
#include <benchmark/benchmark.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QImage>

#include "platform/fallback_backend.h"
#include "ui/shell/splash_screen.h"
#include "ui/shell/tos_dialog.h"

namespace {

using quillane::SplashScreen;
using quillane::TosDialog;

// A frame in the middle of the slide and the fade: layout, rounded background and faded buttons.
void BM_SplashRevealFrame(benchmark::State& state) {
    quillane::FallbackBackend platform;
    SplashScreen splash(&platform);
    splash.show();
    QAbstractAnimation* reveal = splash.reveal_animation();
    reveal->pause();
    QImage frame(splash.size(), QImage::Format_ARGB32_Premultiplied);
    int ms = SplashScreen::FADE_START_MS;
    for (auto _ : state) {
        reveal->setCurrentTime(ms);
        ms = ms == SplashScreen::FADE_START_MS + 200 ? SplashScreen::FADE_START_MS : ms + 10;
        frame.fill(Qt::transparent);
        splash.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_SplashRevealFrame)->Unit(benchmark::kMillisecond);

void BM_TermsDialogOpen(benchmark::State& state) {
    for (auto _ : state) {
        TosDialog dialog;
        dialog.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(dialog.isVisible());
    }
}
BENCHMARK(BM_TermsDialogOpen)->Unit(benchmark::kMillisecond);

}  // namespace
