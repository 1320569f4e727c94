// The notification centre over the real notification manager on a real bus, with a real
// configuration file in a temporary folder.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "api/quillane_client.h"
#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "notifications/notification_manager.h"
#include "support/app_theme.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/label_text.h"
#include "support/modal_driver.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/written_config.h"
#include "ui/notifications/notification_center.h"
#include "ui/notifications/notification_editors.h"

namespace quillane {
namespace {

using testing::run_events_until;
using testing::when_modal;

// Builds a kill by another player in which only the target and value can vary, so a rule's mob
// filter alone decides whether two such lines are treated differently.
GlobalEvent centre_global(const std::string& target, double value = 10) {
    GlobalEvent g;
    g.global_type = GlobalType::KILL;
    g.player_name = "Someone Else";
    g.target_name = target;
    g.value = value;
    g.value_unit = "PED";
    return g;
}

}  // namespace

// Fixture whose members are declared in the order they depend on each other. Destruction runs the
// other way, so the panel goes before the manager it points to, and the manager before its bus and
// config. Keep that order when adding members.
class Centre : public ::testing::Test {
protected:
    Centre() {
        // A rule with nothing but an id has no filter, so every global that publish_globals sends
        // becomes a notification. The row and unread counts in the tests rest on this.
        config.set(&AppConfig::notification_rules, Json::array({Json{{"id", "all"}}}));
        config.set(&AppConfig::trade_chat_notifications_enabled, true);
        manager.reload_config();  // it read the record before the rules above were set
        manager.set_live();
        // Counts the change events from here on. The tests expect it to stay at 0 across a save,
        // which shows that the manager picks up the panel's edits without this event.
        bus.subscribe(EVENT_CONFIG_CHANGED, [this] { ++config_events; });
    }

    // Builds the panel and keeps it in the fixture. A second call destroys the first panel, so a
    // reference from an earlier call must not be used after it.
    NotificationCenter& make(NotificationCenter::Options options = {}) {
        centre = std::make_unique<NotificationCenter>(manager, config, path, nullptr, nullptr, options);
        return *centre;
    }

    // Collects the rows that are not hidden themselves; a hidden panel does not hide them in this
    // sense. Index i matches entry i of the manager's list, newest first. The pointers last only
    // until the list is rebuilt, so ask again after a refresh.
    std::vector<QFrame*> rows() const {
        std::vector<QFrame*> found;
        for (QFrame* f : centre->findChildren<QFrame*>("notificationRow"))
            if (!f->isHidden()) found.push_back(f);
        // The list builds its rows top to bottom.
        return found;
    }

    // Publishes count globals numbered from `from`, so that later calls go on with fresh names:
    // (2) gives Mob 0 and Mob 1, then (1, 2) gives Mob 2.
    void publish_globals(int count, int from = 0) {
        for (int i = from; i < from + count; ++i) bus.publish(EVENT_GLOBAL, centre_global("Mob " + std::to_string(i)));
    }

    testing::TempDir dir;
    std::string path = dir.file("config.json");
    // Bound to a file in the temporary folder, so saves from the panel land there and can be read
    // back.
    SharedConfig config{AppConfig{}, path};
    EventBus bus;
    // Without a service client the only notifications come from what a test publishes on the bus.
    NotificationManager manager{config, bus, nullptr};
    std::unique_ptr<NotificationCenter> centre;
    int config_events = 0;
};

namespace {

// Checks the empty state first and then the limit, on the same panel, so the label is also seen to
// give way once there are rows.
TEST_F(Centre, ListsTheNewestFiftyAndAnEmptyListUnderTheHeader) {
    NotificationCenter& panel = make();
    EXPECT_EQ(panel.size(), QSize(380, 500));
    EXPECT_FALSE(panel.isVisible());
    panel.show();
    EXPECT_TRUE(rows().empty());
    // The empty list says what would be there, not a blank tab.
    const auto* empty = panel.findChild<QLabel*>("notificationsEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), NOTIFICATIONS_EMPTY_TEXT);
    panel.hide();

    // Ten more than the list holds, published while the panel is hidden. No refresh follows:
    // showing the panel is enough to bring the rows in, and the ten oldest are left out.
    publish_globals(60);
    panel.show();
    EXPECT_FALSE(empty->isVisible());
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 50u);
    // The ids are compared one by one, which checks the order as well as the choice of the fifty.
    const auto newest = manager.get_notifications(50);
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i]->property("notificationId").toString().toStdString(), newest[i].id) << i;
    EXPECT_EQ(panel.tabs()->currentIndex(), NotificationCenter::NOTIFICATIONS_TAB);
}

