/*
 * Tests how the main window builds its pages on demand, follows sidebar clicks and window states,
 * and passes bus events on to its widgets. The fixture owns the config, bus, signals and fakes,
 * and tests make their windows from services() and a set of page factories. Counting factories
 * show when a page is built and what a failing one leaves behind. Events published by a worker
 * reach the widgets after the GUI loop runs, so tests wait with run_events_until. A scope error
 * opens a modal box inside publish, so its answer has to be scheduled beforehand.
 */
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "api/api_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/threads.h"
#include "ingestion/ingestion_events.h"
#include "platform/fallback_backend.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/custom_title_bar.h"
#include "ui/shell/icon_sidebar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/placeholder_page.h"
#include "ui/shell/shell_page.h"
#include "ui/shell/status_bar.h"

namespace quillane {
namespace {

// A page that records whether the window asked it to clean up.
class CleanPage : public QWidget, public ShellPage {
public:
    explicit CleanPage(int* cleanups) : cleanups_(cleanups) {}
    bool offers_cleanup() const override { return true; }
    void cleanup() override { ++*cleanups_; }

private:
    int* cleanups_;
};

// Keeps each call together with the thread it came on, so a test can tell a direct call from one
// handed to a worker.
class FakeAuth : public ShellAuth {
public:
    void logout() override {
        std::lock_guard lock(mutex);
        events.push_back("logout on " + thread_name());
    }
    void relogin() override {
        std::lock_guard lock(mutex);
        events.push_back("relogin on " + thread_name());
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }

private:
    static std::string thread_name() {
        const std::string name = current_thread_name();
        // A thread without a name is recorded as gui, which is what the expected text below relies
        // on.
        return name.empty() ? "gui" : name;
    }
    std::mutex mutex;  // guards events
    std::vector<std::string> events;
};

// Records the windows that asked for the system shadow.
class FakePlatform : public FallbackBackend {
public:
    bool enable_shadow(WindowId window_id) override {
        shadowed.push_back(window_id);
        return false;
    }
    std::vector<WindowId> shadowed;
};

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() { wire_signals(bus, app_signals); }

    MainWindowServices services(bool dev_build) {
        // auth and platform go in as pointers to fixture members, which outlive the window because
        // tests make it as a local.
        return MainWindowServices{config, "config.json", bus, app_signals, &auth, &platform, dev_build};
    }

    // Factories that count their calls; page 6 fails like the exchange page without its stores.
    PageFactories counting_factories(bool dev_build) {
        // Starting from the placeholder set keeps the page numbers that belong to this build kind;
        // just the functions behind them are replaced.
        PageFactories factories = placeholder_page_factories(dev_build);
        for (auto& [index, factory] : factories.pages) {
            // The page number is copied into the function, while this is kept as a pointer, so the
            // function may be called long after the loop has ended but not after the fixture is
            // gone.
            factory = [this, index = index](MainWindow&) -> QWidget* {
                // Counted before the throw, so a failed attempt shows up in calls as well.
                ++calls[index];
                if (index == PAGE_EXCHANGE) throw std::runtime_error("Exchange stores not ready yet");
                if (index == PAGE_WIKI) return new CleanPage(&cleanups);
                return new PlaceholderPage(QString::number(index));
            };
        }
        return factories;
    }

    SharedConfig config;
    EventBus bus;
    AppSignals app_signals;
    FakeAuth auth;
    FakePlatform platform;
    std::map<int, int> calls;
    int cleanups = 0;
};

TEST_F(MainWindowTest, StartsWithOnlyTheDashboardBuiltAndBlankSlots) {
    MainWindow window(services(true), counting_factories(true));
    EXPECT_EQ(window.windowTitle(), "Quillane");
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.minimumSize(), QSize(960, 640));
    EXPECT_EQ(window.pages()->count(), PAGE_COUNT);
    EXPECT_EQ(window.page_created(), std::set<int>{PAGE_DASHBOARD});
    // The dashboard is marked as created although no counting factory ran, so it does not come
    // from factories.pages.
    EXPECT_TRUE(calls.empty());
}

TEST_F(MainWindowTest, EnsurePageBuildsOnceAndKeepsTheStackIndex) {
    MainWindow window(services(true), counting_factories(true));
    QWidget* maps = window.ensure_page(PAGE_MAPS);
    EXPECT_EQ(window.pages()->indexOf(maps), PAGE_MAPS);
    EXPECT_EQ(window.ensure_page(PAGE_MAPS), maps);
    EXPECT_EQ(calls[PAGE_MAPS], 1);
    // The count stays the same because the built page takes the place of the blank one at its
    // index instead of being added.
    EXPECT_EQ(window.pages()->count(), PAGE_COUNT);
}

