/*
 * Drives a real main window through its tray icon, its close and quit paths and the update flow,
 * with the tray, the clock and the quit call replaced by recorders. Each test builds a Run over a
 * configuration file in its own temporary folder and shows the window, which creates the tray. It
 * then publishes bus events, emits signals or plays tray clicks, and checks the recorded messages,
 * the counters and the saved JSON. Restarts are played by destroying one Run and building another
 * on the same path. Modal dialogs need their handler armed before the call that opens them, since
 * that call returns only once the dialog has closed.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/event_bus.h"
#include "support/modal_driver.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/custom_title_bar.h"
#include "ui/shell/icon_sidebar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/placeholder_page.h"
#include "ui/shell/status_bar.h"
#include "ui/shell/tray_notifier.h"
#include "ui/shell/update_dialog.h"
#include "ui/shell/update_flow.h"
#include "ui/shell/update_texts.h"
#include "updater/update_checker.h"
#include "updater/update_events.h"
#include "updater/updater_fixture.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::run_events_until;
using testing::when_modal;
using Clock = std::chrono::system_clock;

// A tray that records what the window asks of it; the test plays the user's clicks.
class RecordingTray : public TrayNotifier {
public:
    // One notification exactly as the window passed it, so the checks see the text after any
    // shortening by the window.
    struct Message {
        QString title;
        QString text;
        MessageIcon icon;
        int duration_ms;
    };
    // Records the call without putting anything on the desktop. The menu pointer is kept but never
    // deleted here.
    void show_icon(const QIcon&, const QString& tip, QMenu* context_menu) override {
        shown = true;
        tool_tip = tip;
        menu = context_menu;
    }
    void show_message(const QString& title, const QString& text, MessageIcon icon, int duration_ms) override {
        messages.push_back({title, text, icon, duration_ms});
    }
    // Emits the signal a real tray icon would, so the window's own handlers run and no system tray
    // is needed.
    void click(Activation reason) { emit activated(reason); }
    void click_message() { emit message_clicked(); }

    // Set by the first show_icon() call and never reset.
    bool shown = false;
    QString tool_tip;
    QMenu* menu = nullptr;
    // In order of arrival and never cleared: a test counts everything since the start of its Run,
    // or filters by title with messages_titled().
    std::vector<Message> messages;
};

// Finds an action by its exact label and returns null when none matches. The tests trigger the
// result directly, so a label changed in the window's menu has to be changed in these calls too.
QAction* menu_action(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// One run of the program: a window over a configuration file in the test's folder. A second run
// reads the file the first one saved.
class TrayTest : public ::testing::Test {
protected:
    // The callbacks set up in the constructor capture this, so a Run has to stay at one address.
    // That is why start() hands it out in a unique_ptr instead of moving it. Two of them must not
    // overlap in one test, since both would use the fixture's single running pointer.
    struct Run {
        // A missing file means default settings, which is the first run of a test. An existing one
        // is loaded, which is how a later run sees what an earlier one saved.
        explicit Run(TrayTest& test, const std::string& path)
            : config(std::filesystem::exists(path) ? load_config(path) : AppConfig{}, path), owner(test) {
            // Registers the live record so that saved() can flush it before reading the file.
            owner.running = &config;
            wire_signals(bus, app_signals);
            MainWindowServices services{config, path, bus, app_signals};
            // Called by the window when it wants its tray. Ownership goes back with the unique_ptr
            // while the raw pointer stays here for the checks, so tray is null until then and is
            // usable only as long as the window keeps the object.
            services.make_tray = [this] {
                auto made = std::make_unique<RecordingTray>();
                tray = made.get();
                return made;
            };
            // Reads the fixture's clock through a reference at each call, so a test moves time by
            // changing now and nothing has to wait.
            services.utc_now = [&test] { return test.now; };
            // Counts the request instead of ending the test process.
            services.quit_application = [this] { ++quits; };
            PageFactories factories;
            factories.dashboard = [](MainWindow&) { return new PlaceholderPage("dashboard"); };
            for (int index : {PAGE_WIKI, PAGE_SKILLS})
                factories.pages.emplace_back(index, [](MainWindow&) { return new PlaceholderPage("page"); });
            window = std::make_unique<MainWindow>(std::move(services), std::move(factories));
            // Counts the apply requests that reach the bus, the point where the window's part of
            // an update ends.
            bus.subscribe(EVENT_UPDATE_APPLY, [this] { ++applies; });
        }
        ~Run() {
            // Closes while config is still registered and every member is alive, so the window's
            // close handling can still use them. The pointer is cleared afterwards, which lets
            // saved() read the file alone once the run is over.
            if (window) window->close();
            owner.running = nullptr;
        }
        // Uses isHidden(), which reflects the button's own state: isVisible() would also be false
        // whenever the whole window is hidden.
        bool indicator() const { return !window->title_bar()->update_button()->isHidden(); }
        // Filters by title so that other notices, such as the one about running in the background,
        // do not disturb the count. The tray must exist, so the window must have been shown.
        std::vector<RecordingTray::Message> messages_titled(const QString& title) const {
            std::vector<RecordingTray::Message> found;
            for (const auto& m : tray->messages)
                if (m.title == title) found.push_back(m);
            return found;
        }
        UpdateFlow& flow() const { return *window->update_flow(); }

        SharedConfig config;
        TrayTest& owner;
        EventBus bus;
        AppSignals app_signals;
        RecordingTray* tray = nullptr;
        int quits = 0;
        int applies = 0;
        // Declared last and so destroyed first, while the configuration, the bus and the signals
        // it was built on still exist.
        std::unique_ptr<MainWindow> window;
    };

    // Showing the window is what creates the tray, so tests that use this helper can go straight
    // to run->tray. A test about the time before the first show builds its Run directly.
    std::unique_ptr<Run> start() {
        auto run = std::make_unique<Run>(*this, config_path());
        run->window->show();
        return run;
    }
    std::string config_path() const { return folder.file("config.json"); }
    // The file once the running program's record has written every change so far.
    Json saved() const {
        // The record may still hold changes that are not on disk, so it is flushed first and a
        // failed flush fails the test. With no Run alive the file is read as it stands.
        if (running) {
            EXPECT_TRUE(running->flush());
        }
        return Json::parse(testing::read_file(config_path()));
    }

    // Only the offered version varies. The current version and the changelog stay fixed, so a
    // difference between two updates in a test comes from the version number.
    UpdateInfo update(const std::string& version) {
        return UpdateInfo{.version = version,
                          .current_version = "0.5.0",
                          .changelog = Json::parse(R"([{"version": "0.5.1", "changes": []}])")};
    }

    testing::TempDir folder;
    SharedConfig* running = nullptr;  // the record of the Run alive, if any
    // Noon UTC on 1 March 2026, fixed so that the reminder times below can be written out as
    // literal strings.
    Clock::time_point now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 12h;
};

TEST_F(TrayTest, TheTrayComesAtTheFirstShowWithShowAndQuit) {
    // Built without start(), because the checks before show() need a window that has no tray yet.
    Run run(*this, config_path());
    EXPECT_EQ(run.window->tray(), nullptr);
    // Before the tray exists its messages are skipped.
    emit run.app_signals.new_news_post("News", "text");
    run.window->show();
    ASSERT_NE(run.tray, nullptr);
    EXPECT_TRUE(run.tray->shown);
    EXPECT_EQ(run.tray->tool_tip, "Quillane");
    ASSERT_EQ(run.tray->menu, run.window->tray_menu());
    const auto actions = run.tray->menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Show");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Quit");
    // The news sent before the first show was dropped, not queued: it does not turn up once the
    // tray exists.
    EXPECT_TRUE(run.tray->messages.empty());
    // Hiding and showing again must not ask for a second tray, which would leave two icons and
    // replace the recorder's pointer.
    run.window->hide();
    run.window->show();
    EXPECT_EQ(run.window->tray(), run.tray) << "one tray for the whole run";
}

TEST_F(TrayTest, EveryCloseHidesSavesTheCentreAndSaysSo) {
    auto run = start();
    // Two rounds prove that the notice comes at each close and not just the first. The position
    // differs per round, so the second check cannot pass on the centre saved by the first.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        run->window->move(100 * round, 50);
        // Read before close(), to compare the saved value with the geometry the user last saw.
        const QPoint center = run->window->geometry().center();
        run->window->close();
        EXPECT_FALSE(run->window->isVisible());
        // Closing the window only hides it: the program goes on, and Quit in the menu is what ends
        // it.
        EXPECT_EQ(run->quits, 0);
        ASSERT_EQ(run->tray->messages.size(), static_cast<std::size_t>(round));
        const auto& message = run->tray->messages.back();
        EXPECT_EQ(message.title, "Quillane");
        EXPECT_EQ(message.text, "Running in background. Right-click tray icon to quit.");
        EXPECT_EQ(message.icon, TrayNotifier::MessageIcon::Information);
        EXPECT_EQ(message.duration_ms, 2000);
        EXPECT_EQ(saved()["main_window_screen_center"], Json::array({center.x(), center.y()}));
        menu_action(run->tray->menu, "Show")->trigger();
        EXPECT_TRUE(run->window->isVisible());
    }
}

// Once quitting() is true a close must really go through in silence. Otherwise the close that
// comes with the program's end would claim that it keeps running in the background.
TEST_F(TrayTest, QuitSavesTheCentreEndsTheProgramAndLetsTheWindowClose) {
    auto run = start();
    run->window->move(40, 30);
    const QPoint center = run->window->geometry().center();
    menu_action(run->tray->menu, "Quit")->trigger();
    EXPECT_EQ(run->quits, 1);
    EXPECT_TRUE(run->window->quitting());
    EXPECT_EQ(saved()["main_window_screen_center"], Json::array({center.x(), center.y()}));
    run->window->close();
    EXPECT_FALSE(run->window->isVisible());
    EXPECT_TRUE(run->tray->messages.empty()) << "no background notice while quitting";
}

TEST_F(TrayTest, AFailedSaveDoesNotStopTheQuit) {
    // The parent folders do not exist, so the run starts from defaults and cannot write its file.
    // saved() is not used here, since its flush would fail the test.
    Run run(*this, (folder.path() / "missing" / "dir" / "config.json").string());
    run.window->show();
    run.window->quit_from_tray();
    EXPECT_EQ(run.quits, 1);
    EXPECT_TRUE(run.window->quitting());
}

TEST_F(TrayTest, APlainClickTogglesTheWindowAndOtherClicksDoNothing) {
    auto run = start();
    // A click reason with the visibility before and after it. Trigger flips the state; for the
    // other reasons both values are equal, because nothing may change.
    struct Case {
        TrayNotifier::Activation reason;
        bool visible_before;
        bool visible_after;
    };
    using A = TrayNotifier::Activation;
    const std::vector<Case> cases{{A::Trigger, true, false},      {A::Trigger, false, true},
                                  {A::DoubleClick, true, true},   {A::DoubleClick, false, false},
                                  {A::MiddleClick, false, false}, {A::Context, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        // Sets the starting state directly, so each case stands alone and does not depend on the
        // result of the one before.
        run->window->setVisible(c.visible_before);
        run->tray->click(c.reason);
        EXPECT_EQ(run->window->isVisible(), c.visible_after);
    }
    run->window->showMinimized();
    run->tray->click(A::Trigger);
    // Hides the window whatever the first click did to the minimized one, so the next click must
    // show it. The window still remembers being minimized, and showing it has to drop that state
    // or the user would see nothing come up.
    run->window->hide();
    run->tray->click(A::Trigger);
    EXPECT_FALSE(run->window->isMinimized()) << "shown in its normal state";
}

TEST_F(TrayTest, AMessageClickShowsTheDashboardWithoutAHistoryPoint) {
    auto run = start();
    // Goes to another page through the sidebar first, which records a history point. The jump to
    // the dashboard is then visible against it.
    run->window->sidebar()->button_for_page(PAGE_SKILLS)->click();
    ASSERT_EQ(run->window->pages()->currentIndex(), PAGE_SKILLS);
    const std::size_t points = run->window->history().back_stack().size();
    run->window->hide();
    run->tray->click_message();
    EXPECT_TRUE(run->window->isVisible());
    EXPECT_EQ(run->window->pages()->currentIndex(), PAGE_DASHBOARD);
    EXPECT_EQ(run->window->history().back_stack().size(), points);
    // The screen shows the dashboard while the history still stands on the skills page, so the
    // jump neither adds a point nor moves the current one.
    EXPECT_EQ(run->window->history().current().page, PAGE_SKILLS);
}

TEST_F(TrayTest, NewsAndGameEventsBecomeShortTrayMessages) {
    auto run = start();
    // 250 characters against a limit of 200: the message must keep the first 200 and add no
    // ellipsis. The second event has an empty text, which is still shown and stays empty.
    const QString long_text(250, QChar('x'));
    emit run->app_signals.new_news_post("Patch notes", long_text);
    emit run->app_signals.new_event("Mayhem", "");
    ASSERT_EQ(run->tray->messages.size(), 2u);
    EXPECT_EQ(run->tray->messages[0].title, "Patch notes");
    EXPECT_EQ(run->tray->messages[0].text, QString(200, QChar('x')));
    EXPECT_EQ(run->tray->messages[0].duration_ms, 5000);
    EXPECT_EQ(run->tray->messages[1].title, "Mayhem");
    EXPECT_EQ(run->tray->messages[1].text, "");
    EXPECT_EQ(run->tray->messages[1].icon, TrayNotifier::MessageIcon::Information);
}

TEST_F(TrayTest, TheWindowStartsOnTheAvailableAreaNeverBelowItsMinimum) {
    // The offscreen screen is smaller than 1100 by 700; a saved centre on no screen counts as none.
    AppConfig values;
    // Far outside any real screen, so the window has to ignore the saved centre and choose a
    // position itself.
    values.main_window_screen_center = Json::array({90000, 90000});
    ASSERT_TRUE(save_config(values, config_path()));
    Run run(*this, config_path());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The preferred size is cut to the available area and then raised to the minimum. On an area
    // 800 wide, min(1100, 800) gives 800 and max(960, 800) gives 960; on one 1000 wide the result
    // is 1000.
    EXPECT_EQ(run.window->width(), std::max(960, std::min(1100, area.width())));
    EXPECT_EQ(run.window->height(), std::max(640, std::min(700, area.height())));
    // An area narrower than the 960 minimum cannot hold the window, so the corner is not checked
    // there.
    EXPECT_TRUE(area.contains(run.window->geometry().topLeft()) || area.width() < 960);
}

TEST_F(TrayTest, AnUpdateShowsTheIndicatorAndTheTrayMessage) {
    auto run = start();
    // One bus event has to produce both signs of an update: the title bar button with its tool tip
    // and a single tray message.
    run->bus.publish(EVENT_UPDATE_AVAILABLE, update("0.5.1"));
    EXPECT_TRUE(run->indicator());
    EXPECT_EQ(run->window->title_bar()->update_button()->toolTip(), "Update available: v0.5.1");
    const auto messages = run->messages_titled("Update Available");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Quillane v0.5.1 is ready to install.");
    EXPECT_EQ(messages[0].duration_ms, 8000);
}

// The first run sits in its own block so that it is closed and destroyed before the second one
// loads the file.
TEST_F(TrayTest, ADismissedVersionShowsNothingInLaterRunsAndANewOneDoes) {
    {
        auto run = start();
        run->bus.publish(EVENT_UPDATE_AVAILABLE, update("0.5.1"));
        ASSERT_TRUE(run->indicator());
        // Armed before the click below, because the dialog blocks inside update_clicked() and
        // nothing after that call could press its button.
        when_modal<UpdateDialog>([](UpdateDialog* dialog) { dialog->dismiss_button()->click(); });
        emit run->window->title_bar()->update_clicked();
        EXPECT_FALSE(run->indicator());
        EXPECT_EQ(saved()["update_dismissed_version"], "0.5.1");
        // A dismissal leaves no reminder behind, which would otherwise bring the same version back
        // later.
        EXPECT_EQ(saved()["update_remind_at"], "");
    }
    auto later = start();
    later->bus.publish(EVENT_UPDATE_AVAILABLE, update("0.5.1"));
    EXPECT_FALSE(later->indicator());
    EXPECT_TRUE(later->messages_titled("Update Available").empty());
    // The dismissal is tied to its version: 0.5.1 stays silent, while 0.5.2 brings back both the
    // indicator and the message.
    later->bus.publish(EVENT_UPDATE_AVAILABLE, update("0.5.2"));
    EXPECT_TRUE(later->indicator());
    EXPECT_EQ(later->messages_titled("Update Available").size(), 1u);
}

TEST_F(TrayTest, RemindLaterWaitsSixHoursAlsoAcrossARestart) {
    {
        auto run = start();
        run->bus.publish(EVENT_UPDATE_AVAILABLE, update("0.5.1"));
        when_modal<UpdateDialog>([](UpdateDialog* dialog) { dialog->remind_button()->click(); });
        emit run->window->title_bar()->update_clicked();
        EXPECT_FALSE(run->indicator());
        // Noon plus six hours is 18:00 UTC. The timer for it is 6 x 3,600 s = 21,600,000 ms.
        EXPECT_EQ(saved()["update_remind_at"], "2026-03-01T18:00:00+00:00");
        EXPECT_TRUE(run->flow().remind_timer()->isActive());
        EXPECT_EQ(run->flow().remind_timer()->interval(), 21'600'000);
    }
    // It is now 16:00 and the reminder stands at 18:00, so the restarted program must arm 2 x
    // 3,600 s = 7,200,000 ms and not a fresh six hours.
    now += 4h;
    auto run = start();
    QTimer* timer = run->flow().remind_timer();
    ASSERT_TRUE(timer->isActive()) << "re-armed at the first show";
    EXPECT_EQ(timer->interval(), 7'200'000);
    // Finding the same update again while the reminder runs must stay silent and must not restart
    // the wait, hence the interval check after it.
    run->bus.publish(EVENT_UPDATE_AVAILABLE, update("0.5.1"));
    EXPECT_FALSE(run->indicator());
    EXPECT_TRUE(run->messages_titled("Update Available").empty());
    EXPECT_EQ(timer->interval(), 7'200'000);

    // The two hours pass.
    timer->start(0);
    ASSERT_TRUE(run_events_until([&] { return !timer->isActive(); }));
    EXPECT_TRUE(run->indicator());
    EXPECT_EQ(run->messages_titled("Update Available").size(), 1u);
    // The key is emptied once the reminder has fired, so another restart does not arm it again.
    EXPECT_EQ(saved()["update_remind_at"], "");
}

TEST_F(TrayTest, AReminderThatIsDueOrUnreadableDoesNotHoldTheIndicatorBack) {
    // At noon the first value is an hour old and the second is no time at all. The third lies in
    // the future but has no UTC offset, and it counts as unreadable too. In all three cases no
    // timer is armed and the update shows at once.
    for (const std::string& remind_at :
         {std::string("2026-03-01T11:00:00+00:00"), std::string("soon"), std::string("2026-03-01T13:00:00")}) {
        SCOPED_TRACE(remind_at);
        AppConfig values;
        values.update_remind_at = remind_at;
        // Overwrites the file left by the previous pass, so each pass starts from its own
        // reminder.
        ASSERT_TRUE(save_config(values, config_path()));
        auto run = start();
        EXPECT_FALSE(run->flow().remind_timer()->isActive());
        run->bus.publish(EVENT_UPDATE_AVAILABLE, update("0.5.1"));
        EXPECT_TRUE(run->indicator());
    }
}

TEST_F(TrayTest, AReminderBeforeAnyUpdateOnlyClearsTheKey) {
    AppConfig values;
    // Ten minutes and half a millisecond ahead, which is 600,000.5 ms. The fraction survives in
    // the saved text and is dropped when the timer is set.
    values.update_remind_at = format_remind_at(now + 10min + 500us);
    ASSERT_TRUE(save_config(values, config_path()));
    auto run = start();
    QTimer* timer = run->flow().remind_timer();
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 600'000) << "whole milliseconds, the fraction dropped";
    // No update has been published in this run, so the timeout has nothing to show: it empties the
    // key and leaves the indicator and the tray alone.
    timer->start(0);
    ASSERT_TRUE(run_events_until([&] { return !timer->isActive(); }));
    EXPECT_EQ(saved()["update_remind_at"], "");
    EXPECT_FALSE(run->indicator());
    EXPECT_TRUE(run->tray->messages.empty());
}

TEST_F(TrayTest, UpdateNowAppliesOnlyAfterTheDownloadIsReady) {
    // The click and the finished download can come in either order. Both have to end in exactly
    // one apply request.
    for (bool ready_first : {false, true}) {
        SCOPED_TRACE(ready_first ? "ready before the click" : "click before ready");
        auto run = start();
        run->bus.publish(EVENT_UPDATE_AVAILABLE, update("0.5.1"));
        if (ready_first) run->bus.publish(EVENT_UPDATE_READY, UpdateReadyInfo{"0.5.1"});
        when_modal<UpdateDialog>([](UpdateDialog* dialog) {
            dialog->update_button()->click();
            // Closes the dialog, so update_clicked() returns. The wish to update must outlive the
            // dialog, as the next check shows.
            dialog->reject();
        });
        emit run->window->title_bar()->update_clicked();
        EXPECT_TRUE(run->flow().user_wants_update());
        if (!ready_first) {
            // Lets queued work run, so a request sent too early would be counted here.
            QCoreApplication::processEvents();
            EXPECT_EQ(run->applies, 0) << "nothing to apply yet";
            run->bus.publish(EVENT_UPDATE_READY, UpdateReadyInfo{"0.5.1"});
        }
        EXPECT_EQ(run->applies, 0) << "the request follows after a delay";
        ASSERT_TRUE(run_events_until([&] { return run->applies > 0; }));
        // Checked apart from the wait, which would also be satisfied by more than one request.
        EXPECT_EQ(run->applies, 1);
    }
}

TEST_F(TrayTest, TheDialogReplaysTheLatestDownloadRecordByArrival) {
    // What arrives before the dialog opens, and the state and page it must then open with.
    struct Case {
        const char* name;
        std::function<void(EventBus&)> publish;
        UpdateDialog::DownloadState state;
        int page;
    };
    using S = UpdateDialog::DownloadState;
    // The latest record decides. An error followed by progress and ready opens as Ready, while
    // ready followed by an error opens as Error.
    const std::vector<Case> cases{
        {"nothing yet", [](EventBus&) {}, S::Idle, UpdateDialog::MAIN_PAGE},
        {"progress",
         [](EventBus& bus) {
             bus.publish(EVENT_UPDATE_PROGRESS, UpdateProgressInfo{1, 4, "a"});
         },
         S::Downloading, UpdateDialog::PROGRESS_PAGE},
        {"an old error, then ready",
         [](EventBus& bus) {
             bus.publish(EVENT_UPDATE_ERROR, UpdateErrorInfo{"network down", std::nullopt});
             bus.publish(EVENT_UPDATE_PROGRESS, UpdateProgressInfo{0, 1, "a"});
             bus.publish(EVENT_UPDATE_READY, UpdateReadyInfo{"0.5.1"});
         },
         S::Ready, UpdateDialog::PROGRESS_PAGE},
        {"ready, then an error",
         [](EventBus& bus) {
             bus.publish(EVENT_UPDATE_READY, UpdateReadyInfo{"0.5.1"});
             bus.publish(EVENT_UPDATE_ERROR, UpdateErrorInfo{"disk full", std::nullopt});
         },
         S::Error, UpdateDialog::PROGRESS_PAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = start();
        run->bus.publish(EVENT_UPDATE_AVAILABLE, update("0.5.1"));
        c.publish(run->bus);
        // Shows that the dialog really opened. Without it the checks in the handler could be
        // skipped unnoticed.
        bool seen = false;
        when_modal<UpdateDialog>([&](UpdateDialog* dialog) {
            seen = true;
            EXPECT_EQ(dialog->download_state(), c.state);
            EXPECT_EQ(dialog->stack()->currentIndex(), c.page);
            // Later records reach the open dialog.
            run->bus.publish(EVENT_UPDATE_ERROR, UpdateErrorInfo{"later", std::nullopt});
            EXPECT_EQ(dialog->progress_file()->text(), "later");
            dialog->reject();
        });
        emit run->window->title_bar()->update_clicked();
        EXPECT_TRUE(seen);
        // The flow must let go of the dialog once it has closed, or later records would be sent to
        // one that is gone.
        EXPECT_EQ(run->flow().dialog(), nullptr);
    }
}

TEST_F(TrayTest, WithoutAPendingUpdateTheIconOpensNothingAndTheChangelogStillOpens) {
    auto run = start();
    emit run->window->title_bar()->update_clicked();  // a modal dialog would block here
    bool seen = false;
    when_modal<UpdateDialog>([&](UpdateDialog* dialog) {
        seen = true;
        EXPECT_EQ(dialog->windowTitle(), "Changelog");
        dialog->close_button()->click();
    });
    run->window->open_changelog_dialog();
    EXPECT_TRUE(seen);
}

TEST_F(TrayTest, OnlyACriticalErrorReachesTheTray) {
    struct Case {
        const char* name;
        UpdateErrorInfo error;
        const char* text;  // null: no message
    };
    // An error without the critical flag and one with the flag set to false are both silent. A
    // critical error with an empty text gets a general sentence, so the tray never shows an empty
    // warning.
    const std::vector<Case> cases{
        {"plain", {"timeout", std::nullopt}, nullptr},
        {"not critical", {"timeout", false}, nullptr},
        {"critical", {"Update checks are failing repeatedly.", true}, "Update checks are failing repeatedly."},
        {"critical without text",
         {"", true},
         "Update checks are failing. You may need to download the latest version manually."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = start();
        run->bus.publish(EVENT_UPDATE_ERROR, c.error);
        const auto messages = run->messages_titled("Update Check Failed");
        // Stops here when the count is wrong, since the checks below index the first message.
        ASSERT_EQ(messages.size(), c.text ? 1u : 0u);
        if (!c.text) continue;
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_EQ(messages[0].icon, TrayNotifier::MessageIcon::Warning);
        EXPECT_EQ(messages[0].duration_ms, 10000);
    }
}

TEST_F(TrayTest, TheRestartButtonAsksBeforeApplying) {
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        auto run = start();
        // Answers the question box from inside its own event loop. Yes is the default button, so
        // Enter goes on with the restart.
        when_modal<QMessageBox>([yes](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), "Update Ready");
            EXPECT_EQ(box->text(),
                      "The update has been downloaded and is ready to install.\n\n"
                      "The application will close and restart automatically.\nContinue?");
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        emit run->window->status_bar()->update_restart_clicked();
        // Checked without running the event loop: this path must apply directly, unlike the
        // delayed request after the update dialog.
        EXPECT_EQ(run->applies, yes ? 1 : 0) << "at once, without the delay";
    }
}

// A whole update from a fake update server: the checker's own events drive the window.
class FakeUpdateTest : public TrayTest, public testing::UpdaterFixture {};

TEST_F(FakeUpdateTest, AFakeUpdateRunsFromIndicatorToApply) {
    const std::map<std::string, std::string> old_files{{"quillane", "old exe"}, {"lib/a.so", "a"}};
    const std::map<std::string, std::string> new_files{{"quillane", "new exe"}, {"lib/a.so", "a2"}};
    // Builds the manifest from the same map that supplies the file contents, so the entries always
    // match what is installed or served.
    const auto manifest = [](const std::string& version, const std::map<std::string, std::string>& files) {
        Json m{{"version", version}, {"files", Json::object()}};
        for (const auto& [path, content] : files) m["files"][path] = testing::file_entry(content);
        return m;
    };
    install(manifest("1.0.0", old_files), old_files);
    serve(manifest("2.0.0", new_files), new_files);
    auto run = start();
    // Takes the updater fixture's configuration, not the window's. The two sides share just the
    // run's bus, so whatever reaches the window came as an event.
    auto checker = std::make_unique<UpdateChecker>(UpdaterFixture::config, run->bus, options());
    ASSERT_EQ(checker->check(), UpdateChecker::CheckResult::UpdateAvailable);
    EXPECT_TRUE(run->indicator());
    ASSERT_EQ(run->messages_titled("Update Available").size(), 1u);
    EXPECT_EQ(run->messages_titled("Update Available")[0].text, "Quillane v2.0.0 is ready to install.");

    bool downloaded = false;
    when_modal<UpdateDialog>([&](UpdateDialog* dialog) {
        // Both files changed, so both are counted: "new exe" has 7 bytes and "a2" has 2, which
        // gives 9.0 B in 2 files.
        EXPECT_EQ(dialog->subtitle()->text(), QString("Current: v1.0.0 \u2022 9.0 B \u2022 2 files"));
        // Runs while the dialog is open, so its progress events have to reach it live and move it
        // to the progress page.
        downloaded = checker->download();
        EXPECT_EQ(dialog->stack()->currentIndex(), UpdateDialog::PROGRESS_PAGE);
        EXPECT_EQ(dialog->progress_title()->text(), "Update v2.0.0 ready");
        // The checker's apply would start the real script: the test stands in for it.
        checker.reset();
        ASSERT_NE(dialog->apply_button(), nullptr);
        dialog->apply_button()->click();
        EXPECT_EQ(dialog->progress_title()->text(), "Applying update v2.0.0...");
        dialog->reject();
    });
    emit run->window->title_bar()->update_clicked();
    EXPECT_TRUE(downloaded);
    // The request waits for a delay after the button, so it arrives only once the event loop runs
    // again below.
    EXPECT_EQ(run->applies, 0);
    ASSERT_TRUE(run_events_until([&] { return run->applies == 1; }));
}

}  // namespace
}  // namespace quillane