// Titles and bodies carry other players' and the service's names; the rule rows the user's own
// filters. All of it is shown as written, never as markup, in labels and in the summary's tip.
TEST_F(Centre, OutsideTextIsShownAsWrittenNeverAsMarkup) {
    // The filter itself holds markup and also occurs in the target published below, so the same
    // text reaches both the notification's row and the rule's summary.
    config.set(&AppConfig::notification_rules, Json::array({Json{{"id", "a"}, {"mob_name", "<b>Atrox</b>"}}}));
    // The manager works from the rules it read last; without this it would still notify by the
    // fixture's catch-all rule.
    manager.reload_config();
    bus.publish(EVENT_GLOBAL, centre_global("<b>Atrox</b> Young"));
    NotificationCenter& panel = make();
    panel.show();
    ASSERT_EQ(rows().size(), 1u);
    QTest::mouseClick(rows()[0], Qt::LeftButton, {}, QPoint(100, 20));  // expanded: the full lines too
    EXPECT_GE(testing::labels_holding(&panel, "<b>Atrox</b>"), 3) << "row lines and the rule's summary";
    EXPECT_TRUE(testing::labels_showing_markup(&panel, "<b>Atrox</b>").isEmpty());
    const auto* summary = panel.findChild<QLabel*>("ruleSummary");
    ASSERT_NE(summary, nullptr);
    // The tip is compared as the user would read it. A comparison of the raw string would depend
    // on how the tip keeps its markup from being interpreted.
    EXPECT_EQ(testing::tool_tip_as_shown(summary->toolTip()), "Notify | Mob: <b>Atrox</b> | All types");
}

// The Rules tab fits the 380 px panel: nothing is wider than the room beside the scroll bar, so
// no text is cut and no group box runs under the scroll bar.
TEST_F(Centre, TheRulesTabFitsThePanelWidth) {
    const testing::AppTheme look;  // the program's paddings and fonts decide what fits
    NotificationCenter& panel = make();
    panel.show_rules_tab();
    panel.show();
    auto* rules = qobject_cast<QScrollArea*>(panel.tabs()->widget(NotificationCenter::RULES_TAB));
    ASSERT_NE(rules, nullptr);
    // Widths mean nothing before the layout has run, so the events are processed until the
    // viewport has one.
    ASSERT_TRUE(run_events_until([&] { return rules->viewport()->width() > 0; }));
    // Two separate checks: the contents must not ask for more than the viewport offers, and the
    // widget must not have been laid out wider than it either.
    EXPECT_LE(rules->widget()->minimumSizeHint().width(), rules->viewport()->width());
    EXPECT_LE(rules->widget()->width(), rules->viewport()->width());
    auto* count = panel.findChild<QLabel*>("keywordCount");
    ASSERT_EQ(count->text(), "No keywords (all brackets notified)");
    // The label may wrap once, so twice its width has to hold the text set on one line: a text of
    // 240 px needs a label of at least 120 px.
    EXPECT_GE(count->width() * 2, count->fontMetrics().horizontalAdvance(count->text()))
        << "the whole text fits its two lines";
    auto* corner = panel.findChild<QComboBox*>("toastCorner");
    // Every entry is measured, not just the selected one, because a longer corner name could be
    // cut only after the user picks it.
    for (int i = 0; i < corner->count(); ++i)
        EXPECT_GE(corner->width(), corner->fontMetrics().horizontalAdvance(corner->itemText(i)) + 20)
            << corner->itemText(i).toStdString();
}

// Follows one row through both clicks. The row pointer stays good between them because marking a
// row read changes it in place; the button at the end rebuilds the list, after which it must not
// be used.
TEST_F(Centre, FirstClickMarksReadOnceAndExpandsSecondOnlyToggles) {
    publish_globals(3);
    NotificationCenter& panel = make();
    panel.show();
    QSignalSpy read_changed(&panel, &NotificationCenter::read_state_changed);
    ASSERT_EQ(rows().size(), 3u);
    QFrame* row = rows()[1];
    const std::string id = row->property("notificationId").toString().toStdString();
    ASSERT_EQ(manager.get_unread_count(), 3u);

    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 20));
    // The signal is counted along with the unread number: one click gives one signal and takes the
    // count from 3 to 2.
    EXPECT_EQ(read_changed.count(), 1);
    EXPECT_EQ(manager.get_unread_count(), 2u);
    EXPECT_TRUE(manager.get_notifications(50)[1].read);
    EXPECT_TRUE(row->property("expanded").toBool());

    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 20));
    // Still one: the row is already read, so collapsing it changes no read state and nothing is
    // told.
    EXPECT_EQ(read_changed.count(), 1);
    EXPECT_FALSE(row->property("expanded").toBool());
    // A collapsed row returns to its fixed height, so the full lines leave no gap behind.
    EXPECT_EQ(row->height(), 56);

    // Mark all read rebuilds the list and tells once.
    panel.findChild<QPushButton*>("markAllRead")->click();
    // One from the first click plus one for the whole button press, although two rows were still
    // unread.
    EXPECT_EQ(read_changed.count(), 2);
    EXPECT_EQ(manager.get_unread_count(), 0u);
}

