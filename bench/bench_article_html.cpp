// The news article's HTML on its way to the dashboard. Goals: the rewrite is linear in the
// article's length for every shape a broken or hostile service may send (frames that never close,
// "<img " without its ">", thousands of small matches): 100 KB of any shape well under 50 ms, and
// 1 MB no slower, since it is cut first; and opening a 1 MB article on the dashboard, its HTML
// prepared on the fetch's worker as the page does, holds the GUI thread under 100 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>

#include "core/config.h"
#include "core/json.h"
#include "ui/dashboard/article_html.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/shell/app_signals.h"

namespace {

using namespace quillane;

// One repeated piece per shape (the argument's first number).
const char* const SHAPES[] = {
    "<iframe src=\"https://www.youtube.com/embed/abc\">x",   // YouTube frames that never close
    "<iframe src=\"https://player.vimeo.com/video/12\">x",   // Vimeo frames that never close
    "<iframe src=\"https://other.example/\">x",              // other frames that never close
    "<img ",                                                 // images without their ">"
    "<img src=\"/a.png\"><b>",                               // many small matches
    "<div class=\"video-embed-wrapper\"><iframe src='/x'>",  // wrappers and frames, unclosed
    "<p>Plain text with <a href=\"https://q.example/\">a link</a> and &amp; more.</p>\n",  // real text
};

QString article_of(const char* piece, qsizetype size) {
    const QString one = QString::fromUtf8(piece);
    QString html;
    html.reserve(size + one.size());
    while (html.size() < size) html += one;
    return html;
}

void BM_PrepareArticle(benchmark::State& state) {
    const QString html = article_of(SHAPES[state.range(0)], state.range(1));
    for (auto _ : state) {
        QString out = prepare_article_html(html, QStringLiteral("https://q.example"), 7);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_PrepareArticle)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {25'000, 100'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond);

// A realistic long article: paragraphs, headings, lists and images, every 4 KB a video.
QString long_article(qsizetype size) {
    QString html;
    for (int i = 0; html.size() < size; ++i) {
        html += QStringLiteral("<h2>Section %1</h2><p>").arg(i);
        for (int w = 0; w < 60; ++w) html += QStringLiteral("word%1 ").arg(w);
        html += QStringLiteral("</p><ul><li>One</li><li>Two</li></ul><img src=\"/uploads/%1.png\">").arg(i);
        if (i % 8 == 0)
            html += QStringLiteral(
                        "<div class=\"video-embed-wrapper\"><iframe src=\"https://www.youtube.com/embed/"
                        "v%1\"></iframe></div>")
                        .arg(i);
    }
    return html;
}

// Broken markup of every shape at once (bench/soak/big_replies.py's article): frames that never
// close, images without their end, many small paragraphs, divs and links.
const char* const BROKEN_MIX =
    "<iframe src=\"https://www.youtube.com/embed/x\"><iframe class=\"discord\" src=\"x\">"
    "<img src=\"x\" <p>word</p><div><div><a href=\"https://example.com/x\">x</a>";
constexpr int LONG_ARTICLE = 7;
constexpr int BROKEN = 8;

// The GUI thread's share of opening an article: its HTML was prepared on the fetch's worker.
// Arguments: the size, and the shape: one of SHAPES, LONG_ARTICLE or BROKEN.
void BM_OpenArticleOnDashboard(benchmark::State& state) {
    SharedConfig config;
    AppSignals app_signals;
    DashboardPage page(app_signals, config, nullptr, nullptr);
    page.resize(1200, 900);
    const int shape = static_cast<int>(state.range(1));
    const QString html = shape == LONG_ARTICLE ? long_article(state.range(0))
                         : shape == BROKEN     ? article_of(BROKEN_MIX, state.range(0))
                                               : article_of(SHAPES[shape], state.range(0));
    const Json article{{"id", 7}, {"title", "Long"}, {"content_html", html.toStdString()}};
    const QString body = prepare_article_html(html, QStringLiteral("https://q.example"), 7);
    for (auto _ : state) {
        page.on_article_loaded(article, 0, body);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_OpenArticleOnDashboard)
    ->Args({100'000, LONG_ARTICLE})
    ->ArgsProduct({{1'000'000}, {0, 1, 2, 3, 4, 5, 6, LONG_ARTICLE, BROKEN}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
