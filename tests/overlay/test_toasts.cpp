// The toasts, the notifications overlay and what both show of a notification, under the offscreen
// Qt platform. Slides are checked by their targets and by whether one runs, never by waiting.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "notifications/notification.h"
#include "notifications/notification_manager.h"
#include "overlay/notification_display.h"
#include "overlay/notifications_overlay.h"
#include "overlay/toast_manager.h"
#include "support/app_theme.h"
#include "support/label_text.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/title_bar_geometry.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Checks what becomes of a notification once it is to be shown. The rules for colour, label and
// button are called as plain functions; the toast stack is driven through its manager, and the
// history list through an overlay on a real notification manager. Toast tests compare target
// positions, because a sliding widget's current position depends on the moment. Overlay tests set
// both the creation time and the reading clock, so ages come out exact. Closed widgets are deleted
// later by Qt, so both fixtures flush those deletions when they end.
const std::string HOME_PAGE = "https://quillane.app";

// The id is new on each call, so notifications with equal texts stay distinct. The timestamp is
// the real time, so tests that check ages set their own times instead.
Notification notification(std::string source, std::string title, std::string body = "",
                          Json metadata = Json::object()) {
    Notification n;
    n.id = new_notification_id();
    n.source = std::move(source);
    n.title = std::move(title);
    n.body = std::move(body);
    n.timestamp = Clock::now();
    n.metadata = std::move(metadata);
    return n;
}

// deleteLater takes effect when control returns to an event loop, and none runs after a test.
// Sending the DeferredDelete events by hand, with nullptr for any receiver, frees the widgets now.
void flush_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Puts each source through the style lookup, the toast's button rule and the overlay row's button
// rule. An unknown source such as "weather" gets grey and "?" and no button.
TEST(NotificationDisplay, EverySourceHasItsColourLabelAndButton) {
    struct Case {
        std::string source;
        Json metadata;
        const char* colour;
        const char* label;
        std::optional<std::string> toast_button;  // label, when there is one
        std::string toast_data;
        bool in_overlay;  // the overlay row has the same button
    };
    const std::vector<Case> cases{
        {"global", Json::object(), "#fbbf24", "Global", std::nullopt, "", false},
        {"trade_chat", Json::object(), "#00ccff", "Trade", std::nullopt, "", false},
        {"quillane", Json{{"url", "https://quillane.app/orders/5"}}, "#16a34a", "Quillane", "Open on Quillane",
         "https://quillane.app/orders/5", true},
        {"quillane", Json::object(), "#16a34a", "Quillane", "Open on Quillane", HOME_PAGE, true},
        // Only web addresses on the service's own host are opened; anything else opens the home page.
        {"quillane", Json{{"url", "https://evil.example/orders/5"}}, "#16a34a", "Quillane", "Open on Quillane",
         HOME_PAGE, true},
        {"quillane", Json{{"url", "file:///etc/passwd"}}, "#16a34a", "Quillane", "Open on Quillane", HOME_PAGE, true},
        {"quillane", Json{{"url", "javascript:alert(1)"}}, "#16a34a", "Quillane", "Open on Quillane", HOME_PAGE, true},
        {"system", Json::object(), "#aaaaaa", "System", std::nullopt, "", false},
        {"stream", Json{{"channel_url", "HTTP://twitch.example/a"}}, "#E05050", "Stream", "Watch",
         "HTTP://twitch.example/a", true},
        {"stream", Json{{"channel_url", "ftp://twitch.example/a"}}, "#E05050", "Stream", std::nullopt, "", false},
        {"stream", Json{{"channel_url", ""}}, "#E05050", "Stream", std::nullopt, "", false},
        {"exchange", Json::object(), "#b366ff", "Exchange", "Exchange", "exchange", false},
        {"tracker", Json::object(), "#e879f9", "Tracker", std::nullopt, "", false},
        {"weather", Json::object(), "#999999", "?", std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.metadata.dump());
        const Notification n = notification(c.source, "t", "", c.metadata);
        EXPECT_EQ(overlay_source_style(c.source).colour, c.colour);
        EXPECT_EQ(overlay_source_style(c.source).label, c.label);
        const auto toast = toast_action(n, HOME_PAGE);
        // Must be an ASSERT: once both sides agree, the check on toast alone makes it correct to
        // read c.toast_button as well.
        ASSERT_EQ(toast.has_value(), c.toast_button.has_value());
        if (toast) {
            EXPECT_EQ(toast->label, *c.toast_button);
            EXPECT_EQ(toast->data, c.toast_data);
            // The type tells the receiver how to read the data: for "overlay" it names one of the
            // program's overlays, for "url" it is an address to open.
            EXPECT_EQ(toast->type, c.source == "exchange" ? "overlay" : "url");
        }
        const auto row = overlay_action(n, HOME_PAGE);
        EXPECT_EQ(row.has_value(), c.in_overlay);
        // Exchange has a button on the toast but none in the row, so the data is compared only
        // where both exist.
        if (row && toast) {
            EXPECT_EQ(row->data, toast->data);
        }
    }
}

