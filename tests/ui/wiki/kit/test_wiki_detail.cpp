// The detail-view frame and its blocks: the description's waypoints and links, the waypoint button,
// the damage and defence displays, linked rows, collapsible sections, the edit button's place and
// the entity image fetched from a fake image server on 127.0.0.1.
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "api/http_transport.h"
#include "support/fake_service.h"
#include "support/picture_bomb.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/widgets/picture_download.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane {

using testing::FakeService;
using testing::run_events_until;
using testing::TempDir;

namespace {

// Exposes the building operations that views use.
class BuildableView : public WikiDetailView {
public:
    using WikiDetailView::add_article_section;
    using WikiDetailView::add_image_placeholder;
    using WikiDetailView::add_infobox_title;
    using WikiDetailView::add_section;
    using WikiDetailView::linked_stat_row;
    using WikiDetailView::load_entity_image;
    using WikiDetailView::load_image_async;
    using WikiDetailView::set_description_html;
    using WikiDetailView::WikiDetailView;
};

// Addresses the views asked to open, in order. A static inside a function lets the captureless
// lambda in SetUp reach it. It outlives each test, so SetUp has to clear it.
std::vector<QUrl>& opened() {
    static std::vector<QUrl> urls;
    return urls;
}

}  // namespace

// Replaces two hooks that are set by free functions and so are shared by all views in the process:
// the one that opens an address, which now only records it, and the one that says which types the
// wiki can open. A test that clicks links without this fixture would not have its addresses
// recorded.
class WikiDetailTest : public ::testing::Test {
protected:
    void SetUp() override {
        opened().clear();
        set_detail_browser_opener([](const QUrl& address) { opened().push_back(address); });
        // Only Profession and Skill count as openable, which is what makes the Shop row below a
        // plain one.
        set_wiki_link_check([](const std::string& type) { return type == "Profession" || type == "Skill"; });
    }
    // Takes the hooks away again, so that tests run later in this process don't meet this
    // fixture's lambdas.
    void TearDown() override {
        set_detail_browser_opener(nullptr);
        set_wiki_link_check(nullptr);
    }
};

