/*
 * Checks prepare_article_html, which turns video frames into links, puts images in blocks of their
 * own and bounds what one article can show. The namespace before holds a pattern-by-pattern
 * reference that takes the same arguments, so a test can run both on one input and compare the
 * results. That comparison covers a list of article pieces, random strings of them, and single
 * frames that never close. Where the two differ by design, or where only the new code sets a
 * limit, the tests state the expected text or count directly.
 */
#include "ui/dashboard/article_html.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <QRegularExpression>

namespace quillane {
namespace {

// The rewrite as it was first written, seven backtracking patterns one after the other (quadratic
// on a frame or image tag that never closes): realistic articles must come out of the one-pass
// rewrite exactly as they came out of it.
namespace before {

// Ignoring case lets the patterns find <IFRAME SRC=...>, and letting the dot match line ends lets
// .*?</iframe> reach a closing tag on a later line.
QRegularExpression html_pattern(const QString& pattern) {
    return QRegularExpression(
        pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

// Copies the text between matches unchanged and puts make's result in place of each match; last is
// the end of the previous match. For "a<img>b" with the tag matched at 1 to 6, it appends "a", the
// replacement, then "b". Replacements are not searched again in the same pass, but the next pass
// does see them.
template <class Make>
QString replace_matches(const QString& text, const QRegularExpression& pattern, Make make) {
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

// Group 1 is the video id, ending at a quote, a question mark or white space: embed/abc_123?rel=0
// gives abc_123, and the rest of the address is matched but dropped. It must stay the first
// capturing group of the patterns built from it, because thumbnail_link reads captured(1).
const QString YOUTUBE_SRC =
    QStringLiteral(R"(src\s*=\s*["']https?://(?:www\.)?youtube(?:-nocookie)?\.com/embed/([^"'?\s]+)[^"']*["'])");
// The word boundaries let the class stand among others, as in "video-embed-wrapper wide". It has
// no capturing group, so putting it in front of YOUTUBE_SRC leaves the video id as group 1.
const QString WRAPPER_OPEN =
    QStringLiteral(R"(<div\b[^>]*class\s*=\s*["'][^"']*\bvideo-embed-wrapper\b[^"']*["'][^>]*>)");

// Each pass works on the output of the one before, so the order of the passes is part of the
// result.
QString prepare_article_html(const QString& html, const QString& base, std::optional<std::int64_t> article_id) {
    QString web = base;
    while (web.endsWith('/')) web.chop(1);
    const auto thumbnail_link = [&](const QRegularExpressionMatch& match) {
        const QString video = match.captured(1);
        const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(video));
        const QString target = article_id
                                   ? QStringLiteral("%1/news/%2?autoplay=%3").arg(web).arg(*article_id).arg(encoded)
                                   : QStringLiteral("https://www.youtube.com/watch?v=%1").arg(encoded);
        // Both values go into one arg call, which fills the two places at once. An id such as a/b
        // is encoded as a%2Fb, and a second chained arg would take the %2 in it for its own place.
        return QStringLiteral("<a href=\"%1\"><img src=\"%2\" width=\"480\" style=\"border:none\"></a>")
            .arg(target.toHtmlEscaped(), youtube_thumbnail(video).toHtmlEscaped());
    };
    // Matches only a wrapper that holds nothing but the frame and white space, so the whole div is
    // replaced by the link.
    const QRegularExpression wrapped_youtube =
        html_pattern(WRAPPER_OPEN + R"(\s*<iframe\b[^>]*)" + YOUTUBE_SRC + R"([^>]*>\s*(?:</iframe>)?\s*</div>)");
    // The closing part is optional: with an </iframe> further on, the match runs to the nearest
    // one and takes the fallback content along; with none, only the opening tag is matched and the
    // text after it stays.
    const QRegularExpression youtube = html_pattern(R"(<iframe\b[^>]*)" + YOUTUBE_SRC + R"([^>]*>(?:.*?</iframe>)?)");
    const QRegularExpression vimeo = html_pattern(QStringLiteral(
        R"(<iframe\b[^>]*src\s*=\s*["']https?://player\.vimeo\.com/video/(\d+)[^"']*["'][^>]*>(?:.*?</iframe>)?)"));
    // The lookahead skips addresses that start with two slashes, since //cdn.example/b.png already
    // names its host. Group 1 keeps the tag up to the opening quote, and the matched slash is
    // written back after the base.
    const QRegularExpression relative_image = html_pattern(QStringLiteral(R"((<img\b[^>]*?\bsrc\s*=\s*["'])/(?!/))"));
    const QRegularExpression other_frame = html_pattern(QStringLiteral(R"(<iframe\b[^>]*>(?:.*?</iframe>)?)"));
    const QRegularExpression empty_wrapper = html_pattern(WRAPPER_OPEN + R"(\s*</div>)");
    const QRegularExpression image = html_pattern(QStringLiteral(R"(<img\b[^>]*>)"));

    // Wrapped videos go before bare ones. The other way round, the bare pattern would take the
    // frame and leave the wrapper around a link, where the empty-wrapper pass no longer matches
    // it.
    QString text = replace_matches(html, wrapped_youtube, thumbnail_link);
    text = replace_matches(text, youtube, thumbnail_link);
    text = replace_matches(text, vimeo, [](const QRegularExpressionMatch& match) {
        return QStringLiteral("<a href=\"https://vimeo.com/%1\">\u25b6 Watch on Vimeo</a>").arg(match.captured(1));
    });
    text = replace_matches(text, relative_image, [&web](const QRegularExpressionMatch& match) {
        return match.captured(1) + web.toHtmlEscaped() + QStringLiteral("/");
    });
    // Has to follow the video passes, since this pattern matches YouTube and Vimeo frames too and
    // would delete them.
    text = replace_matches(text, other_frame, [](const QRegularExpressionMatch&) { return QString(); });
    // Runs after the frames are dropped because that is what empties a wrapper, such as one around
    // a map.
    text = replace_matches(text, empty_wrapper, [](const QRegularExpressionMatch&) { return QString(); });
    // Comes last, so the thumbnails made above get a block as well, giving
    // <a><div><img></div></a>, while images inside dropped frames are already gone.
    return replace_matches(text, image, [](const QRegularExpressionMatch& match) {
        return QStringLiteral("<div>") + match.captured(0) + QStringLiteral("</div>");
    });
}

}  // namespace before

TEST(ArticleHtml, TurnsVideosIntoLinksAndImagesIntoBlocks) {
    const QString html = QStringLiteral(
        "<p>Intro</p>"
        "<div class=\"video-embed-wrapper\">\n  <IFRAME width=\"560\" SRC=\"https://www.youtube.com/embed/abc_123?rel=0\""
        " frameborder=\"0\"></iframe>\n</div>"
        "<iframe src='http://www.youtube-nocookie.com/embed/xyz'></iframe>"
        "<iframe src=\"https://player.vimeo.com/video/98765?h=1\"></iframe>"
        "<div class=\"video-embed-wrapper\"><iframe src=\"https://maps.example/embed\">x</iframe></div>"
        "<img src=\"/uploads/a.png\"><img src=\"//cdn.example/b.png\"><img src=\"https://cdn.example/c.png\">");
    const QString out = prepare_article_html(html, QStringLiteral("https://q.example/"), 42);
    EXPECT_TRUE(out.contains(QStringLiteral(
        "<a href=\"https://q.example/news/42?autoplay=abc_123\"><div><img src=\"https://i.ytimg.com/vi/abc_123/"
        "hqdefault.jpg\" width=\"480\" style=\"border:none\"></div></a>")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("https://q.example/news/42?autoplay=xyz")));
    EXPECT_TRUE(out.contains(QStringLiteral("<a href=\"https://vimeo.com/98765\">\u25b6 Watch on Vimeo</a>")));
    // Ignores case because the input also has a frame written in capitals.
    EXPECT_FALSE(out.contains(QStringLiteral("iframe"), Qt::CaseInsensitive));
    // Two wrappers have to go for different reasons: one is replaced together with its YouTube
    // frame, the other is left empty once the map frame is removed.
    EXPECT_FALSE(out.contains(QStringLiteral("video-embed-wrapper")));
    EXPECT_TRUE(out.contains(QStringLiteral("<div><img src=\"https://q.example/uploads/a.png\"></div>")));
    EXPECT_TRUE(out.contains(QStringLiteral("<div><img src=\"//cdn.example/b.png\"></div>")));
    EXPECT_TRUE(out.contains(QStringLiteral("<p>Intro</p>")));

    // Without an article id the thumbnail links to YouTube itself.
    const QString bare =
        prepare_article_html(QStringLiteral("<iframe src=\"https://youtube.com/embed/v1\"></iframe>"), {}, {});
    EXPECT_TRUE(bare.contains(QStringLiteral("href=\"https://www.youtube.com/watch?v=v1\""))) << bare.toStdString();
    EXPECT_TRUE(is_youtube_thumbnail(QUrl(youtube_thumbnail(QStringLiteral("v1")))));
    // The right host is not enough; the path has to be that of a thumbnail too.
    EXPECT_FALSE(is_youtube_thumbnail(QUrl(QStringLiteral("https://i.ytimg.com/other/v1.jpg"))));
}

// The pieces real news posts are made of (the site's editor writes these forms), in any order;
// every frame closes.
const std::vector<QString>& article_pieces() {
    // The forms vary in quotes, letter case, spacing and extra classes. Some must pass through
    // untouched, such as the escaped &lt;iframe&gt;, which is text and not a tag, and the map
    // frame holds a picture that must vanish with it.
    static const std::vector<QString> pieces{
        QStringLiteral("<p>Patch notes for <b>VU 19.2</b> &amp; more.</p>\n"),
        QStringLiteral("<h2>Changes</h2><ul><li>One</li><li>Two <a href=\"/news/7\">more</a></li></ul>"),
        QStringLiteral("<div class=\"video-embed-wrapper\">\n  <iframe width=\"560\" height=\"315\" "
                       "src=\"https://www.youtube.com/embed/dQw4w9WgXcQ?rel=0\" frameborder=\"0\" "
                       "allowfullscreen></iframe>\n</div>"),
        QStringLiteral("<div class='video-embed-wrapper wide'><IFRAME SRC='https://youtube-nocookie.com/embed/a1_b-2'>"
                       "</IFRAME></div>"),
        QStringLiteral("<iframe src=\"https://youtube.com/embed/Zz9\"></iframe>"),
        QStringLiteral("<iframe src=\"https://player.vimeo.com/video/123456?h=ab\" allow=\"autoplay\"></iframe>"),
        QStringLiteral("<div class=\"video-embed-wrapper\"><iframe src=\"https://player.vimeo.com/video/9\"></iframe>"
                       "</div>"),
        QStringLiteral("<iframe src=\"https://maps.example/embed?x=1\">fallback <img src=\"/x.png\"></iframe>"),
        QStringLiteral("<div class=\"video-embed-wrapper\"> <iframe src=\"https://other.example/\"></iframe> </div>"),
        QStringLiteral("<div class=\"video-embed-wrapper\"></div>"),
        QStringLiteral("<div class=\"note\"><p>Not a wrapper</p></div>"),
        QStringLiteral("<img src=\"/uploads/2024/shot.png\" alt=\"Shot\">"),
        QStringLiteral("<IMG alt=\"x\" SRC='/a b.jpg' />"),
        QStringLiteral("<img src=\"//cdn.example/b.png\"><img src=\"https://cdn.example/c.png\">"),
        QStringLiteral("<img data-src=\"/lazy.png\" src=\"/real.png\">"),
        QStringLiteral("<blockquote>Quote <code>&lt;iframe&gt;</code></blockquote>"),
        QStringLiteral("<p>\u00e9t\u00e9 \U0001F600</p>"),
        QStringLiteral("\n\n"),
    };
    return pieces;
}

TEST(ArticleHtml, ArticlesComeOutAsTheyDidBeforeTheOnePassRewrite) {
    // The fixed seed repeats the same sequence of numbers on each run, so a failing article can be
    // produced again.
    std::mt19937 random(209);
    const auto& pieces = article_pieces();
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 10);
    // Each piece runs alone first, so a difference points at one form before the mixtures hide it.
    for (const QString& piece : pieces) {
        EXPECT_EQ(prepare_article_html(piece, QStringLiteral("https://q.example/"), 42).toStdString(),
                  before::prepare_article_html(piece, QStringLiteral("https://q.example/"), 42).toStdString());
    }
    for (int trial = 0; trial < 3000; ++trial) {
        QString html;
        for (int k = count(random); k > 0; --k) html += pieces[pick(random)];
        // Taking the id by threes and the base by twos covers all six pairings: trial 0 has no id
        // and a plain base, trial 1 has id 1 and a base ending in two slashes.
        const std::optional<std::int64_t> id = trial % 3 == 0 ? std::nullopt : std::optional<std::int64_t>(trial);
        const QString base =
            trial % 2 == 0 ? QStringLiteral("https://q.example") : QStringLiteral("https://q.example//");
        // Stops at the first difference and prints the article that caused it.
        ASSERT_EQ(prepare_article_html(html, base, id).toStdString(),
                  before::prepare_article_html(html, base, id).toStdString())
            << html.toStdString();
    }
}

// The last check cannot use the reference: there the YouTube pass would take the second frame with
// its </iframe>, the first frame would lose just its own tag, and "Held" would stay.
TEST(ArticleHtml, AFrameThatNeverClosesHoldsTheTextUpToTheNextFrameEnd) {
    const QString base = QStringLiteral("https://q.example");
    // Alone, as before: the frame's tag goes and the text after it stays.
    for (const char* html : {"<iframe src=\"http://www.youtube.com/embed/open?start=3\"><p>After</p>",
                             "<iframe src=\"https://player.vimeo.com/video/5\"><p>After</p>",
                             "<iframe src=\"https://other.example/\"><p>After</p>"}) {
        EXPECT_EQ(prepare_article_html(QString::fromUtf8(html), base, 3).toStdString(),
                  before::prepare_article_html(QString::fromUtf8(html), base, 3).toStdString());
    }
    // Before a frame that closes, it holds everything up to that frame's end, as a browser reads a
    // frame's content (the patterns one after the other let a later pattern's match go first).
    EXPECT_EQ(prepare_article_html(QStringLiteral("<iframe src=\"https://other.example/\"><p>Held</p>"
                                                  "<iframe src=\"https://youtube.com/embed/v\"></iframe><p>After</p>"),
                                   base, 3),
              QStringLiteral("<p>After</p>"));
}

TEST(ArticleHtml, LongBrokenArticlesAreCutAndKeepTheirShape) {
    struct Shape {
        const char* repeated;
        const char* expected_start;
    };
    const Shape shapes[] = {
        {"<iframe src=\"https://youtube.com/embed/x\">a", "<a href=\"https://q.example/news/1?autoplay=x\">"},
        {"<iframe src=\"https://player.vimeo.com/video/1\">a", "<a href=\"https://vimeo.com/1\">"},
        {"<iframe src=\"https://other.example/\">a", ""},
        {"<img ", "<img <img "},
        {"<img src=\"/a.png\"><b>", "<div><img src=\"https://q.example/a.png\"></div><b>"},
        {"<div class=\"video-embed-wrapper\">", "<div class=\"video-embed-wrapper\">"},
        {"<div <iframe ", "<div "},
    };
    for (const Shape& shape : shapes) {
        const QString piece = QString::fromUtf8(shape.repeated);
        // The size is a lower bound reached in whole pieces: the five characters of "<img " are
        // repeated 20,000 times for the smaller one.
        for (const qsizetype size : {qsizetype{100'000}, qsizetype{1'000'000}}) {
            QString html;
            while (html.size() < size) html += piece;
            const QString out = prepare_article_html(html, QStringLiteral("https://q.example"), 1);
            EXPECT_TRUE(out.startsWith(QString::fromUtf8(shape.expected_start)))
                << shape.repeated << " " << size << ": " << out.left(80).toStdString();
            // What is shown is bounded by the cut, whatever the article's length (a video's link
            // is a few times longer than its frame).
            EXPECT_LE(out.size(), 4 * MAX_ARTICLE_HTML_CHARS) << shape.repeated;
        }
    }
    // The cut keeps whole characters.
    const QString wide = QString(MAX_ARTICLE_HTML_CHARS - 1, u'x') + QStringLiteral("\U0001F600");
    // The emoji takes two UTF-16 units, so the text is one unit over the limit and a cut exactly
    // there would split the pair. The whole character goes instead, leaving one unit less than the
    // limit.
    EXPECT_EQ(cut_article_html(wide), QString(MAX_ARTICLE_HTML_CHARS - 1, u'x'));
    EXPECT_EQ(cut_article_html(QStringLiteral("short")), QStringLiteral("short"));
}

TEST(ArticleHtml, AnArticleShowsAtMostItsShareOfPicturesAndOfNesting) {
    const auto repeated = [](const char* piece, int times) {
        QString html;
        for (int i = 0; i < times; ++i) html += QString::fromUtf8(piece);
        return html;
    };
    // Images and YouTube thumbnails count together; later ones are left out, the text stays.
    const QString pictures =
        prepare_article_html(repeated("<img src=\"/a.png\">Q", 30) +
                                 repeated("<iframe src=\"https://www.youtube.com/embed/v\"></iframe>Z", 80),
                             QStringLiteral("https://q.example"), 1);
    EXPECT_EQ(pictures.count(QStringLiteral("<img")), MAX_ARTICLE_PICTURES);
    // The 30 images come first and use up their part of the share, so the thumbnails get the rest,
    // and a video past the limit loses its link too. The numbers work only while the limit lies
    // between 30 and 110.
    EXPECT_EQ(pictures.count(QStringLiteral("autoplay=v")), MAX_ARTICLE_PICTURES - 30);
    // Capital Q and Z mark the text after each picture; the links contain only a small q, so the
    // count is not disturbed.
    EXPECT_EQ(pictures.count(u'Q'), 30);
    EXPECT_EQ(pictures.count(u'Z'), 80);

    // Deeper elements lose their tags, and as many closing tags go with them; the text stays.
    const QString deep = prepare_article_html(repeated("<b>x", 1000) + repeated("</b>", 1000) + "<i>y</i>", {}, 1);
    EXPECT_EQ(deep.count(QStringLiteral("<b>")), MAX_ARTICLE_DEPTH);
    EXPECT_EQ(deep.count(QStringLiteral("</b>")), MAX_ARTICLE_DEPTH);
    EXPECT_EQ(deep.count(u'x'), 1000);
    // Shows that the level is back at the top after the dropped closing tags: a wrong count would
    // cost the last element its tags.
    EXPECT_TRUE(deep.endsWith(QStringLiteral("<i>y</i>")));
    // Paragraphs, list items and cells left open close one another: none counts as a level.
    const QString open = repeated("<p>p<li>l<td>t<br>", 500);
    EXPECT_EQ(prepare_article_html(open, {}, 1), open);
}

}  // namespace
}  // namespace quillane