TEST_F(MainWindowTest, FailingFactoryLeavesABlankPageLoggedAndIsNeverCalledAgain) {
    testing::LogCapture logs;
    MainWindow window(services(true), counting_factories(true));
    QWidget* blank = window.ensure_page(PAGE_EXCHANGE);
    // A failed page is marked as created all the same, and the second ensure_page returns the same
    // blank widget while the factory count stays at 1.
    EXPECT_TRUE(window.page_created().contains(PAGE_EXCHANGE));
    EXPECT_EQ(window.pages()->indexOf(blank), PAGE_EXCHANGE);
    EXPECT_EQ(window.ensure_page(PAGE_EXCHANGE), blank);
    EXPECT_EQ(calls[PAGE_EXCHANGE], 1);
    EXPECT_TRUE(logs.contains("Failed to create page 6", LogLevel::Error));
    EXPECT_TRUE(logs.contains("Exchange stores not ready yet", LogLevel::Error));
}

TEST_F(MainWindowTest, ReleasePrewarmSkipsHuntProfileAndSociety) {
    MainWindow window(services(false), counting_factories(false));
    QWidget* hunt_slot = window.pages()->widget(PAGE_HUNT);
    // In a release build ensure_page hands back the blank widget already in the hunt slot, and
    // page 8 is missing from the set below.
    EXPECT_EQ(window.ensure_page(PAGE_HUNT), hunt_slot);
    window.prewarm_all_pages();
    EXPECT_EQ(window.page_created(), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10}));
    EXPECT_EQ(window.sidebar()->button_for_page(PAGE_HUNT), nullptr);
    EXPECT_FALSE(calls.contains(PAGE_PROFILE));
    EXPECT_FALSE(calls.contains(PAGE_SOCIETY));
}

TEST_F(MainWindowTest, DevelopmentPrewarmAlsoBuildsTheHuntPage) {
    MainWindow window(services(true), counting_factories(true));
    window.prewarm_all_pages();
    EXPECT_EQ(window.page_created(), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_NE(window.sidebar()->button_for_page(PAGE_HUNT), nullptr);
}

TEST_F(MainWindowTest, CleanupReachesBuiltPagesOnlyAndBuildsNothing) {
    MainWindow window(services(true), counting_factories(true));
    window.cleanup();
    // Nothing but the dashboard is built yet, so a cleanup that built pages in order to clean them
    // would show up in calls.
    EXPECT_EQ(cleanups, 0);
    EXPECT_TRUE(calls.empty());
    window.ensure_page(PAGE_WIKI);
    window.cleanup();
    EXPECT_EQ(cleanups, 1);
}

TEST_F(MainWindowTest, DefaultExchangePageNeedsBothExchangeStoresFromItsFactory) {
    // The page only checks that it was given them.
    auto* exchange = reinterpret_cast<ExchangeStore*>(this);
    auto* favourites = reinterpret_cast<FavouritesStore*>(this);
    struct Case {
        const char* name;
        PageServices given;
        bool built;
    };
    for (const Case& c : {Case{"none", {}, false}, Case{"exchange only", {.exchange_store = exchange}, false},
                          Case{"favourites only", {.favourites_store = favourites}, false},
                          Case{"both", {.exchange_store = exchange, .favourites_store = favourites}, true}}) {
        testing::LogCapture logs;
        MainWindow window(services(true), placeholder_page_factories(true, c.given));
        // ensure_page returns a widget whether or not the factory threw, so the cast is what tells
        // a built page from the blank one.
        EXPECT_EQ(dynamic_cast<PlaceholderPage*>(window.ensure_page(PAGE_EXCHANGE)) != nullptr, c.built) << c.name;
        EXPECT_EQ(logs.contains("Exchange stores not ready yet"), !c.built) << c.name;
    }
}

TEST_F(MainWindowTest, SidebarClickSwitchesToThatPage) {
    MainWindow window(services(true), counting_factories(true));
    window.sidebar()->button_for_page(PAGE_SKILLS)->click();
    EXPECT_EQ(window.pages()->currentIndex(), PAGE_SKILLS);
    EXPECT_TRUE(window.page_created().contains(PAGE_SKILLS));
    EXPECT_EQ(window.pages()->currentWidget(), window.ensure_page(PAGE_SKILLS));
    // A failed page is still switched to, blank.
    window.sidebar()->button_for_page(PAGE_EXCHANGE)->click();
    EXPECT_EQ(window.pages()->currentIndex(), PAGE_EXCHANGE);
}

TEST_F(MainWindowTest, TitleBarFollowsTheWindowStateAndSearchesNothingWithoutAClient) {
    MainWindow window(services(true), counting_factories(true));
    window.show();
    CustomTitleBar* bar = window.title_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parentWidget(), &window);
    EXPECT_EQ(bar->maximize_button()->text(), QString::fromUtf8("\u25A1"));
    window.showMaximized();
    ASSERT_TRUE(testing::run_events_until([&] { return window.isMaximized(); }));
    EXPECT_EQ(bar->maximize_button()->text(), QString::fromUtf8("\u2750"));
    window.showNormal();
    ASSERT_TRUE(testing::run_events_until([&] { return !window.isMaximized(); }));
    EXPECT_EQ(bar->maximize_button()->text(), QString::fromUtf8("\u25A1"));

    // The services carry no data client here: typing never starts a search.
    QTest::keyClicks(bar->search_field(), "ar");
    ASSERT_TRUE(testing::run_events_until([&] { return !bar->debounce_active(); }));
    // The debounce has run out by now, so a search would have raised the version from 0.
    EXPECT_EQ(bar->search_version(), 0u);
}

