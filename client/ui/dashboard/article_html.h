#pragma once
// The service's article HTML made fit for the rich-text article browser; the addresses an article
// may open or load are web_address's (ui/widgets/web_address.h). Plain functions (QtCore only).
#include <cstdint>
#include <optional>

#include <QString>
#include <QUrl>

#include "ui/widgets/web_address.h"

namespace quillane {

// The most of an article's HTML that is shown, in UTF-16 units: several times the longest news
// post, and what the rich-text browser lays out without holding the window up.
inline constexpr qsizetype MAX_ARTICLE_HTML_CHARS = 128 * 1024;

// The most pictures an article shows (its images and YouTube thumbnails; later ones are left
// out), and the most elements open inside one another
// (a deeper opening tag is left out, with as many later closing tags). Each picture is a block the
// browser lays out, and nesting costs it with every level: thousands of either, which only a
// broken or hostile article holds, would hold the window for seconds.
inline constexpr int MAX_ARTICLE_PICTURES = 50;
inline constexpr int MAX_ARTICLE_DEPTH = 32;

// The HTML cut to MAX_ARTICLE_HTML_CHARS (never inside a character).
QString cut_article_html(const QString& html);

// The service's article HTML, cut, made fit for the rich-text browser: YouTube embeds become
// linked thumbnails (to the article's own page with "autoplay", or to YouTube without an article
// id), Vimeo players a text link, other frames disappear, site-relative images get the base, and
// each image stands in a block of its own; within MAX_ARTICLE_PICTURES and MAX_ARTICLE_DEPTH.
// Linear in the length; runs on any thread.
QString prepare_article_html(const QString& html, const QString& base, std::optional<std::int64_t> article_id);

// The style sheet of the article page, in the theme's colours.
QString article_style_sheet();

// The thumbnail address of a YouTube video, and whether an address is one.
QString youtube_thumbnail(const QString& video_id);
bool is_youtube_thumbnail(const QUrl& address);

}  // namespace quillane