// Uses the expanded state as a marker for a rebuild: new rows start collapsed, so an expanded row
// that is gone shows that the list was made anew.
TEST_F(Centre, RefreshRebuildsOnlyWhileShown) {
    publish_globals(2);
    NotificationCenter& panel = make();
    panel.show();
    ASSERT_EQ(rows().size(), 2u);
    QFrame* row = rows()[0];
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 20));
    ASSERT_TRUE(row->property("expanded").toBool());

    publish_globals(1, 2);
    panel.refresh();
    ASSERT_EQ(rows().size(), 3u);
    // The old row pointer is not used here, since the refresh replaced the rows; they are fetched
    // again.
    for (QFrame* r : rows()) EXPECT_FALSE(r->property("expanded").toBool());

    panel.hide();
    publish_globals(1, 3);
    panel.refresh();
    // The manager now holds four notifications but the panel still has its three old rows: a
    // refresh while hidden does no work and leaves it to the next show.
    EXPECT_EQ(panel.findChildren<QFrame*>("notificationRow").size(), 3);
    panel.show();
    EXPECT_EQ(rows().size(), 4u);
}

// Covers both sides of the grace time: hiding and showing again within it keeps the Rules tab, and
// its end brings the Notifications tab back.
TEST_F(Centre, RulesTabStaysUpWhileTheGraceTimerRuns) {
    NotificationCenter& panel = make();
    panel.show_rules_tab();
    panel.show();
    EXPECT_EQ(panel.tabs()->currentIndex(), NotificationCenter::RULES_TAB);
    panel.hide();
    panel.show();  // within the 30 s
    EXPECT_EQ(panel.tabs()->currentIndex(), NotificationCenter::RULES_TAB);
    panel.hide();

    // Once the grace time is over the Notifications tab is back, shown or not.
    NotificationCenter& quick = make({.save_delay_ms = 300, .rules_grace_ms = 20});
    // The panel has not been shown yet, so the 20 ms run from this call and not from a show or
    // hide.
    quick.show_rules_tab();
    EXPECT_EQ(quick.tabs()->currentIndex(), NotificationCenter::RULES_TAB);
    ASSERT_TRUE(
        run_events_until([&] { return quick.tabs()->currentIndex() == NotificationCenter::NOTIFICATIONS_TAB; }));
    quick.show();
    EXPECT_EQ(quick.tabs()->currentIndex(), NotificationCenter::NOTIFICATIONS_TAB);
}

// Goes the whole way from keystrokes to the file, the shared config and the manager's behaviour.
// Saving is delayed, so each check of a saved value has to wait for the signal first.
TEST_F(Centre, TypingSavesOnceAfterTheLastKeystrokeAndTheManagerFollows) {
    NotificationCenter& panel = make();
    panel.show_rules_tab();
    panel.show();
    QSignalSpy saved(&panel, &NotificationCenter::saved);
    auto* ignore = panel.findChild<QPlainTextEdit*>("ignoreList");
    ignore->setFocus();
    // Together the keys make the lines "  Alice", an empty one and " bob ". Names are trimmed and
    // blank lines dropped, which leaves the two entries expected below.
    QTest::keyClicks(ignore, "  Alice");
    QTest::keyClick(ignore, Qt::Key_Return);
    QTest::keyClick(ignore, Qt::Key_Return);
    QTest::keyClicks(ignore, " bob ");
    ASSERT_TRUE(run_events_until([&] { return saved.count() >= 1; }));
    // One more change saves once more: the keystrokes before made exactly one save.
    panel.findChild<QCheckBox*>("soundEnabled")->setChecked(false);
    ASSERT_TRUE(run_events_until([&] { return saved.count() >= 2; }));
    EXPECT_EQ(saved.count(), 2);

    // The file and the config in memory are checked separately, since either could be updated
    // without the other.
    const AppConfig written = testing::written_config(config);
    EXPECT_EQ(written.trade_chat_ignore_list, (std::vector<std::string>{"Alice", "bob"}));
    EXPECT_FALSE(written.notification_sound_enabled);
    EXPECT_EQ(config.get(&AppConfig::trade_chat_ignore_list), (std::vector<std::string>{"Alice", "bob"}));
    EXPECT_EQ(config_events, 0);

    // The manager ignores Alice from now on; a keyword-less trade line of someone else notifies.
    const std::size_t before = manager.get_notifications(200).size();
    bus.publish(EVENT_TRADE_CHAT,
                TradeChatMessage{.channel = "#calypso-trade", .username = "alice", .message = "WTS [Ore]"});
    // The list says "Alice" and the sender is "alice": names are matched without regard to case.
    EXPECT_EQ(manager.get_notifications(200).size(), before);
    bus.publish(EVENT_TRADE_CHAT,
                TradeChatMessage{.channel = "#calypso-trade", .username = "Carl", .message = "WTS [Ore]"});
    // The config has no keywords, so any line with an item in brackets counts. The limit of 200 is
    // far above what is stored, so the new entry shows up as a larger count.
    EXPECT_EQ(manager.get_notifications(200).size(), before + 1);
}