TEST_F(MainWindowTest, GripsFollowTheSizeAndHideWhileMaximized) {
    MainWindow window(services(true), counting_factories(true));
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(testing::run_events_until([&] { return window.width() == 1000; }));
    const auto& grips = window.resize_grips();
    // Edges stop GRIP short of each corner: the top strip starts at GRIP and is 1000 - 2 * GRIP
    // wide, ending at 1000 - GRIP, where the corner square begins. The four checked rectangles are
    // the top, bottom and right edges and the bottom right corner.
    EXPECT_EQ(grips[0]->geometry(), QRect(GRIP, 0, 1000 - 2 * GRIP, GRIP));
    EXPECT_EQ(grips[1]->geometry(), QRect(GRIP, 700 - GRIP, 1000 - 2 * GRIP, GRIP));
    EXPECT_EQ(grips[3]->geometry(), QRect(1000 - GRIP, GRIP, GRIP, 700 - 2 * GRIP));
    EXPECT_EQ(grips[7]->geometry(), QRect(1000 - GRIP, 700 - GRIP, GRIP, GRIP));
    EXPECT_EQ(grips[4]->cursor().shape(), Qt::SizeFDiagCursor);
    EXPECT_EQ(grips[5]->cursor().shape(), Qt::SizeBDiagCursor);
    for (QWidget* grip : grips) EXPECT_TRUE(grip->isVisible());

    window.showMaximized();
    ASSERT_TRUE(testing::run_events_until([&] { return window.isMaximized(); }));
    for (QWidget* grip : grips) EXPECT_FALSE(grip->isVisible());
    window.showNormal();
    ASSERT_TRUE(testing::run_events_until([&] { return !window.isMaximized(); }));
    for (QWidget* grip : grips) EXPECT_TRUE(grip->isVisible());
    EXPECT_EQ(platform.shadowed.size(), 1U);
}

TEST_F(MainWindowTest, WorkerEventReachesTheStatusBarOnlyAfterTheGuiLoopRuns) {
    MainWindow window(services(true), counting_factories(true));
    std::thread worker([&] { bus.publish(EVENT_INGESTION_STATUS, IngestionStatus{4}); });
    worker.join();
    QLabel* label = window.status_bar()->ingestion_label();
    // The worker has finished, yet the label is still hidden: the event waits for the GUI thread
    // until its loop runs.
    EXPECT_TRUE(label->isHidden());
    ASSERT_TRUE(testing::run_events_until([&] { return !label->isHidden(); }));
    EXPECT_EQ(label->text(), "4 uploads pending");
}

// A new user without the game's chat log: the status bar names the file the watcher looks for, in
// the user's words; a folder reads nothing, and the user sees why; a file there hides it.
TEST_F(MainWindowTest, TheStatusBarNamesAChatLogThatIsNotThereOrIsAFolder) {
    testing::TempDir home;
    config.set(&AppConfig::chat_log_path, home.file("Entropia Universe/./chat.log"));
    {
        MainWindow window(services(true), counting_factories(true));
        QLabel* label = window.status_bar()->chat_log_label();
        ASSERT_TRUE(testing::run_events_until([&] { return !label->isHidden(); }));
        // The config holds the path with a /./ in it, and the label shows it without.
        EXPECT_EQ(label->text().toStdString(), "Chat log not found: " + home.file("Entropia Universe/chat.log"));
    }
    // The end of the block has destroyed the first window, so the new path is read by a window
    // built after the change.
    config.set(&AppConfig::chat_log_path, home.path().string());
    {
        MainWindow window(services(true), counting_factories(true));
        QLabel* label = window.status_bar()->chat_log_label();
        ASSERT_TRUE(testing::run_events_until([&] { return !label->isHidden(); }));
        EXPECT_EQ(label->text().toStdString(),
                  "The chat log path is a folder, not the chat log file: " + home.path().string());
    }
    testing::write_file(home.file("chat.log"), "");
    config.set(&AppConfig::chat_log_path, home.file("chat.log"));
    MainWindow window(services(true), counting_factories(true));
    QLabel* label = window.status_bar()->chat_log_label();
    // The look at the disk runs on the bar's thread: wait for its answer, which hides the label.
    label->show();
    // The label may still be hidden from the start, so without the show() above this wait could
    // end before the bar had looked at the disk.
    ASSERT_TRUE(testing::run_events_until([&] { return label->isHidden(); }));
}