class ToastTest : public ::testing::Test {
protected:
    ToastTest() : config_(AppConfig{}, dir_.file("config.json")) {
        testing::overlay_test_application();
        // The available area leaves out space reserved by the desktop, such as a task bar. The
        // expected positions below are worked out from this rectangle.
        area_ = QGuiApplication::primaryScreen()->availableGeometry();
    }
    // The toasts are closed and then really deleted while config_ and the application still exist.
    ~ToastTest() override {
        toasts_.clear();
        flush_deletions();
    }

    // The newest toast is last in active(). The pointer stays the manager's and may be used only
    // until the toast has been dismissed and its deletion has run.
    ToastWidget* show(const std::string& title, const std::string& source = "global") {
        toasts_.show_toast(notification(source, title, "body of " + title));
        return toasts_.active().back();
    }

    testing::TempDir dir_;
    SharedConfig config_;
    // Keeps reading config_, so a corner set in the middle of a test applies from the next layout.
    // It has to be declared after config_.
    ToastManager toasts_{config_};
    QRect area_;
};

// A stream's title or a player's message is outside text: shown as written, never as markup.
TEST_F(ToastTest, TitleAndBodyAreShownAsWrittenNeverAsMarkup) {
    toasts_.show_toast(notification("stream", "Streamer is live: <h1>BIG</h1>", "<b>join</b> now"));
    ToastWidget* toast = toasts_.active().back();
    for (const char* needle : {"<h1>BIG</h1>", "<b>join</b>"}) {
        EXPECT_GT(testing::labels_holding(toast, needle), 0) << needle;
        EXPECT_TRUE(testing::labels_showing_markup(toast, needle).isEmpty()) << needle;
    }
}

TEST_F(ToastTest, TheFifthPushesTheOldestOutAndTheOthersMoveUpByItsHeight) {
    std::vector<ToastWidget*> shown;
    for (int i = 0; i < 4; ++i) shown.push_back(show("toast " + std::to_string(i)));
    // QRect::right() and bottom() name the last pixel inside the rectangle, left + width - 1, and
    // the expected positions follow that convention.
    const int x = area_.right() - TOAST_WIDTH - TOAST_MARGIN;
    const int bottom = area_.bottom() - TOAST_MARGIN;
    // Newest in the corner, older ones above, 8 pixels apart.
    int offset = 0;
    // Walks from the newest toast upwards, adding up heights and gaps. If each toast were 60
    // pixels high, the offsets would be 0, 68, 136 and 204. The real heights are asked for,
    // because they depend on the text.
    for (int i = 3; i >= 0; --i) {
        const int h = shown[i]->sizeHint().height();
        EXPECT_EQ(shown[i]->target(), QPoint(x, bottom - offset - h)) << i;
        offset += h + TOAST_GAP;
    }
    // Copied before the fifth toast arrives, since its layout overwrites the target.
    const QPoint before = shown[1]->target();

    // A different source from the other four, so the colour check below cannot pass on a
    // neighbour's colour.
    ToastWidget* fifth = show("toast 4", "stream");
    ASSERT_EQ(toasts_.active().size(), 4u);
    EXPECT_EQ(toasts_.active().front(), shown[1]) << "the oldest went at once";
    EXPECT_EQ(fifth->target(), QPoint(x, bottom - fifth->sizeHint().height()));
    // The oldest toast stood farthest from the corner, so its removal moves nobody. The whole
    // shift is the fifth toast's height plus one gap.
    EXPECT_EQ(shown[1]->target(), before - QPoint(0, fifth->sizeHint().height() + TOAST_GAP));
    EXPECT_TRUE(shown[1]->sliding()) << "a visible toast slides to its new place";
    EXPECT_FALSE(fifth->sliding()) << "a new toast starts in its place";
    EXPECT_EQ(fifth->source_colour(), "#E05050");
    EXPECT_TRUE(fifth->isVisible());
}

