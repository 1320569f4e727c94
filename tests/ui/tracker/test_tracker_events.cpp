/*
 * Checks what the tracker page does as time passes and what its events tab shows. A test first
 * sets the fake game data and the config, because open_page builds the page and fetches from them,
 * and then moves the hand-driven timeline on in steps. Results are read where they come out: in
 * table cells, in the notification list, on the shared bus, in the written config file and in the
 * address handed to the browser.
 */
#include <QDesktopServices>
#include <QTest>
#include <QUrl>

#include "auth/auth_state.h"
#include "core/events.h"
#include "gui_base/theme.h"
#include "notifications/notification.h"
#include "notifications/notification_manager.h"
#include "support/written_config.h"
#include "tracker_page_fixture.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::stamp_ago;
using testing::tracked;
using testing::TRACKER_NOW;

using TrackerTickTest = testing::TrackerPageTest;

// Keeps the 19 characters up to the whole seconds and puts the "Z" back, so any fraction is
// dropped: 30min gives "2024-03-10T12:30:00Z".
std::string event_date(std::chrono::milliseconds from_now) {
    return format_utc_stamp_z(TRACKER_NOW + from_now).substr(0, 19) + "Z";
}

// Catches what the page opens in the system browser.
class Browser : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by the slot's name, so open must stay a slot of a Q_OBJECT class. The
    // registration holds for the whole process; the destructor has to take it back, or later http
    // links would go to a dead object.
    Browser() { QDesktopServices::setUrlHandler("http", this, "open"); }
    ~Browser() override { QDesktopServices::unsetUrlHandler("http"); }
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

TEST_F(TrackerTickTest, TheTickCountsDownAndMovesAReadyRow) {
    open_page();
    TrackedMission almost = tracked(1, "Almost", 0);
    // 2 s are left of the 24 h cooldown, so the second advance below lands exactly on its end,
    // which already counts as ready.
    almost.cooldown_started_at = stamp_ago(24h - 2s);
    TrackedMission waiting = tracked(2, "Waiting", 1);
    set_entries({almost, waiting});
    EXPECT_EQ(status_text("Almost"), "2s");
    EXPECT_EQ(row_of("Almost"), 0);
    EXPECT_TRUE(button("Almost", "resetButton"));

    timeline.advance(1s);
    EXPECT_EQ(status_text("Almost"), "1s");
    timeline.advance(1s);
    EXPECT_EQ(status_text("Almost"), "Ready");
    EXPECT_EQ(page->table()->item(row_of("Almost"), DAILIES_COL_STATUS)->foreground().color(), QColor(theme::SUCCESS));
    EXPECT_TRUE(button("Almost", "resetButton"));  // the rebuild comes with the next loop turn
    // Without this turn of the event loop the row would keep its Reset button, as the line above
    // shows.
    QCoreApplication::processEvents();
    EXPECT_TRUE(button("Almost", "startButton"));
    EXPECT_EQ(row_of("Almost"), 0);  // ready rows by their order
}

TEST_F(TrackerTickTest, AReadyDailyReachesTheNotificationList) {
    NotificationManager manager(config, bus, nullptr);
    open_page();
    TrackedMission first = tracked(1, "Token Hunt", 0);
    // This one is ready after 1 s and the second after 3 s, so the two fall into the same waiting
    // time.
    first.cooldown_started_at = stamp_ago(24h - 1s);
    first.notify_minutes_before = 0;
    TrackedMission second = tracked(2, "Arena", 1);
    second.cooldown_started_at = stamp_ago(24h - 3s);
    second.notify_minutes_before = 0;
    set_entries({first, second});
    // At 7 s the first has been ready for 6 s but the second for only 4 s. Still nothing is sent:
    // the 5 s count from the latest daily to become ready, which lets one notice name both.
    timeline.advance(7s);
    EXPECT_TRUE(manager.get_notifications().empty());
    timeline.advance(1s);  // 5 s after the second became ready
    const auto notifications = manager.get_notifications();
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].source, SOURCE_TRACKER);
    EXPECT_EQ(notifications[0].title, "2 dailies ready!");
    EXPECT_EQ(notifications[0].body, "Token Hunt, Arena");

    // Shutting down with a notice waiting drops it.
    page->start_cooldown(Json(1));
    // stamp_ago counts from TRACKER_NOW, while the timeline already stands 8 s later. This
    // cooldown therefore ended 7 s ago.
    page->store().find(Json(1))->cooldown_started_at = stamp_ago(24h - 1s);
    timeline.advance(2s);
    page->cleanup();
    // Longer than the 5 s wait, so a notice that had survived cleanup would show up as a second
    // one.
    timeline.advance(10s);
    EXPECT_EQ(manager.get_notifications().size(), 1u);
    manager.cleanup();
}