namespace {

// A red picture of 40 x 20 encoded in memory. The buffer must be open for writing before save()
// can put the PNG into bytes.
std::string png_bytes() {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace

// A tag runs from a "<" to the next ">", so "<b <i>" is a single tag and leaves only a line break,
// which hides the description. A "<" that is never closed counts as text, so "<br> <no end" is
// shown.
TEST_F(WikiDetailTest, ADescriptionOfOnlyTagsAndBlanksIsHidden) {
    for (const auto& [html, shown] : std::vector<std::pair<std::string, bool>>{{"<p> </p>", false},
                                                                               {"  ", false},
                                                                               {"", false},
                                                                               {"<p>a</p>", true},
                                                                               {"<b <i>\n</i>", false},
                                                                               {"<p>\xC2\xA0</p> <", true},
                                                                               {"<br> <no end", true}}) {
        BuildableView view(Json::object());
        view.set_description_html(html);
        EXPECT_EQ(!view.description()->isHidden(), shown) << html;
        if (shown) {
            EXPECT_GT(view.description()->height(), 20);
        }
    }
    // Tags that never end, a megabyte of them, are read once.
    EXPECT_TRUE(description_has_text(std::string(1'000'000, '<') + "a"));
    // One closing ">" at the very end turns the whole megabyte into a single tag with nothing
    // after it. A scan that looked for the end afresh from each "<" would take far too long on
    // either string.
    EXPECT_FALSE(description_has_text(std::string(1'000'000, '<') + ">"));
}

// The link's text is chosen in order: data-label if the attribute is present, else the span's
// inner text, else the waypoint itself. An empty data-label still counts as present, so the fourth
// case gives the sign with nothing after it instead of "inner". The tag name may be in any case,
// and line breaks inside the tag or the text are allowed.
TEST_F(WikiDetailTest, WaypointSpansBecomeLinksLabelledAsTheSpanSays) {
    const QString wp = QStringLiteral("[Calypso, 1, 2, 3, Camp]");
    const struct {
        QString span;
        QString text;
    } cases[] = {
        {QStringLiteral("<span data-waypoint=\"%1\" data-label=\"Camp\">ignored</span>"),
         QStringLiteral("\u29c9 Camp")},
        {QStringLiteral("<span data-waypoint=\"%1\">here</span>"), QStringLiteral("\u29c9 here")},
        {QStringLiteral("<span data-waypoint=\"%1\"></span>"), QStringLiteral("\u29c9 ") + wp},
        {QStringLiteral("<span data-label=\"\" data-waypoint=\"%1\">inner</span>"), QStringLiteral("\u29c9 ")},
        {QStringLiteral("<SPAN class=\"x\"\n data-waypoint=\"%1\">two\nlines</Span>"),
         QStringLiteral("\u29c9 two\nlines")},
    };
    for (const auto& c : cases) {
        const QString html =
            waypoint_links_html(QStringLiteral("<p>Go ") + c.span.arg(wp) + QStringLiteral(" now</p>"));
        EXPECT_TRUE(html.contains(QStringLiteral("href=\"waypoint:") + wp + QStringLiteral("\"")))
            << html.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("title=\"Click to copy waypoint: /wp ") + wp)) << html.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral(">") + c.text + QStringLiteral("</a>"))) << html.toStdString();
        // Looks for "span" in any case, so a closing tag left behind, such as the mixed-case one
        // in the last case, fails as well.
        EXPECT_FALSE(html.contains(QStringLiteral("span"), Qt::CaseInsensitive)) << html.toStdString();
    }
    // Only a data-label in lower case names the link here; text around the spans keeps its
    // characters, and long descriptions of broken spans come back as they were.
    EXPECT_TRUE(waypoint_links_html(QStringLiteral("é <span DATA-LABEL=\"x\" data-waypoint=\"w\">in</span> ü"))
                    .endsWith(QStringLiteral(">⧉ in</a> ü")));
    // The letter before the span takes two bytes in UTF-8, so text kept or cut at a wrong offset
    // would show up here.
    EXPECT_TRUE(waypoint_links_html(QStringLiteral("é <span data-waypoint=\"w\"></span>"))
                    .startsWith(QStringLiteral("é <a href=")));
    // The first piece never ends its opening tag, and the second has a whole opening tag but only
    // a cut-off closing one. Each is repeated to at least 1 << 20 characters, so searching to the
    // end again for each broken span would be very slow.
    for (const QString& repeated : {QStringLiteral("<span "), QStringLiteral("<span data-waypoint=\"x\">y</spa")}) {
        QString html;
        while (html.size() < (1 << 20)) html += repeated;
        EXPECT_EQ(waypoint_links_html(html), html);
    }
}

// Uses the description's own signal in place of clicks: a waypoint goes to the clipboard, a web
// address to the opener, and other schemes are ignored. The second half checks that a local
// picture named in the HTML is not loaded.
TEST_F(WikiDetailTest, OnlyWaypointAndWebLinksDoAnythingAndNoResourceIsRead) {
    TempDir dir;
    // The picture really exists and is valid, so an invalid resource below means that it was
    // refused and not that it could not be found.
    const std::string image_path = (dir.path() / "secret.png").string();
    {
        // The inner scope closes the stream, which writes the picture out in full before the view
        // is built.
        std::ofstream out(image_path, std::ios::binary);
        out << png_bytes();
    }
    BuildableView view(Json::object());
    const std::string html =
        "<p>See <span data-waypoint=\"[Arkadia, 5, 6, 100, Camp]\">camp</span>"
        "<img src=\"file:" +
        image_path + "\"></p>";
    view.set_description_html(html);
    // Kept to compare after the clicks: a text browser that followed a link itself would replace
    // its document.
    const QString before = view.description()->toHtml();

    // The part after "waypoint:" is copied with "/wp " in front of it, which matches the href that
    // waypoint_links_html writes.
    emit view.description()->anchorClicked(QUrl(QStringLiteral("waypoint:[Arkadia, 5, 6, 100, Camp]")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/wp [Arkadia, 5, 6, 100, Camp]"));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Copied!"));
    for (const char* link : {"file:///etc/passwd", "smb://host/share", "custom:thing", "https://example.org/a"})
        emit view.description()->anchorClicked(QUrl(QString::fromUtf8(link)));
    // Four links were clicked and only the https one may arrive. The ASSERT guards the index on
    // the next line.
    ASSERT_EQ(opened().size(), 1U);
    EXPECT_EQ(opened()[0], QUrl(QStringLiteral("https://example.org/a")));
    EXPECT_EQ(view.description()->toHtml(), before);

    // The file's image was asked for and never read.
    view.description()->document()->adjustSize();
    // The same address is tried in two ways: what the document holds after its layout, and what
    // the view answers when asked directly.
    const QUrl file_url(QStringLiteral("file:") + QString::fromStdString(image_path));
    EXPECT_FALSE(view.description()->document()->resource(QTextDocument::ImageResource, file_url).isValid());
    EXPECT_FALSE(view.description()->loadResource(QTextDocument::ImageResource, file_url).isValid());
    EXPECT_GT(view.description()->resource_requests(), 0);
}

