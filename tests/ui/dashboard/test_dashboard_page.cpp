/*
 * Drives the dashboard page from its public methods, signals and widgets, with a scripted local
 * HTTP service behind a real client. The fixture points both base addresses at that service and
 * gives the page a clock the test can move. A test sets its replies before it builds the page,
 * since the first loads start without being asked for. It then runs the event loop until a signal
 * spy has counted the load, and reads labels, rows and recorded browser calls. The last tests
 * leave the fixture: they feed the article view its own images, check the play mark pixel by
 * pixel, and put the page into a real main window.
 */
#include "ui/dashboard/dashboard_page.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/iso_time.h"
#include "gui_base/entity_ref.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/label_text.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/dashboard/article_browser.h"
#include "ui/dashboard/dashboard_tickers.h"
#include "ui/notifications/notification_center.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"
#include "ui/shell/placeholder_page.h"

namespace quillane {
namespace {

using testing::run_events_until;

// 2026-03-10T12:00:00Z
constexpr std::int64_t PAGE_NOW = 1773144000;

// Lets the tests write service dates as an offset from PAGE_NOW, so that ages such as "1h ago"
// come out the same on every run.
std::string page_stamp(std::int64_t unix_seconds) {
    return format_utc_stamp(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)));
}

// Newest first: the loop counts down, so posts(3) lists the ids 3, 2, 1. posts(501) is therefore
// posts(500) with one unknown post, id 501, put in front, which is what the announcement test
// relies on.
Json posts(int count, int first_id = 1) {
    Json list = Json::array();
    for (int i = count - 1; i >= 0; --i) {
        list.push_back(Json{{"id", first_id + i},
                            {"title", "Post " + std::to_string(first_id + i)},
                            {"summary", "Summary " + std::to_string(first_id + i)},
                            {"date", page_stamp(PAGE_NOW - 3600)},
                            {"source", "quillane"},
                            {"has_content", false}});
    }
    return list;
}

// Encodes a single-colour image in memory. PNG is lossless, so a test can compare a decoded pixel
// with exactly this colour.
QByteArray png_bytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Catches what the page opens in the system browser.
class PageBrowser : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by the slot's name given as text, so "open" has to stay in step with
    // the slot below. While the object lives, addresses of both schemes land here and no real
    // browser starts.
    PageBrowser() {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("http", this, "open");
    }
    // The registrations are process-wide, so they are taken back before the object goes and the
    // next test starts without them.
    ~PageBrowser() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    // Addresses in the order they were opened; tests compare the whole list, so an extra or a
    // missing call fails too.
    QStringList opened;

public slots:
    // Keeps the encoded form, so percent escapes are compared as they would be sent.
    void open(const QUrl& url) { opened << QString::fromUtf8(url.toEncoded()); }
};

// Shared set-up for the page tests. The page itself is a local of each test, so it is destroyed
// before the client, configuration and signals that it was given by the fixture.
class DashboardPageTest : public ::testing::Test {
protected:
    DashboardPageTest() {
        // Both addresses have to be set before the client and the page are built, and they are
        // known only once the local service exists.
        config.set(&AppConfig::quillane_base_url, web.base_url());
        config.set(&AppConfig::api_base_url, web.base_url());
        // Replaces the transport's wait with one that returns at once, so that no test spends real
        // time in it.
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
        // Empty answers for the loads a test does not care about. A test that does care sets its
        // own reply for the same path before it calls make_page().
        web.reply("GET", "/api/events", 200, "[]");
        web.reply("GET", "/api/news", 200, "[]");
        web.reply("GET", "/api/globals", 200, R"({"globals": []})");
    }

