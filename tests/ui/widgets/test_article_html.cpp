/*
 * Checks how article markup and the addresses in it are turned into something the client can show.
 * One test feeds single addresses to web_address and expects either a resolved URL or an empty
 * result. The other passes one block of HTML through prepare_article_html and looks for the
 * rewritten fragments, then checks that the thumbnail address built for a video is recognised
 * again.
 */
#include "ui/widgets/article_html.h"

#include <gtest/gtest.h>

#include <string>

namespace quillane {
namespace {

TEST(ArticleHtml, OnlyWebAddressesOpenAndRelativeOnesTakeTheBase) {
    const QString base = QStringLiteral("https://q.example");
    struct Case {
        const char* address;
        const char* opened;  // nullptr: refused
    };
    const std::vector<Case> cases{
        {"https://other.example/a?b=1", "https://other.example/a?b=1"},
        {"http://other.example/", "http://other.example/"},
        {"/news/3", "https://q.example/news/3"},
        {"news/3", "https://q.example/news/3"},
        {"javascript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"steam://run/1", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto url = web_address(QString::fromUtf8(c.address), base);
        if (c.opened == nullptr) {
            EXPECT_FALSE(url.has_value()) << c.address;
        } else {
            // The assertion has to stop the test here, because the next line dereferences the
            // optional.
            ASSERT_TRUE(url.has_value()) << c.address;
            EXPECT_EQ(url->toString(), QString::fromUtf8(c.opened)) << c.address;
        }
    }
}

TEST(ArticleHtml, TurnsVideosIntoLinksAndImagesIntoBlocks) {
    // The mixture is deliberate: an upper-case tag, single and double quotes, wrapped and bare
    // frames, and three forms of image source.
    const QString html = QStringLiteral(
        "<p>Intro</p>"
        "<div class=\"video-embed-wrapper\">\n  <IFRAME width=\"560\" SRC=\"https://www.youtube.com/embed/abc_123?rel=0\""
        " frameborder=\"0\"></iframe>\n</div>"
        "<iframe src='http://www.youtube-nocookie.com/embed/xyz'></iframe>"
        "<iframe src=\"https://player.vimeo.com/video/98765?h=1\"></iframe>"
        "<div class=\"video-embed-wrapper\"><iframe src=\"https://maps.example/embed\">x</iframe></div>"
        "<img src=\"/uploads/a.png\"><img src=\"//cdn.example/b.png\"><img src=\"https://cdn.example/c.png\">");
    // The base ends in a slash here, yet the links expected below have a single slash before
    // "news" and "uploads".
    const QString out = prepare_article_html(html, QStringLiteral("https://q.example/"), 42);
    EXPECT_TRUE(out.contains(QStringLiteral(
        "<a href=\"https://q.example/news/42?autoplay=abc_123\"><div><img src=\"https://i.ytimg.com/vi/abc_123/"
        "hqdefault.jpg\" width=\"480\" style=\"border:none\"></div></a>")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("https://q.example/news/42?autoplay=xyz")));
    EXPECT_TRUE(out.contains(QStringLiteral("<a href=\"https://vimeo.com/98765\">\u25b6 Watch on Vimeo</a>")));
    // The frame from the unknown host must vanish too, and the search ignores case because the
    // input holds an upper-case IFRAME.
    EXPECT_FALSE(out.contains(QStringLiteral("iframe"), Qt::CaseInsensitive));
    EXPECT_FALSE(out.contains(QStringLiteral("video-embed-wrapper")));
    EXPECT_TRUE(out.contains(QStringLiteral("<div><img src=\"https://q.example/uploads/a.png\"></div>")));
    // A source starting with two slashes already names its host, so it is kept as written and does
    // not get the base in front.
    EXPECT_TRUE(out.contains(QStringLiteral("<div><img src=\"//cdn.example/b.png\"></div>")));
    EXPECT_TRUE(out.contains(QStringLiteral("<p>Intro</p>")));

    // Without an article id the thumbnail links to YouTube itself.
    const QString bare =
        prepare_article_html(QStringLiteral("<iframe src=\"https://youtube.com/embed/v1\"></iframe>"), {}, {});
    EXPECT_TRUE(bare.contains(QStringLiteral("href=\"https://www.youtube.com/watch?v=v1\""))) << bare.toStdString();
    EXPECT_TRUE(is_youtube_thumbnail(QUrl(youtube_thumbnail(QStringLiteral("v1")))));
    // The right host is not enough: a path outside the thumbnail form is refused.
    EXPECT_FALSE(is_youtube_thumbnail(QUrl(QStringLiteral("https://i.ytimg.com/other/v1.jpg"))));
}

}  // namespace
}  // namespace quillane
