// The profile card against a fake service: the record's tabs and pages, the first tab, the avatar's
// round crop, errors and Retry, stale and late replies, the title-bar collapse, links out of the
// card, and a biography that tries to run or load something.
#include "ui/profiles/profile_overlay_widget.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "profile_test_fixture.h"
#include "support/app_theme.h"
#include "support/held_reply.h"
#include "support/label_text.h"
#include "support/title_bar_geometry.h"
#include "support/written_config.h"
#include "ui/profiles/profile_view_parts.h"

namespace quillane {
namespace {

using testing::run_events_until;

// Each test sets up its replies before the card is built, because the constructor itself starts
// the load. The result comes back from a worker through the event loop, so a test has to spin the
// loop until record() holds a value before it reads tabs or pages. Widgets are then found by
// object name or by label text. The card borrows the client by plain pointer, so it has to be gone
// before the fixture's members are.
class ProfileOverlayTest : public testing::ProfileViewTest {
protected:
    std::unique_ptr<ProfileOverlayWidget> open(const std::string& name) {
        return std::make_unique<ProfileOverlayWidget>(name, config, config.path(), client.get(), nullptr);
    }
    // findChildren walks the object tree, so the texts come in the order the labels were added,
    // and labels on a hidden page are included. Checks on order and on the side not shown rely on
    // this.
    static QStringList label_texts(QWidget* root) {
        QStringList out;
        for (QLabel* label : root->findChildren<QLabel*>()) out << label->text();
        return out;
    }
    // The id list and the stacked pages share one order, so an id's position is its page's index:
    // "orders" is at 3 for the full profile. An id without a tab gives nullptr.
    static QWidget* page(ProfileOverlayWidget& card, const std::string& id) {
        const auto& ids = card.tab_ids();
        const auto it = std::find(ids.begin(), ids.end(), id);
        return it == ids.end() ? nullptr : card.pages()->widget(static_cast<int>(it - ids.begin()));
    }
};

TEST_F(ProfileOverlayTest, AFullProfileShowsItsTabsPagesAndDefaultTab) {
    Json reply = testing::profile_data("profile_full.json");
    // The service's address is known only at run time, so the avatar's source is set here to lead
    // to the route scripted below.
    reply["profile"]["discordAvatarUrl"] = service.base_url() + "/avatar.png";
    serve_profile("Jo", reply);
    // The picture is twice as wide as it is high, so the square result checked below cannot come
    // from passing it through unchanged.
    service.script("GET", "/avatar.png", {{200, testing::png_bytes(120, 60), "image/png"}});
    auto card = open("Jo");
    EXPECT_EQ(card->tab_ids().size(), 1u);  // general, loading, until the reply
    ASSERT_TRUE(run_events_until([&] { return card->record().has_value(); }));
    EXPECT_EQ(card->tab_ids(),
              (std::vector<std::string>{"general", "services", "shops", "orders", "rentals", "globals"}));
    EXPECT_EQ(card->tab_strip()->count(), 6);
    EXPECT_EQ(card->title_label()->full_text(), "Jo Doe");
    // Index 3 counts from zero in the id list above: general, services, shops, orders.
    EXPECT_EQ(card->current_tab(), 3);  // defaultTab "Orders"
    EXPECT_EQ(card->width(), ProfileOverlayWidget::PROFILE_WIDTH);

    // Services: A (two rows, in list order), B, Other.
    const QStringList services = label_texts(page(*card, "services"));
    // A missing text gives -1. Only the first index needs its own check: each later one must be
    // greater than the one before it, so none of them can be -1.
    const int a = services.indexOf("A"), b = services.indexOf("B"), other = services.indexOf("Other");
    ASSERT_GE(a, 0);
    EXPECT_LT(a, services.indexOf("First A"));
    EXPECT_LT(services.indexOf("First A"), services.indexOf("Second A"));
    EXPECT_LT(services.indexOf("Second A"), b);
    EXPECT_LT(b, other);

    // Orders: the sell side first (it has orders), "x2" only above 1, Stale in amber.
    QWidget* orders = page(*card, "orders");
    auto* sides = orders->findChild<QStackedWidget*>("orderSides");
    // Side 0 holds the sell orders and is chosen although the buy side has more of them, two
    // against one.
    EXPECT_EQ(sides->currentIndex(), 0);
    EXPECT_EQ(orders->findChild<QPushButton*>("sellOrdersButton")->text(), "Sell Orders (1)");
    EXPECT_EQ(orders->findChild<QPushButton*>("buyOrdersButton")->text(), "Buy Orders (2)");
    const QStringList order_texts = label_texts(orders);
    EXPECT_TRUE(order_texts.contains("Opalo  x2"));
    EXPECT_TRUE(order_texts.contains("Land Deed"));
    for (QLabel* state : orders->findChildren<QLabel*>("orderState")) {
        if (state->text() == "Stale") {
            EXPECT_TRUE(state->styleSheet().contains("#f59e0b"));
        }
    }
    EXPECT_TRUE(testing::labels_showing_markup(card.get(), "<").isEmpty());

    // The avatar arrives as a round crop: corners clear, centre drawn.
    ASSERT_TRUE(run_events_until([&] { return card->header_avatar() && !card->header_avatar()->pixmap().isNull(); }));
    const QImage avatar = card->header_avatar()->pixmap().toImage();
    EXPECT_EQ(avatar.size(), QSize(64, 64));
    // A circle in a 64 pixel square has a radius of 32. Pixel (1, 1) lies about 43 from the
    // centre, so it must be fully transparent, while (32, 32) is in the middle and must be fully
    // opaque.
    EXPECT_EQ(qAlpha(avatar.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(avatar.pixel(32, 32)), 255);
    EXPECT_EQ(service.count("GET", "/avatar.png"), 1u);
}

TEST_F(ProfileOverlayTest, OrdersOfOneSideAndStatesOfTheirOwn) {
    // The fields left out matter here. Wool has no markup and is expected as "100%", and Oil's
    // quantity of 1 adds no "x1" to its name. The markup 101.50 loses its trailing zero.
    Json reply{{"profile", {{"euName", "Jo"}}},
               {"orders",
                {{{"type", "BUY"}, {"item_name", "Oil"}, {"quantity", 1}, {"markup", 101.50}},
                 {{"type", "BUY"}, {"item_name", "Wool"}, {"computed_state", "stale"}}}}};
    serve_profile("Jo", reply);
    auto card = open("Jo");
    ASSERT_TRUE(run_events_until([&] { return card->record().has_value(); }));
    QWidget* orders = page(*card, "orders");
    EXPECT_EQ(orders->findChild<QStackedWidget*>("orderSides")->currentIndex(), 1);
    const QStringList texts = label_texts(orders);
    // This text belongs to the empty sell side, which exists in the stack although the buy side is
    // the one in front.
    EXPECT_TRUE(texts.contains("No orders"));
    EXPECT_TRUE(texts.contains("Oil"));
    EXPECT_TRUE(texts.contains("101.5%"));
    EXPECT_TRUE(texts.contains("100%"));
    // No avatar source: nothing is fetched.
    EXPECT_TRUE(settled());
    // The one request is the profile's own; an avatar fetch would make it two. The count proves
    // this only because the workers have finished by now.
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(ProfileOverlayTest, AFailedLoadOffersRetryWhichRebuildsTheStripWithTheDefaultTab) {
    // The replies are used in order, so the first load fails and the second succeeds. That the
    // retry button appears at all shows that the client did not use up the second reply by
    // repeating the request itself.
    service.script("GET", "/api/users/profiles/Jo",
                   {{500, "{}"}, {200, testing::profile_data("profile_full.json").dump()}});
    auto card = open("Jo");
    ASSERT_TRUE(run_events_until([&] { return card->retry_button() != nullptr; }));
    EXPECT_EQ(card->tab_strip()->count(), 1);
    EXPECT_TRUE(label_texts(card->pages()->currentWidget()).contains("Failed to load profile"));
    QTest::mouseClick(card->retry_button(), Qt::LeftButton);
    ASSERT_TRUE(run_events_until([&] { return card->record().has_value(); }));
    EXPECT_EQ(card->tab_strip()->count(), 6);
    // The default tab is applied on the successful retry too, not just on a first load: the strip
    // goes from one tab to six and "orders" becomes current.
    EXPECT_EQ(card->tab_ids()[static_cast<std::size_t>(card->current_tab())], "orders");
    // The title keeps the opening name while the record has no euName.
    serve_profile("Nameless", testing::profile_data("profile_minimal.json"));
    auto nameless = open("Nameless");
    ASSERT_TRUE(run_events_until([&] { return nameless->record().has_value(); }));
    EXPECT_EQ(nameless->title_label()->full_text(), "Nameless");
    EXPECT_EQ(nameless->tab_ids(), std::vector<std::string>{"general"});
}

TEST_F(ProfileOverlayTest, AStaleReplyIsDroppedAndALateOneReachesNoClosedCard) {
    // The first request is held with "Stale" as its answer until release(); the next one is
    // answered at once with "Fresh". That makes the older reply arrive last.
    testing::HeldReply held;
    service.on(
        "GET", "/api/users/profiles/Jo",
        held.handler(Json{{"profile", {{"euName", "Stale"}}}}.dump(), Json{{"profile", {{"euName", "Fresh"}}}}.dump()));
    auto card = open("Jo");
    // The reload may start only once the first request has reached the service. Otherwise the
    // reload's request could be the one that is held.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    card->reload();
    ASSERT_TRUE(run_events_until([&] { return card->record().has_value(); }));
    EXPECT_EQ(card->title_label()->full_text(), "Fresh");
    // The older load completes only now. Settling afterwards delivers its result, so the title
    // check that follows would see it if the card had accepted it.
    held.release();
    EXPECT_TRUE(settled());
    EXPECT_EQ(card->title_label()->full_text(), "Fresh");

    // A card closed (and gone) while its reply is held.
    testing::HeldReply late;
    service.on("GET", "/api/users/profiles/Late", late.handler(Json{{"profile", {{"euName", "L"}}}}.dump(), "{}"));
    // A raw pointer, because the card deletes itself on close and a smart pointer would delete it
    // a second time.
    auto* closing = new ProfileOverlayWidget("Late", config, config.path(), client.get(), nullptr);
    ASSERT_TRUE(late.wait_for_arrivals(1));
    closing->close();  // deletes itself
    // processEvents() does not carry out a deferred deletion made outside a running event loop, so
    // it is sent by hand. The card is then gone before its reply is released, and the pointer must
    // not be used again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    late.release();
    EXPECT_TRUE(settled());
}

TEST_F(ProfileOverlayTest, ATitleClickCollapsesAndADragOrABodyClickDoesNot) {
    serve_profile("Jo", testing::profile_data("profile_minimal.json"));
    auto card = open("Jo");
    ASSERT_TRUE(run_events_until([&] { return card->record().has_value(); }));
    const QPoint title(200, 10);
    struct Case {
        QPoint press;
        int moved;
        bool collapses;
    };
    // A release up to 4 pixels away still counts as a click and 5 is a drag. The state goes
    // collapsed, open again, then stays open for the drag and for the press at height 200, which
    // is in the body.
    const Case cases[] = {{title, 4, true}, {title, 4, true}, {title, 5, false}, {QPoint(200, 200), 0, false}};
    bool collapsed = false;
    for (const Case& c : cases) {
        // No move event is sent between the two, so the distance has to come from the press and
        // release positions.
        QTest::mousePress(card.get(), Qt::LeftButton, {}, c.press);
        QTest::mouseRelease(card.get(), Qt::LeftButton, {}, c.press + QPoint(c.moved, 0));
        if (c.collapses) collapsed = !collapsed;
        EXPECT_EQ(card->body_collapsed(), collapsed) << c.press.y() << " moved " << c.moved;
    }
    // The release saved the position each time.
    EXPECT_EQ(testing::written_config(config).profile_overlay_position, (IntPair{card->x(), card->y()}));
}

TEST_F(ProfileOverlayTest, LinksOutOfTheCard) {
    Json reply = testing::profile_data("profile_full.json");
    serve_profile("Jo", reply);
    auto card = open("Jo");
    ASSERT_TRUE(run_events_until([&] { return card->record().has_value(); }));
    // The spies have to be connected before the clicks, as they record only what is emitted
    // afterwards.
    QSignalSpy entities(card.get(), &ProfileOverlayWidget::open_entity);
    QSignalSpy exchange(card.get(), &ProfileOverlayWidget::open_exchange);
    QSignalSpy web(card.get(), &ProfileOverlayWidget::open_profile_web);
    QTest::mouseClick(card->findChild<QPushButton*>("societyLink"), Qt::LeftButton);
    ASSERT_EQ(entities.count(), 1);
    EXPECT_EQ(entities[0][0].value<Json>(), (Json{{"Name", "Red Moon"}, {"Type", "Society"}}));
    for (ClickableLabel* item : page(*card, "orders")->findChildren<ClickableLabel*>("orderItem")) {
        // Just the one row is clicked, so the single signal expected below carries that row's item
        // id, 100.
        if (item->text() == "Opalo  x2") QTest::mouseClick(item, Qt::LeftButton);
    }
    ASSERT_EQ(exchange.count(), 1);
    EXPECT_EQ(exchange[0][0].toLongLong(), 100);
    QTest::mouseClick(card->footer_button(), Qt::LeftButton);
    ASSERT_EQ(web.count(), 1);
    // The profile is named by "Jo", which the card was opened with, and not by the "Jo Doe" of its
    // title.
    EXPECT_EQ(web[0][0].value<Json>(), (Json{{"Type", "User"}, {"Name", "Jo"}}));
    // A service row opens its page on the site.
    auto* row = page(*card, "services")->findChild<OverlayLinkRow*>();
    ASSERT_NE(row, nullptr);
    // The point is aimed at the text and not at the middle of the row. Unlike the links above,
    // this one goes straight to the recorded browser opener.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->text_label()->geometry().center());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], service.base_url() + "/services/1");
}

TEST_F(ProfileOverlayTest, ABiographyThatTriesToRunOrLoadSomethingShowsOnlyText) {
    Json reply{{"profile",
                {{"euName", "Jo"},
                 {"biographyHtml",
                  "<p onclick=\"steal()\">Hello</p><script>alert(1)</script><a href=\"javascript:alert(2)\">click</a>"
                  "<img src=\"file:///etc/passwd\"><a href=\"https://ok.example/\">ok</a>"}}}};
    serve_profile("Jo", reply);
    auto card = open("Jo");
    ASSERT_TRUE(run_events_until([&] { return card->record().has_value(); }));
    auto* view = card->findChild<SafeHtmlView*>("biographyView");
    ASSERT_NE(view, nullptr);
    // The script's text and the picture leave nothing behind, while the words of both links stay.
    // simplified() turns the paragraph break into the single space after "Hello".
    EXPECT_EQ(view->toPlainText().simplified(), QStringLiteral("Hello clickok"));
    EXPECT_EQ(view->resource_requests(), 0);
    // The document is written out again as markup, so a link address or handler that was kept
    // without being visible would show up here.
    EXPECT_FALSE(view->toHtml().contains("javascript"));
    EXPECT_FALSE(view->toHtml().contains("onclick"));
    EXPECT_LE(view->height(), 200);
    // The signal is emitted by hand because the cleaned text no longer holds such links. This
    // tests the click handler on its own: it has to refuse these two schemes and let https
    // through.
    emit view->anchorClicked(QUrl("javascript:alert(2)"));
    emit view->anchorClicked(QUrl("file:///etc/passwd"));
    EXPECT_TRUE(opened.empty());
    emit view->anchorClicked(QUrl("https://ok.example/"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://ok.example/"});
}

TEST_F(ProfileOverlayTest, TheTitleButtonsSitCentredInTheBar) {
    // The theme is set up before the card is built and outlives it, so the measured geometry is
    // that of the styled buttons.
    testing::AppTheme theme;
    serve_profile("Jo", testing::profile_data("profile_minimal.json"));
    auto card = open("Jo");
    ASSERT_TRUE(run_events_until([&] { return card->record().has_value(); }));
    testing::expect_title_buttons_centred(*card, *card->title_bar(), QStringLiteral("profile"));
}

}  // namespace
}  // namespace quillane