    // The clock reads the fixture's value at each call, so a test moves time by changing that
    // value. Results of the first loads arrive through the event loop, so a spy attached right
    // after this call still counts the first one.
    std::unique_ptr<DashboardPage> make_page() {
        auto page = std::make_unique<DashboardPage>(app_signals, config, client.get(), nullptr, [this] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(now.load()));
        });
        page->resize(1000, 800);
        return page;
    }

    // Waits until the page has handled one more load of the kind than before.
    static bool wait_for(QSignalSpy& spy, int count) {
        // The number is a total since the spy was attached, not an increment: successive loads are
        // waited for as 1, 2, 3.
        return run_events_until([&] { return spy.count() >= count; });
    }

    // A refresh is refused while a fetch's thread still runs, and a load is handled just before
    // its thread ends: wait for the threads before asking again.
    static void refresh_when_idle(DashboardPage& page) {
        // A failed ASSERT leaves only this helper, not the test that called it. The refresh is
        // then skipped, and the caller's own wait for the next load reports the failure.
        ASSERT_TRUE(run_events_until([&] { return !page.fetching(); }));
        page.refresh();
    }

    // Declared before the client, and so destroyed after it: members go in reverse order, and the
    // client was given the configuration, token provider and bus.
    testing::FakeService web;
    SharedConfig config;
    EventBus bus;
    testing::FakeTokenProvider auth;
    QuillaneClient::Options options;
    std::unique_ptr<QuillaneClient> client;
    AppSignals app_signals;
    // Unix seconds behind the page's clock. Atomic, so a read from another thread while the test
    // changes it is no data race.
    std::atomic<std::int64_t> now{PAGE_NOW};
};

TEST_F(DashboardPageTest, NewsListsAnnouncesOneNewPostAndAFailureAnnouncesNothing) {
    // Each load takes the next reply: a first list, the same list with post 501 added, a failure,
    // and the longer list again. The last step proves that a failed load empties the rows but not
    // the page's knowledge of which posts it has seen.
    web.script(
        "GET", "/api/news",
        {{200, posts(500).dump()}, {200, posts(501).dump()}, {500, R"({"error": "down"})"}, {200, posts(501).dump()}});
    // Attached before the page exists, so an announcement made for the first list would be counted
    // too.
    QSignalSpy announced(&app_signals, &AppSignals::new_news_post);
    auto page = make_page();
    QSignalSpy handled(page.get(), &DashboardPage::news_handled);
    // No events have run since the page was built, so the first reply cannot have been shown yet.
    EXPECT_EQ(page->news_placeholder()->text(), QStringLiteral("Loading..."));
    ASSERT_TRUE(wait_for(handled, 1));
    EXPECT_EQ(page->shown_news_rows(), 500);
    EXPECT_EQ(page->news_row(0)->findChild<QLabel*>("rowTitle")->text(), QStringLiteral("Post 500"));
    // The posts are dated 3600 seconds before the page's clock, hence exactly one hour.
    EXPECT_EQ(page->news_row(0)->findChild<QLabel*>("rowDate")->text(), QStringLiteral("1h ago"));
    EXPECT_EQ(page->news_row(0)->findChild<QLabel*>("rowBadge")->text(), QStringLiteral("Quillane"));
    EXPECT_TRUE(page->news_placeholder()->isHidden());
    // The first list has nothing to be compared with, so none of its 500 posts counts as new.
    EXPECT_EQ(announced.count(), 0);

    // Moves away from the news feed first, so that the highlight is checked on a tab that is not
    // the active one. The click on the news tab further down both clears it and switches back.
    page->show_feed(QStringLiteral("events"));
    refresh_when_idle(*page);
    ASSERT_TRUE(wait_for(handled, 2));
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("Post 501"));
    EXPECT_EQ(announced.at(0).at(1).toString(), QStringLiteral("Summary 501"));
    EXPECT_TRUE(page->news_highlighted());
    EXPECT_TRUE(page->news_tab()->styleSheet().contains(QStringLiteral("font-weight: bold")));
    page->news_tab()->click();
    EXPECT_FALSE(page->news_highlighted());
    EXPECT_EQ(page->active_feed(), QStringLiteral("news"));

    refresh_when_idle(*page);  // the service fails
    ASSERT_TRUE(wait_for(handled, 3));
    EXPECT_EQ(page->shown_news_rows(), 0);
    EXPECT_EQ(page->news_placeholder()->text(), QStringLiteral("No posts available"));
    EXPECT_FALSE(page->news_placeholder()->isHidden());
    refresh_when_idle(*page);  // back, with the posts it had: nothing is new
    ASSERT_TRUE(wait_for(handled, 4));
    EXPECT_EQ(page->shown_news_rows(), 501);
    EXPECT_EQ(announced.count(), 1);
    page->cleanup();
}

