// A news article's HTML as the service sends it, rewritten for the dashboard's article view: cut,
// videos made links, frames dropped, images given the base. The rewrite is linear and its output
// bounded by the cut.
#include <QString>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "ui/dashboard/article_html.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    if (size == 0) return 0;
    // The first byte picks the base and whether the article has an id.
    const QString html = QString::fromStdString(fuzz::input_text(data + 1, size - 1));
    const QString base = data[0] % 2 == 0 ? QStringLiteral("https://q.example/") : QString();
    const std::optional<std::int64_t> id = data[0] % 3 == 0 ? std::nullopt : std::optional<std::int64_t>(data[0]);
    const QString out = prepare_article_html(html, base, id);
    // A video's link is the longest thing one piece of input becomes.
    if (out.size() > 8 * MAX_ARTICLE_HTML_CHARS + 1024) __builtin_trap();
    return 0;
}
