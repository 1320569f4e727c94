/*
 * Rewrites article HTML through a fixed chain of regular expression passes, each working on the
 * text the previous one returned. YouTube frames become linked thumbnails, Vimeo frames become
 * text links, the remaining frames are removed, and image paths from the site root get the site's
 * base in front. The order of the passes matters, because the later patterns also match what the
 * earlier ones are meant to handle. Separate functions resolve addresses to http or https, build
 * and recognise thumbnail addresses, and fill the theme's colours into a style sheet.
 */
#include "ui/widgets/article_html.h"

#include <string>

#include <fmt/format.h>
#include <QRegularExpression>

#include "ui/base/theme.h"

namespace quillane {
namespace {

// Tags match in either case, and a dot also matches a line break, so that a frame's content may
// span several lines up to its closing tag.
QRegularExpression html_pattern(const char* pattern) {
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption |
                                                              QRegularExpression::DotMatchesEverythingOption);
}

// Replaces every match with what make returns for it.
template <class Make>
QString replace_matches(const QString& text, const QRegularExpression& pattern, Make make) {
    // Copies the text between matches unchanged. Matches are looked up in the input, not in out,
    // so inserted text is not scanned again until a later pass.
    QString out;
    qsizetype last = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        out += make(match);
        last = match.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// The src value: a quote, the address up to the same quote.
constexpr const char* YOUTUBE_SRC =
    R"(src\s*=\s*["']https?://(?:www\.)?youtube(?:-nocookie)?\.com/embed/([^"'?\s]+)[^"']*["'])";
// Has no capturing group on purpose: the patterns built from it put it before YOUTUBE_SRC, whose
// video id must stay capture 1.
constexpr const char* WRAPPER_OPEN = R"(<div\b[^>]*class\s*=\s*["'][^"']*\bvideo-embed-wrapper\b[^"']*["'][^>]*>)";

}  // namespace

// Gives an absolute http or https address with a host, or nothing for blank input, another scheme
// such as mailto, or a base that yields no such address.
std::optional<QUrl> web_address(const QString& address, const QString& base) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QUrl url(trimmed);
    // A root path is appended to the whole base, so with a base path of /app/ the address /x
    // becomes /app/x; resolved() would drop /app. Two leading slashes name a host and go to the
    // branch below, which adds only the base's scheme.
    if (trimmed.startsWith('/') && !trimmed.startsWith(QStringLiteral("//"))) {
        QString prefix = base;
        while (prefix.endsWith('/')) prefix.chop(1);
        url = QUrl(prefix + trimmed);
    } else if (url.isRelative()) {
        url = QUrl(base).resolved(url);
    }
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString youtube_thumbnail(const QString& video_id) {
    // Encoding keeps the id within one path segment: a/b becomes a%2Fb.
    return QStringLiteral("https://i.ytimg.com/vi/%1/hqdefault.jpg")
        .arg(QString::fromUtf8(QUrl::toPercentEncoding(video_id)));
}

bool is_youtube_thumbnail(const QUrl& address) {
    return address.host().compare(QStringLiteral("i.ytimg.com"), Qt::CaseInsensitive) == 0 &&
           address.path().startsWith(QStringLiteral("/vi/"));
}