TEST_F(DashboardPageTest, EventsShowTheirStatusAndAnEventTurningLiveIsAnnounced) {
    // The start times sit around the limits. None of the events has an end: 23 hours after its
    // start one is still live, at exactly 24 hours it has ended. A start 30 seconds ahead shows as
    // "in 1m" instead of zero minutes, and 3 days 5 hours is cut down to "in 3d".
    const Json events = Json::array({
        Json{{"id", 1}, {"title", "Live one"}, {"start_date", page_stamp(PAGE_NOW - 23 * 3600)}, {"type", "official"}},
        Json{{"id", 2}, {"title", "Ended one"}, {"start_date", page_stamp(PAGE_NOW - 24 * 3600)}},
        Json{{"id", 3},
             {"title", "Soon"},
             {"start_date", page_stamp(PAGE_NOW + 30)},
             {"location", "Calypso"},
             {"link", "https://events.example/3"}},
        Json{{"id", 4}, {"title", "Later"}, {"start_date", page_stamp(PAGE_NOW + 3 * 86400 + 5 * 3600)}},
    });
    web.reply("GET", "/api/events", 200, events.dump());
    QSignalSpy announced(&app_signals, &AppSignals::new_event);
    PageBrowser browser;
    auto page = make_page();
    QSignalSpy handled(page.get(), &DashboardPage::events_handled);
    ASSERT_TRUE(wait_for(handled, 1));
    ASSERT_EQ(page->shown_event_rows(), 4);
    const auto status = [&](int row) { return page->event_row(row)->findChild<QLabel*>("rowStatus")->text(); };
    EXPECT_EQ(status(0), QStringLiteral("Live"));
    EXPECT_EQ(status(1), QStringLiteral("Ended"));
    EXPECT_EQ(status(2), QStringLiteral("in 1m"));
    EXPECT_EQ(status(3), QStringLiteral("in 3d"));
    EXPECT_EQ(page->event_row(0)->findChild<QLabel*>("rowBadge")->text(), QStringLiteral("Official"));
    // The start is 12:00:30, and the seconds are left out. The place is joined on after the time.
    EXPECT_EQ(page->event_row(2)->findChild<QLabel*>("rowDetail")->text(), QStringLiteral("12:00 UTC \u2022 Calypso"));
    // The first event was live already when the page first saw it, which is no change and so no
    // announcement.
    EXPECT_EQ(announced.count(), 0);

    QTest::mouseClick(page->event_row(2), Qt::LeftButton);
    EXPECT_EQ(browser.opened, QStringList{QStringLiteral("https://events.example/3")});

    // Only the clock moves; the service sends the same events again. "Soon" started at +30 seconds
    // and is now 30 seconds in. The other three keep their status, so exactly one announcement is
    // due.
    now += 60;  // "Soon" has started
    refresh_when_idle(*page);
    ASSERT_TRUE(wait_for(handled, 2));
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("Soon"));
    EXPECT_EQ(announced.at(0).at(1).toString(), QStringLiteral("Event is now live! \u2022 Calypso"));
    EXPECT_TRUE(page->events_highlighted());
    page->cleanup();
}