TEST_F(WikiDetailTest, TheWaypointButtonCopiesAndEachClickRestoresOnItsOwnTimer) {
    // No altitude is given, so the waypoint gets 100 as its third coordinate.
    WaypointCopyButton button(Json("Calypso"), Json{{"Longitude", 61000}, {"Latitude", 75000}}, Json("Camp"));
    EXPECT_EQ(button.waypoint(), QStringLiteral("/wp [Calypso, 61000, 75000, 100, Camp]"));
    EXPECT_EQ(button.text(), button.waypoint());
    button.click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), button.waypoint());
    EXPECT_EQ(button.text(), QStringLiteral("\u2713 Copied!"));
    // The second click comes while the button still reads "Copied!". The text to put back must
    // therefore come from the waypoint and not from what the button shows at that moment, or the
    // notice would stay for good.
    button.click();
    // Each click adds a timer of its own instead of restarting the first one. They are found by
    // object name among the button's children, so the name is part of what this test relies on.
    const auto timers = button.findChildren<QTimer*>(QStringLiteral("waypointRestore"));
    ASSERT_EQ(timers.size(), 2);
    for (QTimer* timer : timers) {
        EXPECT_TRUE(timer->isSingleShot());
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), WP_COPIED_MS);
    }
    ASSERT_TRUE(run_events_until([&] { return button.text() == button.waypoint(); }));
    // The first timer already restores the text. Waiting until no timer is left lets the second
    // fire and be removed too, so the last check covers the text after both.
    ASSERT_TRUE(
        run_events_until([&] { return button.findChildren<QTimer*>(QStringLiteral("waypointRestore")).empty(); }));
    EXPECT_EQ(button.text(), button.waypoint());
}

// The two widgets treat zeros alike, giving them no row of their own, but differ in what they
// compare: damage bars are measured against the largest value, while defence adds its values up.
TEST_F(WikiDetailTest, DamageBarsScaleToTheLargestAndDefenceSumsItsTypes) {
    MobDamageGridWidget grid(Json{{"Cut", 40}, {"Burn", 20}, {"Stab", 0}});
    const auto bars = grid.findChildren<DamageBar*>();
    // Stab is 0 and gets no bar. The bar's length is relative, so 20 against the largest value of
    // 40 gives 50, while its label still says 20.0%.
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars[0]->percent(), 100);
    EXPECT_EQ(bars[1]->percent(), 50);
    std::set<QString> texts;
    for (QLabel* label : grid.findChildren<QLabel*>()) texts.insert(label->text());
    EXPECT_TRUE(texts.count(QStringLiteral("40.0%")) && texts.count(QStringLiteral("20.0%")) &&
                texts.count(QStringLiteral("Cut")) && texts.count(QStringLiteral("Burn")));
    // All values being zero is treated like having no data, so one label replaces the grid.
    MobDamageGridWidget zeros(Json{{"Cut", 0}});
    ASSERT_EQ(zeros.findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(zeros.findChildren<QLabel*>()[0]->text(), QStringLiteral("No damage data"));

    DefenseBreakdownWidget defense(Json{{"Impact", 5}, {"Cut", 0}});
    const auto rows = defense.findChildren<StatRow*>();
    // Two rows are the total and Impact: Cut is 0 and gets none, and the total is 5 + 0.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->label_text(), QStringLiteral("Total"));
    EXPECT_EQ(rows[0]->value_text(), QStringLiteral("5.0"));
    EXPECT_EQ(rows[1]->label_text(), QStringLiteral("Impact"));
    EXPECT_EQ(rows[1]->value_text(), QStringLiteral("5.0"));
    // An empty or null record means that nothing is known, whereas a record with only zeros is
    // known to have no defence, so the texts differ.
    for (const auto& [record, text] : std::vector<std::pair<Json, const char*>>{
             {Json::object(), "No defense data"}, {Json(), "No defense data"}, {Json{{"Cut", 0}}, "No defense"}}) {
        DefenseBreakdownWidget empty(record);
        ASSERT_EQ(empty.findChildren<QLabel*>().size(), 1);
        EXPECT_EQ(empty.findChildren<QLabel*>()[0]->text(), QString::fromUtf8(text));
    }
}