TEST_F(TrackerTickTest, EventsTabRowsRemindersAndSubmit) {
    // Has no end date and began 2 h ago; the page is expected to call it active although it
    // arrives in the "upcoming" list.
    Json official = Json{{"id", 1},
                         {"title", "Hunt Week"},
                         {"type", "official"},
                         {"start_date", event_date(-2h)},
                         {"location", "Calypso"}};
    game->events =
        Json{{"upcoming",
              Json::array({official, Json{{"id", 2}, {"title", "Mining Rush"}, {"start_date", event_date(30min)}}})},
             {"past", Json::array({Json{{"id", 3}, {"title", "Old Fair"}, {"start_date", event_date(-50h)}}})}};
    // The submit button's address starts with this setting. It has to be plain http, the one
    // scheme that Browser catches.
    config.set(&AppConfig::quillane_base_url, std::string("http://127.0.0.1:9"));
    open_page();
    EXPECT_EQ(page->events_label()->text(), "1 active, 1 upcoming, 1 past events");
    QTableWidget* events = page->events_table();
    ASSERT_EQ(events->rowCount(), 3);
    EXPECT_EQ(events->item(0, 0)->text(), "Hunt Week  [Official]");
    // 12:00 less the 2 h of event_date(-2h).
    EXPECT_EQ(events->item(0, 1)->text(), "Mar 10, 2024  10:00  (now)");
    EXPECT_EQ(events->item(0, 3)->text(), "Active");
    EXPECT_EQ(events->item(1, 1)->text(), "Mar 10, 2024  12:30  (in 30m)");
    EXPECT_EQ(events->item(1, 2)->text(), "—");
    EXPECT_EQ(events->item(2, 3)->text(), "Past");
    EXPECT_EQ(events->item(2, 0)->foreground().color(), QColor(theme::TEXT_MUTED));
    // A past event gets no widget in the last column, so remind_button must not be called for row
    // 2.
    EXPECT_FALSE(events->cellWidget(2, 4));

    // Looks the button up at each use, so no pointer is kept over a click that might replace the
    // cell's widget.
    auto remind_button = [&](int row) { return events->cellWidget(row, 4)->findChild<QPushButton*>("remindButton"); };
    EXPECT_EQ(remind_button(1)->text(), "Remind me");
    QTest::mouseClick(remind_button(1), Qt::LeftButton);
    EXPECT_EQ(remind_button(1)->text(), "Reminded");
    QTest::mouseClick(remind_button(0), Qt::LeftButton);
    QTest::mouseClick(remind_button(0), Qt::LeftButton);  // and off again
    EXPECT_EQ(remind_button(0)->text(), "Remind me");
    EXPECT_EQ(testing::written_config(config).tracker_event_reminders.size(), 1u);  // written with the clicks

    // The reminder fires at its time (30 min less 15), once, and the flag reaches the file.
    std::vector<TrackerNotice> reminders;
    bus.subscribe(EVENT_TRACKER_EVENT_REMINDER, [&](const TrackerNotice& notice) { reminders.push_back(notice); });
    // The event starts in 30 min and the reminder is due 15 min before, so this stops 2 s short of
    // it.
    timeline.advance(15min - 2s);
    EXPECT_TRUE(reminders.empty());
    timeline.advance(2s);
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].title, "Event: Mining Rush");
    EXPECT_EQ(reminders[0].body, "Starting in 15 minutes");
    EXPECT_EQ(reminders[0].metadata, Json({{"event_id", 2}}));
    // Goes past the save delay too, so the file is read after any delayed write, and gives a
    // second reminder time to appear.
    timeline.advance(TRACKER_SAVE_DELAY + 10s);
    EXPECT_EQ(reminders.size(), 1u);
    EXPECT_TRUE(testing::written_config(config).tracker_event_reminders[0]["notified"].get<bool>());

    // Signed in at construction; signing out greys the button.
    EXPECT_TRUE(page->submit_event_button()->isEnabled());
    EXPECT_EQ(page->submit_event_button()->toolTip(), SUBMIT_EVENT_TIP);
    Browser browser;
    QTest::mouseClick(page->submit_event_button(), Qt::LeftButton);
    EXPECT_EQ(browser.opened, QStringList{"http://127.0.0.1:9/events/submit"});
    // A default AuthState means signed out. It goes through the signal here, which also tests that
    // the page is connected to it; the loop below calls on_auth_changed directly.
    emit app_signals.auth_state_changed(Payload::of(AuthState{}));
    EXPECT_FALSE(page->submit_event_button()->isEnabled());
    EXPECT_EQ(page->submit_event_button()->toolTip(), SUBMIT_EVENT_SIGNED_OUT_TIP);

    // Greyed or not, the button keeps its height in the laid-out tab.
    page->resize(1200, 700);
    // The height is only meaningful once the page is shown with this tab in front and the event
    // loop has run the layout.
    page->show();
    page->switch_tab(TRACKER_TAB_EVENTS);
    for (const bool signed_in : {false, true}) {
        page->on_auth_changed(signed_in);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->submit_event_button()->height(), 28) << signed_in;
    }
}

TEST_F(TrackerTickTest, AFailedEventsFetchSaysNoEvents) {
    // The call succeeds but returns a JSON string, neither the object nor the plain list that the
    // page can read.
    game->events = "not a reply";
    open_page();
    EXPECT_EQ(page->events_label()->text(), "No events.");
    EXPECT_EQ(page->events_table()->rowCount(), 0);
}

}  // namespace
}  // namespace quillane

#include "test_tracker_events.moc"