TEST_F(DashboardPageTest, ArticleOpensWithThumbnailsAndImagesFromTheService) {
    const Json post{{"id", 7},
                    {"title", "Patch <b>notes</b>"},  // the service's texts are shown as written
                    {"summary", "Short"},
                    {"source", "steam"},
                    {"has_content", true},
                    {"date", page_stamp(PAGE_NOW)},
                    {"url", "https://store.example/news/7"}};
    web.reply("GET", "/api/news", 200, Json::array({post}).dump());
    // The article differs from its post on purpose in title, link and date, so the checks below
    // show which of the two is used. Its body mixes a relative link, a video frame, a frame of
    // another host, a relative image and an image from the local disk.
    const Json article{
        {"id", 7},
        {"title", "Patch notes 1.2"},
        {"author_name", "<i>Dev</i>"},
        {"created_at", "2026-03-01T10:00:00Z"},
        {"link", "https://store.example/app/news/7"},
        {"content_html",
         "<p>Hello <a href=\"/wiki/x\">wiki</a></p>"
         "<div class=\"video-embed-wrapper\"><iframe src=\"https://www.youtube.com/embed/vid1\"></iframe></div>"
         "<iframe src=\"https://maps.example/embed\"></iframe><img src=\"/img/shot.png\"><img src=\"file:///etc/x.png\">"}};
    web.reply("GET", "/api/news/7", 200, article.dump());
    // The video host's thumbnails come from memory, the rest from nowhere.
    const QByteArray thumbnail = png_bytes(480, 360);
    // Another size than the thumbnail, so a mix-up of the two images would show in the size check.
    const QByteArray shot_png = png_bytes(40, 20);
    std::mutex asked_mutex;
    QStringList asked;
    PageBrowser browser;
    auto page = make_page();
    // Set before an article is opened, so no image request leaves the test. The function keeps
    // references to the locals above, which are declared before the page and therefore outlive it.
    page->article_browser()->set_image_fetcher([&](const QUrl& address) -> std::optional<std::string> {
        {
            // The fetcher may run on another thread than the test, so the list is guarded here and
            // where it is read.
            std::lock_guard lock(asked_mutex);
            asked << address.toString();
        }
        const QByteArray& bytes = address.host() == QStringLiteral("i.ytimg.com") ? thumbnail : shot_png;
        if (!address.path().endsWith(QStringLiteral(".jpg")) && !address.path().endsWith(QStringLiteral(".png")))
            return std::nullopt;
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    });
    QSignalSpy handled(page.get(), &DashboardPage::news_handled);
    QSignalSpy article_done(page.get(), &DashboardPage::article_handled);
    QSignalSpy navigated(page.get(), &DashboardPage::navigation_changed);
    ASSERT_TRUE(wait_for(handled, 1));
    // The two checks belong together: the tag is found in the row's text, and no label renders it
    // as markup.
    EXPECT_GT(testing::labels_holding(page->news_row(0), "<b>notes</b>"), 0);
    EXPECT_TRUE(testing::labels_showing_markup(page->news_row(0), "<b>notes</b>").isEmpty());

    // The post has has_content set, so the click requests /api/news/7, and the article is complete
    // only when article_handled comes.
    QTest::mouseClick(page->news_row(0), Qt::LeftButton);
    ASSERT_TRUE(wait_for(article_done, 1));
    EXPECT_EQ(page->stack()->currentIndex(), DashboardPage::VIEW_ARTICLE);
    // Opening an article reports one history point, carrying the same "article" value that
    // set_sub_state() takes back later.
    ASSERT_EQ(navigated.count(), 1);
    EXPECT_EQ(navigated.at(0).at(0).value<Json>(), Json("article"));
    EXPECT_EQ(page->article_title()->text(), QStringLiteral("Patch notes 1.2"));
    // The date is the article's created_at, 1 March, and not the post's date of 10 March. The
    // author's tag stays visible as text.
    EXPECT_EQ(page->article_meta()->text(), QStringLiteral("EU News  \u00b7  By <i>Dev</i>  \u00b7  March 01, 2026"));
    EXPECT_TRUE(testing::shows_literally(page->article_meta()));
    EXPECT_EQ(page->external_button()->text(), QStringLiteral("View on Steam \u2192"));
    EXPECT_FALSE(page->external_button()->isHidden());

    ArticleBrowser* view = page->article_browser();
    const QString html = view->article_html();
    // The video frame becomes a linked thumbnail: the id at the end of the embed address, vid1,
    // goes into both the thumbnail's address and the autoplay link of post 7. The frame from the
    // other host disappears.
    const QString autoplay = QString::fromStdString(web.base_url()) + QStringLiteral("/news/7?autoplay=vid1");
    EXPECT_TRUE(html.contains(autoplay));
    EXPECT_TRUE(html.contains(QStringLiteral("https://i.ytimg.com/vi/vid1/hqdefault.jpg")));
    EXPECT_FALSE(html.contains(QStringLiteral("maps.example")));
    const QUrl shot(QString::fromStdString(web.base_url()) + QStringLiteral("/img/shot.png"));
    const QUrl thumb(QStringLiteral("https://i.ytimg.com/vi/vid1/hqdefault.jpg"));
    // Images arrive after the text, each on its own, so both have to be cached before their pixels
    // are read.
    ASSERT_TRUE(run_events_until([&] { return view->has_cached(shot) && view->has_cached(thumb); }));
    EXPECT_EQ(view->cached_image(shot).size(), QSize(40, 20));
    EXPECT_EQ(view->cached_image(shot).pixelColor(20, 10), QColor(200, 30, 30));   // no mark on other images
    EXPECT_EQ(view->cached_image(thumb).pixelColor(240, 180), QColor(Qt::white));  // the play mark
    {
        std::lock_guard lock(asked_mutex);
        EXPECT_EQ(asked.size(), 2);  // the local file is never asked for
    }

    // Links of the article open in the browser, a relative one against the service.
    emit view->anchorClicked(QUrl(QStringLiteral("/wiki/x")));
    // This click must leave no trace: the list checked below holds just the wiki link and the
    // external button's address.
    emit view->anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
    page->external_button()->click();
    EXPECT_EQ(browser.opened, (QStringList{QString::fromStdString(web.base_url()) + QStringLiteral("/wiki/x"),
                                           QStringLiteral("https://store.example/app/news/7")}));

    // Going back is reported as a null state, which stands for the list.
    page->back_button()->click();
    EXPECT_EQ(page->stack()->currentIndex(), DashboardPage::VIEW_LIST);
    ASSERT_EQ(navigated.count(), 2);
    EXPECT_TRUE(navigated.at(1).at(0).value<Json>().is_null());
    // A restored history point shows the last article without reporting a new one.
    page->set_sub_state("article");
    EXPECT_EQ(page->stack()->currentIndex(), DashboardPage::VIEW_ARTICLE);
    EXPECT_EQ(page->article_title()->text(), QStringLiteral("Patch notes 1.2"));
    EXPECT_EQ(navigated.count(), 2);
    page->cleanup();
}