// In a card about as narrow as the wiki's five-column row gives, a figure stays on one line with its
// unit ("Cost/Use 1.0289 PEC" broke before "PEC"), whole; a long name still wraps.
TEST_F(WikiDetailTest, AFigureKeepsItsUnitOnItsLineAndALongNameWraps) {
    QWidget card;
    // The rows become children of card through its layout, so card deletes them and the test must
    // not.
    auto* column = new QVBoxLayout(&card);
    auto* cost = new StatRow(QStringLiteral("Cost/Use"), QStringLiteral("1.0289 PEC"));
    auto* name = new StatRow(QStringLiteral("Type"), QStringLiteral("Mining Laser Amplifier of the Deep"));
    column->addWidget(cost);
    column->addWidget(name);
    card.resize(130, 200);
    // Widths are only meaningful once the layout has run, so the card is shown and its events are
    // processed before any label is measured.
    card.show();
    QCoreApplication::processEvents();
    const QLabel* value = cost->value_label();
    EXPECT_FALSE(value->wordWrap());
    EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(value->text())) << "on one line, whole";
    EXPECT_TRUE(name->value_label()->wordWrap());
    // Wrapping is decided anew with each value: this label was on one line for its figure, must
    // wrap for words, and must stop wrapping for the figures below.
    cost->set_value(QStringLiteral("A value of several words"));
    EXPECT_TRUE(cost->value_label()->wordWrap());
    // A figure may have a unit joined on, a percent sign, a minus sign with a unit after a space,
    // or no unit at all.
    for (const char* figure : {"45m", "65.0%", "-3.5 PED", "134256"}) {
        cost->set_value(QString::fromUtf8(figure));
        EXPECT_FALSE(cost->value_label()->wordWrap()) << figure;
    }
}

// A row is linked only if its value is not empty and the link check accepts its type. "Bob" fails
// on the type Shop, and the empty Profession fails on its value.
TEST_F(WikiDetailTest, LinkedRowsLinkOnlyTypesTheWikiOpens) {
    BuildableView view(Json::object());
    QSignalSpy navigate(&view, &WikiDetailView::entity_navigate);
    StatRow* shop = view.linked_stat_row("Vendor", "Bob", "Shop");
    StatRow* empty = view.linked_stat_row("Profession", "", "Profession");
    StatRow* linked = view.linked_stat_row("Profession", "Laser Sniper", "Profession");
    EXPECT_FALSE(shop->entity());
    EXPECT_FALSE(empty->entity());
    ASSERT_TRUE(linked->entity());
    EXPECT_TRUE(linked->value_label()->styleSheet().contains(QString::fromUtf8("#60b0ff")));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The plain row gets the same press as the linked one, so the count of 0 shows that it is the
    // link, not the click, that makes the view navigate.
    QCoreApplication::sendEvent(shop, &press);
    EXPECT_EQ(navigate.count(), 0);
    QCoreApplication::sendEvent(linked, &press);
    ASSERT_EQ(navigate.count(), 1);
    // The signal carries a name and a type, the same form of reference that other parts of the
    // wiki open.
    EXPECT_EQ(navigate.at(0).at(0).value<Json>(), (Json{{"Name", "Laser Sniper"}, {"Type", "Profession"}}));
}