// The stack hangs from the corner, so closing a toast moves only those beyond it. The newest,
// between the middle one and the corner, must stay still.
TEST_F(ToastTest, DismissingTheMiddleOneSlidesTheOlderOneIntoItsPlace) {
    ToastWidget* oldest = show("oldest");
    ToastWidget* middle = show("middle");
    ToastWidget* newest = show("newest");
    // Taken before the click, while the middle toast is still part of the layout.
    const QPoint middle_place = middle->target();
    QSignalSpy gone(middle, &ToastWidget::dismissed);
    QTest::mouseClick(middle->close_button(), Qt::LeftButton);
    ASSERT_EQ(gone.count(), 1);
    // The closed toast must already be out of the list when the click returns, without waiting for
    // its widget to be deleted.
    EXPECT_EQ(toasts_.active(), (std::vector<ToastWidget*>{oldest, newest}));
    // The oldest toast's bottom edge now sits where the middle one's was.
    EXPECT_EQ(oldest->target().y() + oldest->sizeHint().height(), middle_place.y() + middle->sizeHint().height());
    EXPECT_TRUE(oldest->sliding());
    EXPECT_FALSE(newest->sliding());
}

// Nothing tells the manager that the setting has changed; showing the next toast makes it read the
// corner again. The margin is written here as the number 16, so changing TOAST_MARGIN fails this
// test on purpose or not.
TEST_F(ToastTest, TheCornerIsReadAtEveryLayout) {
    config_.set(&AppConfig::notification_toast_corner, std::string("top_left"));
    ToastWidget* first = show("first");
    ToastWidget* second = show("second");
    EXPECT_EQ(second->target(), QPoint(area_.left() + 16, area_.top() + 16));
    // At a top corner the stack grows downwards: the newest keeps the corner and the older one
    // sits below it by the newest one's height plus the gap.
    EXPECT_EQ(first->target().y(), second->target().y() + second->sizeHint().height() + TOAST_GAP);

    config_.set(&AppConfig::notification_toast_corner, std::string("top_right"));
    ToastWidget* third = show("third");
    EXPECT_EQ(third->target(), QPoint(area_.right() - TOAST_WIDTH - 16, area_.top() + 16));
    config_.set(&AppConfig::notification_toast_corner, std::string("bottom_left"));
    ToastWidget* fourth = show("fourth");
    EXPECT_EQ(fourth->target(), QPoint(area_.left() + 16, area_.bottom() - 16 - fourth->sizeHint().height()));
    config_.set(&AppConfig::notification_toast_corner, std::string("middle"));
    ToastWidget* fifth = show("fifth");
    EXPECT_EQ(fifth->target(),
              QPoint(area_.right() - TOAST_WIDTH - 16, area_.bottom() - 16 - fifth->sizeHint().height()))
        << "an unknown corner is the bottom right one";
}

// Hiding is not a pause: a toast's time runs on while the game is away, so it can end without
// having been seen again. The last part restarts a timer at zero, which takes the ordinary timeout
// path without the real delay.
TEST_F(ToastTest, ToastsHideWithTheGameAndKeepTheirTimers) {
    ToastWidget* first = show("first");
    EXPECT_EQ(first->dismiss_timer()->interval(), TOAST_AUTO_DISMISS_MS);
    EXPECT_TRUE(first->dismiss_timer()->isSingleShot());
    toasts_.set_visible(false);
    ToastWidget* second = show("second");
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible()) << "a toast made while the game is away waits hidden";
    EXPECT_TRUE(first->dismiss_timer()->isActive());
    EXPECT_TRUE(second->dismiss_timer()->isActive());
    toasts_.set_visible(true);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    // A toast laid out while hidden must appear straight in its place, not at a leftover position.
    EXPECT_EQ(second->pos(), second->target());

    // The timer's end dismisses it like the close button.
    first->dismiss_timer()->start(0);
    while (toasts_.active().size() != 1) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(toasts_.active(), (std::vector<ToastWidget*>{second}));
}