TEST_F(DashboardPageTest, RowClicksFollowTheKindOfPost) {
    // Being featured outranks having content: the click opens the address in the browser, and no
    // request for the article is made.
    const Json featured{{"id", 1}, {"title", "F"}, {"featured", true}, {"has_content", true}, {"url", "/events/x"}};
    // Without has_content the summary itself is the article. It is plain text, so its angle
    // brackets have to arrive escaped.
    const Json summary_only{{"id", 2}, {"title", "S"}, {"summary", "Just <this>"}, {"url", "/news/2"}};
    const Json link_only{{"title", "L"}, {"url", "javascript:alert(1)"}};
    // Has content, but its request fails, so the article view falls back on the post's own title
    // and summary. With no address in the post there is nothing for the external button to open,
    // and it is hidden.
    const Json failing{{"id", 9}, {"title", "Broken"}, {"summary", "Fallback"}, {"has_content", true}};
    web.reply("GET", "/api/news/9", 500, "{}");
    PageBrowser browser;
    auto page = make_page();
    QSignalSpy article_done(page.get(), &DashboardPage::article_handled);

    // The posts are handed over directly instead of through rows, so the news list can stay empty.
    page->on_news_row_clicked(featured);
    EXPECT_EQ(browser.opened, QStringList{QString::fromStdString(web.base_url()) + QStringLiteral("/events/x")});
    EXPECT_EQ(page->stack()->currentIndex(), DashboardPage::VIEW_LIST);
    EXPECT_EQ(web.count("GET", "/api/news/1"), 0u);

    page->on_news_row_clicked(summary_only);
    EXPECT_EQ(page->stack()->currentIndex(), DashboardPage::VIEW_ARTICLE);
    EXPECT_TRUE(page->article_browser()->article_html().contains(QStringLiteral("<p>Just &lt;this&gt;</p>")));
    EXPECT_EQ(page->external_button()->text(), QStringLiteral("View in browser \u2192"));

    page->on_news_row_clicked(link_only);
    EXPECT_EQ(browser.opened.size(), 1);  // not an http address

    page->on_news_row_clicked(failing);
    // Works because the clicks before it fetch no article: had one of them emitted
    // article_handled, this wait would end before the failing reply was handled.
    ASSERT_TRUE(wait_for(article_done, 1));
    EXPECT_EQ(page->article_title()->text(), QStringLiteral("Broken"));
    EXPECT_TRUE(page->article_browser()->article_html().contains(QStringLiteral("Fallback")));
    EXPECT_TRUE(page->external_button()->isHidden());
    page->cleanup();
}