TEST_F(Centre, EditedRulesAndKeywordsReachTheFileAndTheNextLines) {
    // Three entries for three cases: a usable rule, one without an id, and a disabled one. They
    // are set before the panel is made, since it builds its rule rows from the config.
    config.set(&AppConfig::notification_rules,
               Json::array({Json{{"id", "a"}}, Json{{"mob_name", "no id"}}, Json{{"id", "c"}, {"enabled", false}}}));
    NotificationCenter& panel = make();
    QSignalSpy saved(&panel, &NotificationCenter::saved);
    auto rule_rows = panel.findChildren<QFrame*>("ruleRow");
    ASSERT_EQ(rule_rows.size(), 2);  // the entry without an id is not shown

    // Limit the first rule to Atrox through its editor; remove the disabled one.
    when_modal<RuleEditDialog>([](RuleEditDialog* editor) {
        editor->findChild<QLineEdit*>("ruleMob")->setText(" Atrox ");
        editor->accept();
    });
    // The click does not return until the modal editor is closed, so the driver that fills it in
    // has to be set up beforehand.
    rule_rows[0]->findChild<QPushButton*>("ruleEdit")->click();
    // The summary follows the accepted edit at once, before the delayed save, and shows the name
    // without its outer spaces.
    EXPECT_EQ(rule_rows[0]->findChild<QLabel*>("ruleSummary")->toolTip(), "Notify | Mob: Atrox | All types");
    rule_rows[1]->findChild<QPushButton*>("ruleRemove")->click();

    // One keyword, through the keywords dialog and its editor.
    when_modal<TradeKeywordsDialog>([](TradeKeywordsDialog* dialog) {
        // The inner driver is set up from within the outer one, because the keyword editor opens
        // only from this dialog, and before the click that opens it.
        when_modal<TradeKeywordEditDialog>([](TradeKeywordEditDialog* editor) {
            editor->findChild<QLineEdit*>("keywordPattern")->setText("nanocube");
            editor->accept();
        });
        dialog->findChild<QPushButton*>("addKeyword")->click();
        // Accepting the editor adds the keyword only to the dialog's own list; the panel takes it
        // over when this dialog is accepted too.
        dialog->accept();
    });
    panel.findChild<QPushButton*>("configureKeywords")->click();
    // Active keywords come first, then all of them.
    EXPECT_EQ(panel.findChild<QLabel*>("keywordCount")->text(), "1/1 keywords active");

    ASSERT_TRUE(run_events_until([&] { return saved.count() >= 1; }));
    // Editing a rule, removing one and adding a keyword all fall within one save delay, so they
    // reach the file together.
    EXPECT_EQ(saved.count(), 1);
    const AppConfig written = testing::written_config(config);
    // Of the three entries one was removed by hand, and the one without an id is not written back
    // either.
    ASSERT_EQ(written.notification_rules.size(), 1u);
    // The stored rule had only its id. Saving writes the fixed fields out with their defaults and
    // adds only the filters that are set.
    EXPECT_EQ(written.notification_rules[0],
              (Json{{"id", "a"}, {"enabled", true}, {"action", "notify"}, {"priority", 0}, {"mob_name", "Atrox"}}));
    ASSERT_EQ(written.trade_chat_keywords.size(), 1u);
    EXPECT_EQ(written.trade_chat_keywords[0]["pattern"], "nanocube");
    EXPECT_EQ(config_events, 0);

    const std::size_t before = manager.get_notifications(200).size();
    // These lines test the manager after the save: the edited rule passes "Atrox Young", because
    // the filter matches part of the name, and drops the other mob.
    bus.publish(EVENT_GLOBAL, centre_global("Snablesnot Male"));
    EXPECT_EQ(manager.get_notifications(200).size(), before);
    bus.publish(EVENT_GLOBAL, centre_global("Atrox Young"));
    EXPECT_EQ(manager.get_notifications(200).size(), before + 1);
    bus.publish(EVENT_TRADE_CHAT,
                TradeChatMessage{.channel = "#calypso-trade", .username = "Carl", .message = "WTS ore"});
    EXPECT_EQ(manager.get_notifications(200).size(), before + 1);
    // Neither trade line has brackets, so only the keyword decides, and it matches "Nanocube"
    // whatever the case.
    bus.publish(EVENT_TRADE_CHAT,
                TradeChatMessage{.channel = "#calypso-trade", .username = "Carl", .message = "WTS Nanocube cheap"});
    EXPECT_EQ(manager.get_notifications(200).size(), before + 2);
}