QString prepare_article_html(const QString& html, const QString& base, std::optional<std::int64_t> article_id) {
    QString web = base;
    while (web.endsWith('/')) web.chop(1);
    const auto thumbnail_link = [&](const QRegularExpressionMatch& match) {
        const QString video = match.captured(1);
        const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(video));
        // The encoded id is filled in last, since a later arg() could take its percent signs for
        // place markers.
        const QString target = article_id
                                   ? QStringLiteral("%1/news/%2?autoplay=%3").arg(web).arg(*article_id).arg(encoded)
                                   : QStringLiteral("https://www.youtube.com/watch?v=%1").arg(encoded);
        // One arg() call with both values replaces them in a single pass, so percent sequences
        // inside the link are left alone.
        return QStringLiteral("<a href=\"%1\"><img src=\"%2\" width=\"480\" style=\"border:none\"></a>")
            .arg(target.toHtmlEscaped(), youtube_thumbnail(video).toHtmlEscaped());
    };
    static const QRegularExpression wrapped_youtube = html_pattern(
        fmt::format(R"({}\s*<iframe\b[^>]*{}[^>]*>\s*(?:</iframe>)?\s*</div>)", WRAPPER_OPEN, YOUTUBE_SRC).c_str());
    static const QRegularExpression youtube =
        html_pattern(fmt::format(R"(<iframe\b[^>]*{}[^>]*>(?:.*?</iframe>)?)", YOUTUBE_SRC).c_str());
    static const QRegularExpression vimeo = html_pattern(
        R"(<iframe\b[^>]*src\s*=\s*["']https?://player\.vimeo\.com/video/(\d+)[^"']*["'][^>]*>(?:.*?</iframe>)?)");
    // The lookahead leaves addresses that start with two slashes untouched, as they already name a
    // host.
    static const QRegularExpression relative_image = html_pattern(R"((<img\b[^>]*?\bsrc\s*=\s*["'])/(?!/))");
    static const QRegularExpression other_frame = html_pattern(R"(<iframe\b[^>]*>(?:.*?</iframe>)?)");
    static const QRegularExpression empty_wrapper = html_pattern(fmt::format(R"({}\s*</div>)", WRAPPER_OPEN).c_str());
    static const QRegularExpression image = html_pattern(R"(<img\b[^>]*>)");

    // Runs before the plain YouTube pass, which would replace the frame but leave the wrapper div
    // around it.
    QString text = replace_matches(html, wrapped_youtube, thumbnail_link);
    text = replace_matches(text, youtube, thumbnail_link);
    text = replace_matches(text, vimeo, [](const QRegularExpressionMatch& match) {
        return QStringLiteral("<a href=\"https://vimeo.com/%1\">\u25b6 Watch on Vimeo</a>").arg(match.captured(1));
    });
    text = replace_matches(text, relative_image, [&web](const QRegularExpressionMatch& match) {
        return match.captured(1) + web.toHtmlEscaped() + QStringLiteral("/");
    });
    // Must follow the YouTube and Vimeo passes, or their frames would be removed before they
    // became links.
    text = replace_matches(text, other_frame, [](const QRegularExpressionMatch&) { return QString(); });
    // After the frame removal, because a wrapper that held just a removed frame is empty only now.
    text = replace_matches(text, empty_wrapper, [](const QRegularExpressionMatch&) { return QString(); });
    // Last, so that the thumbnails inserted above get their own div too.
    return replace_matches(text, image, [](const QRegularExpressionMatch& match) {
        return QStringLiteral("<div>") + match.captured(0) + QStringLiteral("</div>");
    });
}

QString article_style_sheet() {
    // Doubled braces come out as single CSS braces; single ones name a theme value in the argument
    // list.
    return QString::fromStdString(fmt::format(
        "body {{ background-color: {primary}; color: {text}; font-family: {font}; font-size: 14px; margin: 0; "
        "padding: 0 12px; }}\n"
        "h1, h2, h3, h4 {{ color: {text}; }}\n"
        "h2 {{ font-size: 18px; margin-top: 16px; margin-bottom: 6px; }}\n"
        "h3 {{ font-size: 16px; margin-top: 12px; margin-bottom: 6px; }}\n"
        "a {{ color: {accent}; }}\n"
        "blockquote {{ border-left: 3px solid {accent}; padding-left: 12px; margin-top: 10px; margin-bottom: 10px; "
        "color: {muted}; font-style: italic; }}\n"
        "code {{ background-color: {dark}; padding: 2px 6px; }}\n"
        "pre {{ background-color: {dark}; border: 1px solid {border}; padding: 12px; }}\n"
        "hr {{ border: none; border-top: 1px solid {border}; margin-top: 16px; margin-bottom: 16px; }}\n"
        "table {{ border-collapse: collapse; margin-top: 10px; margin-bottom: 10px; }}\n"
        "td, th {{ border: 1px solid {border}; padding: 4px 8px; }}\n"
        "th {{ background-color: {secondary}; }}\n"
        "img {{ max-width: 100%; }}\n",
        fmt::arg("primary", theme::PRIMARY), fmt::arg("text", theme::TEXT), fmt::arg("font", theme::FONT_FAMILY),
        fmt::arg("accent", theme::ACCENT), fmt::arg("muted", theme::TEXT_MUTED), fmt::arg("dark", theme::MAIN_DARK),
        fmt::arg("border", theme::BORDER), fmt::arg("secondary", theme::SECONDARY)));
}

}  // namespace quillane