TEST_F(DashboardPageTest, CleanupStopsWaitingForAFetchThatHangs) {
    std::mutex hold_mutex;
    std::condition_variable hold_changed;
    bool arrived = false;
    bool released = false;
    // Runs on a thread of the service and holds the reply back until the test lets go. Waiting
    // gives up the mutex, so the test can take it to read one flag and set the other.
    web.on("GET", "/api/news", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(hold_mutex);
        arrived = true;
        hold_changed.notify_all();
        hold_changed.wait(lock, [&] { return released; });
        response.set_content(posts(3).dump(), "application/json");
    });
    auto page = make_page();
    QSignalSpy handled(page.get(), &DashboardPage::news_handled);
    {
        // Makes sure that the request is really under way before cleanup. The flag covers the case
        // where it arrived before this wait began, when the notification is already past.
        std::unique_lock lock(hold_mutex);
        hold_changed.wait(lock, [&] { return arrived; });
    }
    page->cleanup();  // gives up on the hanging fetch after its wait
    EXPECT_TRUE(page->fetching());
    {
        // The flag is changed under the mutex, so the handler cannot check it and then miss the
        // notification that follows.
        std::lock_guard lock(hold_mutex);
        released = true;
    }
    hold_changed.notify_all();
    ASSERT_TRUE(run_events_until([&] { return !page->fetching(); }));
    // One more round of events, so that a result the thread queued just before it ended would be
    // delivered, and counted, here.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled.count(), 0);  // a result after cleanup is dropped
}

// Images come over plain GETs from the web, once each; a failed one is not asked for again.
TEST(ArticleBrowserImages, LoadsEachWebImageOnceAndKeepsFailures) {
    testing::FakeService images;
    const QByteArray png = png_bytes(30, 10);
    images.on("GET", "/a.png", [png](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(png.constData(), static_cast<std::size_t>(png.size())), "image/png");
    });
    // Arrives with status 200 but cannot be decoded, so it fails later than /missing.png, for
    // which no reply is set up. Both must end as failures that are remembered.
    images.reply("GET", "/broken.png", 200, "not an image");
    ArticleBrowser view;
    view.resize(600, 400);
    QSignalSpy settled(&view, &ArticleBrowser::images_settled);
    const QString a = QString::fromStdString(images.base_url()) + QStringLiteral("/a.png");
    const QString broken = QString::fromStdString(images.base_url()) + QStringLiteral("/broken.png");
    const QString missing = QString::fromStdString(images.base_url()) + QStringLiteral("/missing.png");
    view.set_article_html(
        QStringLiteral("<p>x</p><img src=\"%1\"><img src=\"%2\"><img src=\"%3\">").arg(a, broken, missing));
    ASSERT_TRUE(run_events_until([&] { return settled.count() >= 1; }));
    EXPECT_EQ(view.pending_images(), 0);
    EXPECT_EQ(view.cached_image(QUrl(a)).size(), QSize(30, 10));
    // A failure is kept as a cached null image: has_cached() says yes while the image is null.
    // That entry is what stops a second request.
    EXPECT_TRUE(view.has_cached(QUrl(broken)));
    EXPECT_TRUE(view.cached_image(QUrl(broken)).isNull());
    EXPECT_TRUE(view.has_cached(QUrl(missing)));

    // A new article with the same images asks for nothing again.
    view.set_article_html(QStringLiteral("<img src=\"%1\"><img src=\"%2\">").arg(a, broken));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.pending_images(), 0);
    // Two articles have used these images, yet each was requested once, the undecodable one
    // included.
    EXPECT_EQ(images.count("GET", "/a.png"), 1u);
    EXPECT_EQ(images.count("GET", "/broken.png"), 1u);
}