TEST_F(Centre, CancelledKeywordsDialogChangesNothing) {
    // An entry that does not say whether it is enabled counts as active, hence "1/1" below.
    config.set(&AppConfig::trade_chat_keywords, Json::array({Json{{"id", "k"}, {"pattern", "ore"}}}));
    NotificationCenter& panel = make();
    QSignalSpy saved(&panel, &NotificationCenter::saved);
    when_modal<TradeKeywordsDialog>([](TradeKeywordsDialog* dialog) {
        // The change is made before rejecting, so the test shows that it is thrown away and not
        // merely that nothing was done.
        dialog->findChild<TradeKeywordRow*>()->findChild<QCheckBox*>()->setChecked(false);
        dialog->reject();
    });
    panel.findChild<QPushButton*>("configureKeywords")->click();
    EXPECT_EQ(panel.findChild<QLabel*>("keywordCount")->text(), "1/1 keywords active");

    when_modal<TradeKeywordsDialog>([](TradeKeywordsDialog* dialog) {
        dialog->findChild<TradeKeywordRow*>()->findChild<QCheckBox*>()->setChecked(false);
        dialog->accept();
    });
    panel.findChild<QPushButton*>("configureKeywords")->click();
    // A disabled keyword stays in the total and only leaves the active count.
    EXPECT_EQ(panel.findChild<QLabel*>("keywordCount")->text(), "0/1 keywords active");
    ASSERT_TRUE(run_events_until([&] { return saved.count() >= 1; }));
    EXPECT_FALSE(testing::written_config(config).trade_chat_keywords[0]["enabled"].get<bool>());
}

// The user's list on the service becomes Quillane rows, whose button opens the service's site.
TEST(CentreWithService, QuillaneRowsOpenTheConfiguredWebAddress) {
    testing::FakeService web;
    testing::TempDir dir;
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    config.set(&AppConfig::quillane_base_url, web.base_url());
    EventBus bus;
    testing::FakeTokenProvider auth;
    QuillaneClient::Options options;
    // Replaces the transport's waiting with nothing, so a pause between requests costs the test no
    // time.
    options.transport.wait = [](std::chrono::milliseconds) {};
    QuillaneClient client(config, &auth, &bus, options);
    // Each reply holds a single row that differs only in its id, which is what tells a new
    // notification from a known one.
    const auto reply = [](std::int64_t id) {
        return Json{{"rows", Json::array({Json{{"id", id}, {"type", "Order filled"}, {"message", "Your order"}}})}}
            .dump();
    };
    web.script("GET", "/api/notifications",
               {testing::FakeService::Reply{200, reply(1)}, testing::FakeService::Reply{200, reply(2)}});
    NotificationManager manager(config, bus, &client);
    manager.poll_server_notifications();  // the first reply only records
    manager.poll_server_notifications();
    // Id 1 was there at the first poll and counts as old; id 2 is new at the second. Two polls
    // therefore give one notification.
    ASSERT_EQ(manager.get_notifications(50).size(), 1u);

    // Declared after the manager and config it refers to, so it is destroyed before them.
    NotificationCenter panel(manager, config, dir.file("config.json"));
    panel.show();
    auto* row = panel.findChild<QFrame*>("notificationRow");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>("sourceLabel")->text(), "Quillane");
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 20));
    auto* action = row->findChild<QPushButton*>("rowAction");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Open on Quillane");
    // The button's address is the configured base URL; the service's rows carry none.
    EXPECT_EQ(action->property("url").toString().toStdString(), web.base_url());
    manager.cleanup();
}

}  // namespace
}  // namespace quillane