TEST_F(ToastTest, TheActionButtonAsksTheApplicationAndDismisses) {
    toasts_.show_toast(notification("global", "no button"));
    EXPECT_EQ(toasts_.active().back()->action_button(), nullptr);
    // The notification above has an empty body, and the label must then be missing altogether, not
    // present and blank.
    EXPECT_EQ(toasts_.active().back()->findChild<QLabel*>("toastBody"), nullptr) << "no body, no body line";
    ToastWidget* exchange = show("trade request", "exchange");
    ASSERT_NE(exchange->action_button(), nullptr);
    EXPECT_EQ(exchange->action_button()->text(), "Exchange");
    // Listens on the manager and not on the toast, so the click has to be passed on from the
    // widget to the manager's signal.
    QSignalSpy asked(&toasts_, &ToastManager::toast_action_triggered);
    QTest::mouseClick(exchange->action_button(), Qt::LeftButton);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toString(), "overlay");
    EXPECT_EQ(asked[0][1].toString(), "exchange");
    // Two toasts were up; the action closes its own and leaves the one without a button.
    EXPECT_EQ(toasts_.active().size(), 1u);
}

// The overlay over a real manager, filled through the tracker's bus event at chosen times.
class NotificationsOverlayTest : public ::testing::Test {
protected:
    NotificationsOverlayTest() : config_(AppConfig{}, dir_.file("config.json")) {
        // The overlay measures ages against now_, which no test moves, so they do not depend on
        // how long a test takes.
        overlay_.set_clock([this] { return now_; });
    }
    ~NotificationsOverlayTest() override { flush_deletions(); }

    // created_ must be set before publishing, because the manager asks its clock when the event
    // arrives, and the next call overwrites the value. An age of 61 seconds stores now_ minus 61
    // seconds, which the overlay shows as "1m ago". Callers add the oldest first, so the order of
    // arrival agrees with the times.
    void add(const std::string& title, Clock::duration age, std::string body = "") {
        created_ = now_ - age;
        bus_.publish(EVENT_TRACKER_DAILY_READY, TrackerNotice{.title = title, .body = std::move(body)});
    }