// The image with a play mark: the circle darkens the middle's surroundings, the triangle is white.
TEST(ArticleBrowserPlayMark, MarksTheMiddleOfTheThumbnail) {
    QImage thumbnail(480, 360, QImage::Format_RGB32);
    thumbnail.fill(QColor(100, 150, 200));
    const QImage marked = add_play_overlay(thumbnail);
    ASSERT_EQ(marked.size(), thumbnail.size());
    EXPECT_EQ(marked.pixelColor(240, 180), QColor(Qt::white));  // inside the triangle
    // 40 left and 30 up of the middle is a distance of 50, so the circle's radius has to be larger
    // than that. Blue must fall from 200 to under 100, which means the circle takes away more than
    // half of it.
    const QColor ring = marked.pixelColor(240 - 40, 180 - 30);  // inside the circle, off the triangle
    EXPECT_LT(ring.blue(), 100);
    EXPECT_EQ(marked.pixelColor(10, 10), QColor(100, 150, 200));  // outside the circle
}

// The window builds the dashboard and answers its requests.
TEST(DashboardInTheWindow, ReportsHistoryAndOpensSettingsAndRules) {
    testing::TempDir dir;
    // Bound to a file in a temporary directory, so the window works on that and not on a user's
    // own settings.
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    EventBus bus;
    AppSignals app_signals;
    MainWindowServices services{config, dir.file("config.json"), bus, app_signals};
    services.dev_build = false;
    // Placeholders for the pages this test does not look into; just the dashboard and the
    // notification centre are the real ones.
    PageFactories factories = placeholder_page_factories(false);
    factories.dashboard = make_dashboard_page;
    factories.notification_center = make_notification_center;
    MainWindow window(std::move(services), std::move(factories));
    auto* page = qobject_cast<DashboardPage*>(window.ensure_page(PAGE_DASHBOARD));
    ASSERT_NE(page, nullptr);
    // Restoring a state reports nothing by itself, so the signal is emitted by hand to see that
    // the window records it in its history.
    page->set_sub_state("article");
    emit page->navigation_changed("article");
    EXPECT_EQ(window.history().current(), (NavState{PAGE_DASHBOARD, "article"}));

    auto* gear = page->tickers()->findChild<QPushButton*>();
    ASSERT_NE(gear, nullptr);
    // The search above returns the first button it finds; the tool tip proves that it is the gear
    // before it is clicked.
    EXPECT_EQ(gear->toolTip(), QStringLiteral("Dashboard settings"));
    gear->click();
    EXPECT_EQ(window.pages()->currentIndex(), PAGE_SETTINGS);
    auto* settings = qobject_cast<SettingsPlaceholderPage*>(window.pages()->widget(PAGE_SETTINGS));
    ASSERT_NE(settings, nullptr);
    // The settings page is opened with its search filled in, so the user lands on the dashboard's
    // own settings.
    EXPECT_EQ(settings->search_box()->text(), QStringLiteral("Dashboard"));

    emit page->open_notifications();
    auto* centre = qobject_cast<NotificationCenter*>(window.notification_center());
    ASSERT_NE(centre, nullptr);
    // The window is never shown, so isVisible() alone would be false. isVisibleTo() asks whether
    // the centre would appear if the window did.
    EXPECT_TRUE(centre->isVisible() || centre->isVisibleTo(&window));
    EXPECT_EQ(centre->tabs()->currentIndex(), 1);
    window.cleanup();
}

}  // namespace
}  // namespace quillane

#include "test_dashboard_page.moc"
