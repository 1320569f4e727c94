#include "ui/dashboard/article_html.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "gui_base/theme.h"

namespace quillane {
namespace {

// Which of the service's HTML constructs the article pass rewrites, read in one walk over the
// text: each position is looked at a fixed number of times, whatever the text holds, because the
// places the walk jumps to (the next ">", the next quote, the next "</iframe>") are found once for
// the whole text beforehand. Names and addresses compare without regard to ASCII case; a blank is
// an ASCII one.

bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

bool word_char(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool quote(char16_t c) { return c == u'"' || c == u'\''; }

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

class ArticleText {
public:
    explicit ArticleText(QStringView text) : t_(text), n_(text.size()) {
        next_gt_ = next_of([](char16_t c) { return c == u'>'; });
        next_quote_ = next_of(quote);
        next_id_end_ = next_of([](char16_t c) { return quote(c) || c == u'?' || blank(c); });
        next_frame_end_.assign(static_cast<std::size_t>(n_ + 1), n_);
        qsizetype following = n_;
        for (qsizetype i = n_ - 1; i >= 0; --i) {
            if (at(i, u"</iframe>")) following = i;
            next_frame_end_[static_cast<std::size_t>(i)] = following;
        }
    }

    qsizetype size() const { return n_; }
    char16_t operator[](qsizetype i) const { return i < n_ ? t_[i].unicode() : u'\0'; }
    QStringView mid(qsizetype from, qsizetype to) const { return t_.mid(from, to - from); }

    // Whether the lower-case ASCII literal stands at i.
    bool at(qsizetype i, std::u16string_view literal) const {
        if (i < 0 || n_ - i < static_cast<qsizetype>(literal.size())) return false;
        for (std::size_t k = 0; k < literal.size(); ++k)
            if (lower(t_[i + static_cast<qsizetype>(k)].unicode()) != literal[k]) return false;
        return true;
    }
    // Whether a tag of that name opens at i: "<", the name, then no further word character.
    bool opens(qsizetype i, std::u16string_view name) const {
        return (*this)[i] == u'<' && at(i + 1, name) &&
               !word_char((*this)[i + 1 + static_cast<qsizetype>(name.size())]);
    }
    qsizetype next_gt(qsizetype i) const { return lookup(next_gt_, i); }
    qsizetype next_quote(qsizetype i) const { return lookup(next_quote_, i); }
    qsizetype next_id_end(qsizetype i) const { return lookup(next_id_end_, i); }
    // Where the first "</iframe>" at or after i starts; size() when there is none.
    qsizetype next_frame_end(qsizetype i) const { return lookup(next_frame_end_, i); }
    qsizetype skip_blanks(qsizetype i) const {
        while (i < n_ && blank(t_[i].unicode())) ++i;
        return i;
    }

private:
    template <class Is>
    std::vector<qsizetype> next_of(Is is) const {
        std::vector<qsizetype> next(static_cast<std::size_t>(n_ + 1), n_);
        for (qsizetype i = n_ - 1; i >= 0; --i)
            next[static_cast<std::size_t>(i)] = is(t_[i].unicode()) ? i : next[static_cast<std::size_t>(i + 1)];
        return next;
    }
    qsizetype lookup(const std::vector<qsizetype>& next, qsizetype i) const {
        return next[static_cast<std::size_t>(std::clamp<qsizetype>(i, 0, n_))];
    }

    QStringView t_;
    qsizetype n_;
    std::vector<qsizetype> next_gt_;
    std::vector<qsizetype> next_quote_;
    std::vector<qsizetype> next_id_end_;
    std::vector<qsizetype> next_frame_end_;
};

// A tag from its "<" to its first ">".
struct TagSpan {
    qsizetype open = 0;
    qsizetype close = 0;  // the ">"
};

std::optional<TagSpan> tag_at(const ArticleText& text, qsizetype open, std::u16string_view name) {
    if (!text.opens(open, name)) return std::nullopt;
    const qsizetype close = text.next_gt(open);
    if (close >= text.size()) return std::nullopt;
    return TagSpan{open, close};
}

// After an attribute name at i: blanks, "=", blanks and an opening quote; where the value starts.
std::optional<qsizetype> value_start(const ArticleText& text, qsizetype i, qsizetype close) {
    i = text.skip_blanks(i);
    if (text[i] != u'=') return std::nullopt;
    i = text.skip_blanks(i + 1);
    if (i >= close || !quote(text[i])) return std::nullopt;
    return i + 1;
}

struct Video {
    enum class Kind { YouTube, Vimeo, Other };
    Kind kind = Kind::Other;
    QString id;
};

// The player a frame's tag names: its last "src=" whose quoted value is a YouTube embed address,
// else its last one that is a Vimeo player's, else none.
Video frame_video(const ArticleText& text, const TagSpan& tag) {
    std::optional<QString> vimeo;
    for (qsizetype at = tag.close - 3; at > tag.open + 7; --at) {
        if (!text.at(at, u"src")) continue;
        const auto start = value_start(text, at + 3, tag.close);
        if (!start) continue;
        const qsizetype value_end = text.next_quote(*start);
        if (value_end >= tag.close) continue;
        qsizetype i = *start;
        if (!text.at(i, u"http")) continue;
        i += 4;
        if (text[i] == u's' || text[i] == u'S') ++i;
        if (!text.at(i, u"://")) continue;
        i += 3;
        if (text.at(i, u"player.vimeo.com/video/")) {
            i += 23;
            qsizetype end = i;
            while (end < value_end && digit(text[end])) ++end;
            if (end > i && !vimeo) vimeo = text.mid(i, end).toString();
            continue;
        }
        if (text.at(i, u"www.")) i += 4;
        if (!text.at(i, u"youtube")) continue;
        i += 7;
        if (text.at(i, u"-nocookie")) i += 9;
        if (!text.at(i, u".com/embed/")) continue;
        i += 11;
        const qsizetype id_end = text.next_id_end(i);
        if (id_end > i && id_end <= value_end) return {Video::Kind::YouTube, text.mid(i, id_end).toString()};
    }
    if (vimeo) return {Video::Kind::Vimeo, *vimeo};
    return {};
}

// Whether a div's tag carries the class "video-embed-wrapper" (a word of a quoted class value).
bool is_video_wrapper(const ArticleText& text, const TagSpan& tag) {
    static constexpr std::u16string_view WRAPPER = u"video-embed-wrapper";
    for (qsizetype at = tag.open + 4; at + 5 <= tag.close; ++at) {
        if (!text.at(at, u"class")) continue;
        const auto start = value_start(text, at + 5, tag.close);
        if (!start) continue;
        const qsizetype value_end = text.next_quote(*start);
        if (value_end >= tag.close) continue;
        for (qsizetype w = *start; w + static_cast<qsizetype>(WRAPPER.size()) <= value_end; ++w) {
            if (text.at(w, WRAPPER) && !word_char(text[w - 1]) &&
                !word_char(text[w + static_cast<qsizetype>(WRAPPER.size())]))
                return true;
        }
        at = value_end;
    }
    return false;
}

// Where a frame and what it holds up to its first "</iframe>" end (one past them).
qsizetype frame_end(const ArticleText& text, const TagSpan& tag) {
    const qsizetype end = text.next_frame_end(tag.close + 1);
    return end < text.size() ? end + 9 : tag.close + 1;
}

// Elements that never hold others, and those the next of their kind closes (a paragraph, a list
// item, a table cell left open): neither nests deeper.
bool never_nests(QStringView name) {
    static const char16_t* const names[] = {u"area",  u"base", u"br",   u"col",    u"embed", u"hr",  u"img",
                                            u"input", u"link", u"meta", u"source", u"track", u"wbr", u"p",
                                            u"li",    u"dt",   u"dd",   u"tr",     u"td",    u"th",  u"option"};
    for (const char16_t* known : names) {
        if (name.compare(QStringView(known), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// The HTML with no element opened inside more than MAX_ARTICLE_DEPTH others: a deeper opening
// tag is left out, and so is a closing tag for each one left out. One walk; a tag runs from its
// "<" and name to its first ">".
QString bounded_depth(const QString& html) {
    const qsizetype n = html.size();
    QString out;
    qsizetype copied = 0;
    int depth = 0;
    int dropped = 0;
    qsizetype i = 0;
    while (i < n) {
        i = html.indexOf(u'<', i);
        if (i < 0) break;
        const bool closing = i + 1 < n && html[i + 1] == u'/';
        const qsizetype name_start = i + (closing ? 2 : 1);
        qsizetype name_end = name_start;
        while (name_end < n && word_char(html[name_end].unicode())) ++name_end;
        const qsizetype close = name_end > name_start ? html.indexOf(u'>', name_end) : -1;
        if (close < 0) {
            ++i;
            continue;
        }
        const QStringView name = QStringView(html).mid(name_start, name_end - name_start);
        bool leave_out = false;
        if (never_nests(name)) {
            // Neither opens a level nor closes one.
        } else if (closing) {
            if (dropped > 0) {
                --dropped;
                leave_out = true;
            } else if (depth > 0) {
                --depth;
            }
        } else if (html[close - 1] != u'/') {
            if (depth >= MAX_ARTICLE_DEPTH) {
                ++dropped;
                leave_out = true;
            } else {
                ++depth;
            }
        }
        if (leave_out) {
            if (out.isEmpty()) out.reserve(n);
            out += QStringView(html).mid(copied, i - copied);
            copied = close + 1;
        }
        i = close + 1;
    }
    if (copied == 0) return html;
    out += QStringView(html).mid(copied);
    return out;
}

}  // namespace

QString cut_article_html(const QString& html) {
    if (html.size() <= MAX_ARTICLE_HTML_CHARS) return html;
    qsizetype end = MAX_ARTICLE_HTML_CHARS;
    if (html[end - 1].isHighSurrogate()) --end;
    return html.left(end);
}

QString youtube_thumbnail(const QString& video_id) {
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
    const QString source = cut_article_html(html);
    const ArticleText text(source);
    const qsizetype n = text.size();
    QString out;
    out.reserve(n + n / 8);

    int pictures = 0;
    const auto thumbnail_link = [&](const QString& video) {
        const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(video));
        const QString target = article_id
                                   ? QStringLiteral("%1/news/%2?autoplay=%3").arg(web).arg(*article_id).arg(encoded)
                                   : QStringLiteral("https://www.youtube.com/watch?v=%1").arg(encoded);
        if (++pictures > MAX_ARTICLE_PICTURES) return;
        out += QStringLiteral("<a href=\"%1\"><div><img src=\"%2\" width=\"480\" style=\"border:none\"></div></a>")
                   .arg(target.toHtmlEscaped(), youtube_thumbnail(video).toHtmlEscaped());
    };
    // A frame: a YouTube player becomes its linked thumbnail, a Vimeo player a link, any other
    // frame goes; each with what it holds up to its first "</iframe>".
    const auto replace_frame = [&](const TagSpan& tag, const Video& video) {
        if (video.kind == Video::Kind::YouTube) thumbnail_link(video.id);
        if (video.kind == Video::Kind::Vimeo)
            out += QStringLiteral("<a href=\"https://vimeo.com/%1\">\u25b6 Watch on Vimeo</a>").arg(video.id);
        return frame_end(text, tag);
    };

    // The ">" of the last div read that is no wrapper: a "<div" inside it ends there too and holds
    // only a part of its attributes, so it is none either.
    qsizetype plain_div_close = -1;
    qsizetype i = 0;
    while (i < n) {
        if (text[i] != u'<') {
            qsizetype next = source.indexOf(u'<', i);
            if (next < 0) next = n;
            out += text.mid(i, next);
            i = next;
            continue;
        }
        if (const auto frame = tag_at(text, i, u"iframe")) {
            i = replace_frame(*frame, frame_video(text, *frame));
            continue;
        }
        const auto div = tag_at(text, i, u"div");
        if (div && div->close != plain_div_close && !is_video_wrapper(text, *div)) plain_div_close = div->close;
        if (const auto wrapper = div; wrapper && wrapper->close != plain_div_close) {
            const qsizetype inside = text.skip_blanks(wrapper->close + 1);
            // The site's wrapper around one YouTube player goes with it.
            if (const auto frame = tag_at(text, inside, u"iframe")) {
                const Video video = frame_video(text, *frame);
                if (video.kind == Video::Kind::YouTube) {
                    qsizetype after = text.skip_blanks(frame->close + 1);
                    if (text.at(after, u"</iframe>")) after = text.skip_blanks(after + 9);
                    if (text.at(after, u"</div>")) {
                        thumbnail_link(video.id);
                        i = after + 6;
                        continue;
                    }
                }
            }
            // A wrapper left empty once its other frames are gone goes too.
            qsizetype after = inside;
            while (const auto frame = tag_at(text, after, u"iframe")) {
                if (frame_video(text, *frame).kind != Video::Kind::Other) break;
                after = text.skip_blanks(frame_end(text, *frame));
            }
            if (text.at(after, u"</div>")) {
                i = after + 6;
                continue;
            }
            out += text.mid(i, wrapper->close + 1);
            i = wrapper->close + 1;
            continue;
        }
        if (const auto image = tag_at(text, i, u"img")) {
            const qsizetype open = i;
            i = image->close + 1;
            if (++pictures > MAX_ARTICLE_PICTURES) continue;
            // Each image stands in a block of its own; its first site-relative src gets the base.
            out += QStringLiteral("<div>");
            qsizetype copied = open;
            for (qsizetype at = open + 5; at + 3 <= image->close; ++at) {
                if (!text.at(at, u"src") || word_char(text[at - 1])) continue;
                const auto start = value_start(text, at + 3, image->close);
                if (!start || text[*start] != u'/' || text[*start + 1] == u'/') continue;
                out += text.mid(copied, *start);
                out += web.toHtmlEscaped();
                copied = *start;
                break;
            }
            out += text.mid(copied, image->close + 1);
            out += QStringLiteral("</div>");
            continue;
        }
        out += u'<';
        ++i;
    }
    return bounded_depth(out);
}

QString article_style_sheet() {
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