TEST_F(WikiDetailTest, ACollapsedSectionShowsALateSubtitleAtOnce) {
    // The last argument starts the section collapsed.
    DataSection section(QStringLiteral("Acquisition"), {}, false);
    // isVisible() is false for any child of a window that is not shown, so without this call the
    // checks for a visible subtitle could not pass.
    section.show();
    EXPECT_FALSE(section.subtitle_label()->isVisible());
    // The subtitle arrives after the collapsed section is on screen, so setting it must also show
    // its label, with no toggle in between.
    section.set_subtitle(QStringLiteral("3 links"));
    EXPECT_TRUE(section.subtitle_label()->isVisible());
    EXPECT_EQ(section.chevron()->text(), QStringLiteral("\u25b8"));
    EXPECT_FALSE(section.content()->isVisible());
    // The right button is used on purpose: a press of either button on the header toggles the
    // section.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(section.header(), &press);
    EXPECT_TRUE(section.expanded());
    // The subtitle stands in for the hidden content, so expanding the section hides it again.
    EXPECT_FALSE(section.subtitle_label()->isVisible());
    EXPECT_TRUE(section.content()->isVisible());
    EXPECT_EQ(section.chevron()->text(), QStringLiteral("\u25be"));
}

// The button's place depends on the cards already in the row when the edit address is set, so the
// tier-1 card is added first.
TEST_F(WikiDetailTest, TheEditButtonLandsBeforeTheTierOneCardOrAtTheEnd) {
    BuildableView view(Json::object());
    view.add_image_placeholder("Anatomy");
    view.add_infobox_title("Anatomy");
    auto* tier1 = new InfoboxSection({}, true);
    view.add_section(tier1);
    view.set_edit_url("https://web.example/edit");
    QHBoxLayout* row = view.header_row();
    const int button = row->indexOf(view.edit_button());
    // At least 1, because the next line looks at the item before the button. That item must be a
    // spacer, and the tier-1 card follows straight after the button.
    ASSERT_GE(button, 1);
    EXPECT_NE(row->itemAt(button - 1)->spacerItem(), nullptr);
    EXPECT_EQ(row->indexOf(tier1), button + 1);
    view.edit_button()->click();
    ASSERT_EQ(opened().size(), 1U);
    EXPECT_EQ(opened()[0], QUrl(QStringLiteral("https://web.example/edit")));

    // Without a tier-1 card there is nothing to stand before, so the button is the row's last
    // item.
    BuildableView bare(Json::object());
    bare.add_image_placeholder("X");
    bare.set_edit_url("https://web.example/edit");
    EXPECT_EQ(bare.header_row()->indexOf(bare.edit_button()), bare.header_row()->count() - 1);
}

TEST(PictureDownload, StopsPastTheCapAndGivesOnlyASuccessfulBody) {
    FakeService service;
    service.reply("GET", "/small", 200, "picture");
    // Four pieces long, so a cap of two pieces is passed partway through the body, while a cap of
    // exactly four still lets all of it in: the limit itself is allowed.
    service.reply("GET", "/large", 200, std::string(4 * BODY_PIECE_SIZE, 'x'));
    service.reply("GET", "/missing", 404, "gone");
    // Without retries the 404 is answered once and the test does not wait for further attempts.
    HttpTransport transport(TransportOptions{.max_retries = 0});
    const auto get = [&](const char* path, std::size_t cap) {
        return download_picture(transport, service.base_url() + path, std::chrono::seconds(10), cap);
    };
    EXPECT_EQ(get("/small", 100), std::optional<std::string>("picture"));
    EXPECT_EQ(get("/large", 2 * BODY_PIECE_SIZE), std::nullopt);
    EXPECT_EQ(get("/large", 4 * BODY_PIECE_SIZE)->size(), 4 * BODY_PIECE_SIZE);
    // The body "gone" is well under the cap, so it is the status that leaves the result empty.
    EXPECT_EQ(get("/missing", 100), std::nullopt);
}