// Must be called before the event that opens the box, because the box runs its own event loop
// inside publish. The zero timer fires in that loop and clicks the button; without it publish
// would not return. The button is captured by value since this function has returned by then.
void answer_next_message_box(QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Permissions Update Required");
        EXPECT_TRUE(box->text().contains("Please log in again to grant the new permissions."));
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok));
        box->button(button)->click();
    });
}

// The window starts no thread of its own for the re-login: a quit while the browser login waits
// would leave that thread running on a sign-in already gone. The sign-in runs it on its own.
TEST_F(MainWindowTest, ScopeErrorOkHandsTheReloginToTheSignIn) {
    MainWindow window(services(true), counting_factories(true));
    answer_next_message_box(QMessageBox::Ok);
    bus.publish(EVENT_API_SCOPE_ERROR, ApiScopeError{"inventory"});
    // publish returns after the box was answered, so the record can be read at once. One entry
    // means that relogin was called a single time on the GUI thread and that the window did not
    // call logout itself.
    EXPECT_EQ(auth.snapshot(), std::vector<std::string>{"relogin on gui"});
}

// Signs out by revoking at a fake service whose reply the test holds back, on a thread it owns
// and joins, as the OAuth client does.
class RevokingAuth : public ShellAuth {
public:
    explicit RevokingAuth(std::string base) : base_(std::move(base)) {}
    void logout() override {
        httplib::Client client(base_);
        client.Post("/oauth/revoke");
    }
    void relogin() override {
        thread_ = start_jthread("oauth-login", [this](std::stop_token) {
            logout();
            // The lock is taken after logout() so that the mutex is free while the request waits
            // for its reply.
            std::lock_guard lock(mutex);
            logged_in = true;
            done.notify_all();
        });
    }
    std::mutex mutex;  // guards logged_in
    std::condition_variable done;
    bool logged_in = false;

private:
    std::string base_;
    std::jthread thread_;  // last: joined before the rest goes
};

TEST_F(MainWindowTest, ReloginWithASlowRevokeKeepsTheWindowResponding) {
    testing::FakeService service;
    std::mutex hold_mutex;
    std::condition_variable hold_changed;
    bool revoke_arrived = false;
    bool released = false;
    service.on("POST", "/oauth/revoke", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(hold_mutex);
        revoke_arrived = true;
        hold_changed.notify_all();
        // Waiting releases hold_mutex, so the test can see revoke_arrived and later set released
        // while the reply is held back.
        hold_changed.wait(lock, [&] { return released; });
        response.status = 200;
    });
    // Declared before the window, which is given a pointer to it: the window goes first, then this
    // object joins its thread.
    RevokingAuth revoking(service.base_url());
    MainWindowServices given = services(true);
    given.auth = &revoking;
    MainWindow window(std::move(given), counting_factories(true));
    answer_next_message_box(QMessageBox::Ok);
    // If the revoke ran on the GUI thread, this call would not return, since released is set
    // further down by the same thread.
    bus.publish(EVENT_API_SCOPE_ERROR, ApiScopeError{"inventory"});
    {
        std::unique_lock lock(hold_mutex);
        hold_changed.wait(lock, [&] { return revoke_arrived; });
    }
    // The revoke is still held: the GUI thread still runs events and answers clicks.
    bool ticked = false;
    QTimer::singleShot(0, &window, [&] { ticked = true; });
    EXPECT_TRUE(testing::run_events_until([&] { return ticked; }));
    window.sidebar()->button_for_page(PAGE_SKILLS)->click();
    EXPECT_EQ(window.pages()->currentIndex(), PAGE_SKILLS);
    {
        std::lock_guard lock(hold_mutex);
        released = true;
    }
    hold_changed.notify_all();
    std::unique_lock lock(revoking.mutex);
    // logged_in comes after the reply, so the handler has left its wait before the locals it
    // refers to are destroyed.
    revoking.done.wait(lock, [&] { return revoking.logged_in; });
}

TEST_F(MainWindowTest, ScopeErrorCancelDoesNothing) {
    MainWindow window(services(true), counting_factories(true));
    answer_next_message_box(QMessageBox::Cancel);
    bus.publish(EVENT_API_SCOPE_ERROR, ApiScopeError{"inventory"});
    // Cancel is clicked inside publish, so a relogin would already be on record here.
    EXPECT_TRUE(auth.snapshot().empty());
}

}  // namespace
}  // namespace quillane