    // The application comes first: the overlay member below is a widget.
    QApplication& app_ = testing::overlay_test_application();
    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    // A fixed point far from the epoch, so subtracting even a hundred hours stays positive. It
    // stands before created_, which is initialised from it.
    Clock::time_point now_{std::chrono::hours(450'000)};
    Clock::time_point created_ = now_;
    // The lambda captures the fixture and reads created_ at each call, so add can change the time
    // of the next notification.
    NotificationManager manager_{config_, bus_, nullptr, NotificationManager::Options{[this] { return created_; }}};
    // Declared last and so destroyed first, while the manager it points to still exists.
    NotificationsOverlay overlay_{config_, "", &manager_};
};

TEST_F(NotificationsOverlayTest, RowsShowTitlesAndBodiesAsWritten) {
    add("<i>Ghost</i> ready", 1h, "<b>go</b> now");
    overlay_.show();
    ASSERT_EQ(overlay_.rows().size(), 1u);
    // Collapsed, the row paints its cut lines as text; expanded, labels hold the full lines.
    const OverlayNotificationRow* row = overlay_.rows()[0];
    // Tests with contains and not equality, because the row may cut a long line to fit.
    EXPECT_TRUE(row->elided_title().contains("<i>Ghost</i>")) << row->elided_title().toStdString();
    EXPECT_TRUE(row->elided_body().contains("<b>go</b>")) << row->elided_body().toStdString();
    QTest::mouseClick(overlay_.rows()[0], Qt::LeftButton);  // expanded: the full lines too
    for (const char* needle : {"<i>Ghost</i>", "<b>go</b>"}) {
        // Exactly one: the expanded label. The collapsed line is painted and so adds no label of
        // its own.
        EXPECT_EQ(testing::labels_holding(overlay_.rows()[0], needle), 1) << needle << ": the full line";
        EXPECT_TRUE(testing::labels_showing_markup(overlay_.rows()[0], needle).isEmpty()) << needle;
    }
    overlay_.hide();
}

// Sixty notifications go in and fifty rows come out: the four with their own ages, then "old 55"
// down to "old 10". The "old" ones share one age, so their order can come only from the order of
// arrival.
TEST_F(NotificationsOverlayTest, ShowsTheFiftyNewestWithTheirAges) {
    for (int i = 0; i < 56; ++i) add("old " + std::to_string(i), 100h);
    add("fifty hours", 50h);
    add("three hours", 3h + 5min);
    add("a minute", 61s);
    add("just now", 59s);
    overlay_.show();
    ASSERT_EQ(overlay_.rows().size(), 50u);
    EXPECT_EQ(overlay_.size(), QSize(380, 500));
    // Ages are rounded down to the largest whole unit: 59 seconds is "just now", 61 seconds one
    // minute, 3 hours 5 minutes three hours, and 50 hours two days.
    const std::vector<std::pair<std::string, QString>> newest{
        {"just now", "just now"}, {"a minute", "1m ago"}, {"three hours", "3h ago"}, {"fifty hours", "2d ago"}};
    for (std::size_t i = 0; i < newest.size(); ++i) {
        EXPECT_EQ(overlay_.rows()[i]->notification().title, newest[i].first);
        EXPECT_EQ(overlay_.rows()[i]->age(), newest[i].second);
        EXPECT_EQ(overlay_.rows()[i]->height(), NOTIFICATION_ROW_HEIGHT);
    }
    EXPECT_EQ(overlay_.rows().back()->notification().title, "old 10") << "the six oldest are left out";
    overlay_.hide();
}

TEST_F(NotificationsOverlayTest, AClickMarksARowReadOnceAndExpandsIt) {
    add("first", 1min, "a body");
    add("second with a title long enough to run far past the two hundred and forty pixels of the row", 10s);
    QSignalSpy changed(&overlay_, &NotificationsOverlay::read_state_changed);
    overlay_.show();
    ASSERT_EQ(overlay_.rows().size(), 2u);
    // Row 0 is the newest, here the one with the long title, which has to end in an ellipsis,
    // U+2026.
    OverlayNotificationRow* row = overlay_.rows()[0];
    EXPECT_TRUE(row->elided_title().endsWith(QChar(0x2026)));

    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    // Two were unread, so the click must have reached the manager and not just the row's own look.
    EXPECT_EQ(manager_.get_unread_count(), 1u);
    EXPECT_TRUE(row->expanded());
    EXPECT_TRUE(row->marked_read());
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1) << "an already read row asks nothing more";
    EXPECT_FALSE(row->expanded());
    EXPECT_EQ(row->height(), NOTIFICATION_ROW_HEIGHT);

    // Every show rebuilds the list, collapsed, with the manager's read states.
    QTest::mouseClick(row, Qt::LeftButton);
    // The row was expanded once more just before, so finding it collapsed after the next show
    // proves that the state was not carried over.
    overlay_.hide();
    overlay_.show();
    // The earlier row pointer may no longer be used after the rebuild, so the rows are fetched
    // again from here on.
    ASSERT_EQ(overlay_.rows().size(), 2u);
    EXPECT_FALSE(overlay_.rows()[0]->expanded());
    EXPECT_TRUE(overlay_.rows()[0]->marked_read());
    EXPECT_FALSE(overlay_.rows()[1]->marked_read());
    overlay_.hide();
}

TEST_F(NotificationsOverlayTest, MarkAllReadClearsEveryDotOnce) {
    add("a", 3min);
    add("b", 2min);
    add("c", 1min);
    QSignalSpy changed(&overlay_, &NotificationsOverlay::read_state_changed);
    overlay_.show();
    // Newest first, the rows are c, b, a, so this reads and expands b and leaves two unread.
    QTest::mouseClick(overlay_.rows()[1], Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1);
    QTest::mouseClick(overlay_.mark_all_button(), Qt::LeftButton);
    // One signal for the whole action, not one for each of the two rows that were still unread.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(manager_.get_unread_count(), 0u);
    ASSERT_EQ(overlay_.rows().size(), 3u);
    for (OverlayNotificationRow* row : overlay_.rows()) {
        EXPECT_TRUE(row->marked_read());
        // The expanded b is collapsed as well, so marking everything read also resets how the rows
        // are shown.
        EXPECT_FALSE(row->expanded());
    }
    overlay_.hide();
}

// A collapsed row paints its own line; the expanded area, with the texts as they came and the
// action button, is built at the first expansion.
TEST_F(NotificationsOverlayTest, ARowPaintsItsLineAndBuildsItsAreaWhenFirstExpanded) {
    Notification n;
    n.id = "stream-1";
    n.source = "stream";
    n.title = "<b>Someone</b> is live";
    n.body = "Playing <i>Entropia</i>";
    n.timestamp = now_ - 5min;
    n.metadata = Json{{"channel_url", "https://twitch.example/someone"}};
    // Built without an overlay or a manager: the row needs only the notification, the home page
    // for its action and the time to measure the age from.
    OverlayNotificationRow row(n, "https://quillane.example", now_);
    // No layout sizes a lone row, and both the cutting of its text and the place of the dot depend
    // on its size.
    row.resize(NOTIFICATIONS_OVERLAY_WIDTH, NOTIFICATION_ROW_HEIGHT);
    EXPECT_EQ(row.age(), "5m ago");
    EXPECT_EQ(row.elided_title(), "<b>Someone</b> is live");
    EXPECT_EQ(row.action_button(), nullptr);
    EXPECT_TRUE(row.findChildren<QLabel*>().empty());

    // The unread dot: the accent at its centre, left in the header line (the upper half).
    const QPoint dot(8 + 3, 4 + (NOTIFICATION_ROW_HEIGHT - 8 - 2) / 4);
    // The point is at x = 11, three pixels into a dot that starts at 8. For a row 50 pixels high,
    // y would be 4 + (50 - 8 - 2) / 4 = 14, the middle of the upper line.
    EXPECT_EQ(QColor(row.grab().toImage().pixel(dot)), QColor(0x00, 0xcc, 0xff));

    QTest::mouseClick(&row, Qt::LeftButton);
    ASSERT_TRUE(row.expanded());
    // The button exists only from the first expansion on, so it must be checked before its text is
    // read.
    ASSERT_NE(row.action_button(), nullptr);
    EXPECT_EQ(row.action_button()->text(), "Watch");
    QStringList texts;
    for (const QLabel* label : row.findChildren<QLabel*>()) {
        // Plain text has to be set explicitly, because a QLabel otherwise guesses the format from
        // its text and would render these tags.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts << label->text();
    }
    EXPECT_EQ(texts, QStringList({"<b>Someone</b> is live", "Playing <i>Entropia</i>"}));
    // The row drops its dot by itself; no manager is there to confirm the change.
    EXPECT_NE(QColor(row.grab().toImage().pixel(dot)), QColor(0x00, 0xcc, 0xff)) << "read: no dot";

    QTest::mouseClick(&row, Qt::LeftButton);
    EXPECT_FALSE(row.expanded());
    EXPECT_EQ(row.height(), NOTIFICATION_ROW_HEIGHT);
    // Collapsing hides the area and keeps its widgets, so the button is still found.
    EXPECT_EQ(row.findChildren<QPushButton*>().size(), 1u) << "the area is built once";
}

// The button still emits its signal when there is nothing to mark, so a listener has to cope with
// a change that alters no count.
TEST_F(NotificationsOverlayTest, AnEmptyHistoryShowsAnEmptyPanel) {
    overlay_.show();
    EXPECT_TRUE(overlay_.rows().empty());
    QSignalSpy changed(&overlay_, &NotificationsOverlay::read_state_changed);
    QTest::mouseClick(overlay_.mark_all_button(), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    overlay_.hide();
}

TEST_F(NotificationsOverlayTest, TheTitleButtonsSitCentredInTheBar) {
    // A named local, so it lives until the geometry has been checked at the end of the test.
    testing::AppTheme theme;
    auto* bar = overlay_.findChild<QWidget*>(QStringLiteral("notificationsTitleBar"));
    // findChild returns null when no child has that object name, and the next call dereferences
    // the pointer.
    ASSERT_NE(bar, nullptr);
    testing::expect_title_buttons_centred(overlay_, *bar, QStringLiteral("notifications"));
}

}  // namespace
}  // namespace quillane