TEST_F(WikiDetailTest, TheImageShowsOnlyForAWholeReplyAndNeverReachesADestroyedView) {
    FakeService images;
    // The transport keeps connections for reuse; closing each lets the server stop at once.
    const httplib::Headers kClose{{"Connection", "close"}};
    // Picture 1 is good. The others fail in different ways: 2 has a status of 404 with a body, 3
    // an empty body, 4 bytes that are no picture, and 6 a picture that claims a huge size.
    images.script("GET", "/api/img/skill/1", {FakeService::Reply(200, png_bytes(), "image/png", kClose)});
    images.script("GET", "/api/img/skill/2", {FakeService::Reply(404, "missing", "text/plain", kClose)});
    images.script("GET", "/api/img/skill/3", {FakeService::Reply(200, "", "image/png", kClose)});
    images.script("GET", "/api/img/skill/4", {FakeService::Reply(200, "not an image", "image/png", kClose)});
    // A small picture declaring 16,000 x 16,000.
    images.script("GET", "/api/img/skill/6",
                  {FakeService::Reply(200, testing::png_bomb().toStdString(), "image/png", kClose)});
    // These are shared between the test's thread and the server thread that runs the handler
    // below, which captures them by reference. release is guarded by the mutex, and the two flags
    // are atomic because the test polls them without it.
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> arrived{false};
    std::atomic<bool> answered{false};
    images.on("GET", "/api/img/skill/5", [&](const httplib::Request&, httplib::Response& response) {
        // Set before the handler blocks, so the test knows that the request is under way while its
        // reply is still held back.
        arrived = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);  // wakes the loop
        std::unique_lock lock(mutex);
        // The condition is checked before waiting and after each wake-up, so neither an early
        // release nor a spurious wake-up does harm.
        cv.wait(lock, [&] { return release; });
        response.set_header("Connection", "close");
        response.set_content(png_bytes(), "image/png");
        answered = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });

    // Failed replies first, each in its own view; a good image after them shows.
    std::vector<std::unique_ptr<BuildableView>> failed;
    // The views are kept in failed, so a reply that comes late still finds its view, and a wrongly
    // shown picture would be noticed below.
    for (int id : {2, 3, 4, 6}) {
        failed.push_back(std::make_unique<BuildableView>(Json{{"Id", id}}, images.base_url()));
        failed.back()->add_image_placeholder("Anatomy");
        failed.back()->load_entity_image("skill");
        // This waits only until the server has counted the request. What the reply did to the view
        // is checked after the good picture has appeared.
        ASSERT_TRUE(run_events_until([&] { return images.count("GET", "/api/img/skill/" + std::to_string(id)) == 1; }));
    }
    // The base address ends with a slash here and without one above, and both must lead to the
    // same "/api/img/skill/" paths.
    BuildableView good(Json{{"Id", 1}}, images.base_url() + "/");
    good.add_image_placeholder("Anatomy");
    good.load_entity_image("skill");
    ASSERT_TRUE(run_events_until([&] { return good.images_shown() == 1; }));
    EXPECT_TRUE(good.image_label()->has_image());
    EXPECT_TRUE(good.image_label()->text().isEmpty());
    EXPECT_LE(good.image_label()->pixmap().width(), IMAGE_SIZE);
    for (const auto& view : failed) {
        EXPECT_EQ(view->images_shown(), 0);
        // The placeholder made from "Anatomy" shows its first three letters in capitals, and it
        // must still be there after a failed reply.
        EXPECT_EQ(view->image_label()->text(), QStringLiteral("ANA"));
    }
    // Pictures are fetched without credentials, so none of the recorded requests may carry this
    // header.
    for (const auto& request : images.requests()) EXPECT_FALSE(request.has_header("Authorization"));

    // A slow reply for a view that is gone is dropped.
    auto slow = std::make_unique<BuildableView>(Json{{"Id", 5}}, images.base_url());
    slow->add_image_placeholder("Anatomy");
    slow->load_entity_image("skill");
    ASSERT_TRUE(run_events_until([&] { return arrived.load(); }));
    // The view is destroyed while the handler still holds its reply, which is the moment this part
    // is about. A callback that kept a bare pointer to the view would then use freed memory.
    slow.reset();
    {
        // Set under the mutex, so that the change cannot fall between the handler's check and its
        // wait, where the notification would be lost.
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    // Events keep running while the handler finishes.
    ASSERT_TRUE(run_events_until([&] { return answered.load(); }));
    // Without an Id or a base address nothing is asked for.
    BuildableView no_id(Json::object(), images.base_url());
    no_id.add_image_placeholder("X");
    no_id.load_entity_image("skill");
    // Has an Id but was given no base address. 9 is used by no other view, so a count of 0 for its
    // path belongs to this one.
    BuildableView no_base(Json{{"Id", 9}});
    no_base.add_image_placeholder("X");
    no_base.load_entity_image("skill");
    EXPECT_EQ(images.count("GET", "/api/img/skill/9"), 0U);
}

}  // namespace quillane
