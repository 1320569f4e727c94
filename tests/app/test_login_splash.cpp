/*
 * Drives the login splash with real clicks, published sign-in states and a login over loopback.
 * The flow functions block in a nested event loop, so each test first queues its action with
 * when_splash_shows, then calls the flow and checks what is left after it returns. The fixture
 * connects one configuration, event bus and token store to the OAuth client and records the states
 * published on the bus. States may come from another thread, so that record is locked.
 */
#include <gtest/gtest.h>

// Before the Qt headers, whose macros clash with its names.
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <thread>
#include <vector>

#include "app/windowed/login_splash.h"
#include "auth/auth_events.h"
#include "auth/memory_credential_store.h"
#include "auth/oauth_client.h"
#include "auth/token_store.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "qt_test_app.h"
#include "support/free_port.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/shell/splash_screen.h"

namespace quillane {
namespace {

using testing::LogCapture;
using testing::TempDir;

// The flow gives no handle to its splash while it runs, so it is looked up among the top-level
// widgets. Hidden ones are passed over: null means none is on screen, not that none exists.
SplashScreen* visible_splash() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* splash = qobject_cast<SplashScreen*>(widget); splash && splash->isVisible()) return splash;
    }
    return nullptr;
}

// Runs action on the splash once the flow's nested loop runs; a guard ends a stuck flow.
void when_splash_shows(std::function<void(SplashScreen&)> action) {
    // A zero timer fires only once an event loop runs, which is why this is called before the
    // flow. The action is copied because this function has returned by then; whatever the action
    // captures by reference must outlive the flow.
    QTimer::singleShot(0, [action] {
        SplashScreen* splash = visible_splash();
        ASSERT_NE(splash, nullptr);
        action(*splash);
    });
}

class LoginSplashTest : public ::testing::Test {
protected:
    LoginSplashTest() {
        testing::qt_test_app();
        AppConfig values;
        // Not https: a login attempt fails at once, before anything leaves the process.
        values.quillane_base_url = "http://service.invalid";
        config_ = std::make_unique<SharedConfig>(values, dir_.file("config.json"));
        oauth_ = std::make_unique<OAuthClient>(*config_, &bus_, tokens_);
        bus_.subscribe(EVENT_AUTH_STATE_CHANGED, [this](const AuthState& state) {
            std::lock_guard lock(mutex_);
            published_.push_back(state);
        });
        guard_.setSingleShot(true);
        // Takes the offline way out, so that a stuck nested loop returns and the test fails
        // instead of hanging. The timer starts once, so its ten seconds cover the whole test, not
        // each flow.
        QObject::connect(&guard_, &QTimer::timeout, [] {
            if (SplashScreen* splash = visible_splash()) emit splash->offline_clicked();
            ADD_FAILURE() << "the splash flow did not end";
        });
        guard_.start(10000);
    }

    std::vector<AuthState> published() {
        std::lock_guard lock(mutex_);
        return published_;
    }

    // Publishes on another thread, as the login thread does.
    void publish_from_thread(AuthState state) {
        // The calling thread waits in join until publish returns, so a subscriber that waited for
        // the GUI thread would deadlock here.
        std::thread([this, state] { bus_.publish(EVENT_AUTH_STATE_CHANGED, state); }).join();
    }

    TempDir dir_;
    // Declared before oauth_, which holds a pointer to it, and so destroyed after it.
    EventBus bus_;
    TokenStore tokens_{std::make_shared<MemoryCredentialStore>()};
    std::unique_ptr<SharedConfig> config_;
    std::unique_ptr<OAuthClient> oauth_;
    LogCapture log_;
    QTimer guard_;
    std::mutex mutex_;  // guards published_
    std::vector<AuthState> published_;
};

TEST_F(LoginSplashTest, OfflineGoesOnAndCloseEndsTheApplication) {
    struct Case {
        const char* name;
        std::function<QPushButton*(SplashScreen&)> button;
        bool closed;
        const char* logged;
    };
    const std::vector<Case> cases{
        {"offline", [](SplashScreen& s) { return s.offline_button(); }, false, "Auth: offline"},
        {"close cross", [](SplashScreen& s) { return s.close_button(); }, true, "User closed splash — exiting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared again after the flow: a subscription left behind would still be called once the
        // flow's own objects are gone.
        const std::size_t subscribers = bus_.subscriber_count(EVENT_AUTH_STATE_CHANGED);
        when_splash_shows([&c](SplashScreen& splash) { QTest::mouseClick(c.button(splash), Qt::LeftButton); });
        const SplashOutcome outcome = show_splash(*oauth_, bus_);
        EXPECT_EQ(outcome.closed, c.closed);
        // Going offline hands the screen back to the caller, yet visible_splash() must find
        // nothing, so the screen has to come back hidden.
        EXPECT_EQ(outcome.screen != nullptr, !c.closed);
        EXPECT_TRUE(log_.contains(c.logged));
        EXPECT_EQ(visible_splash(), nullptr);
        EXPECT_EQ(bus_.subscriber_count(EVENT_AUTH_STATE_CHANGED), subscribers);
    }
    // The splash itself announces nothing: start-up publishes the offline state once, later.
    EXPECT_TRUE(published().empty());
}

TEST_F(LoginSplashTest, FailedLoginIsShownAndTheLoginIsOfferedAgain) {
    QString waiting_text;
    bool waiting_enabled = true;
    QString error_text;
    QString error_style;
    QString button_after;
    bool enabled_after = false;
    when_splash_shows([&](SplashScreen& splash) {
        // Connected after the splash's own handler: runs once the error is on screen.
        QObject::connect(&splash, &SplashScreen::login_error, &splash, [&, s = &splash] {
            error_text = s->status_label()->text();
            error_style = s->status_label()->styleSheet();
            button_after = s->login_button()->text();
            enabled_after = s->login_button()->isEnabled();
            QTest::mouseClick(s->offline_button(), Qt::LeftButton);
        });
        QTest::mouseClick(splash.login_button(), Qt::LeftButton);
        // Read as soon as the click returns: the button is expected to be waiting here, with the
        // failure arriving later through the event loop.
        waiting_text = splash.login_button()->text();
        waiting_enabled = splash.login_button()->isEnabled();
    });
    const SplashOutcome outcome = show_splash(*oauth_, bus_);

    EXPECT_FALSE(outcome.closed);
    EXPECT_EQ(waiting_text, "Waiting for browser...");
    EXPECT_FALSE(waiting_enabled);
    EXPECT_EQ(error_text, "Login failed: the service address is not secure");
    EXPECT_TRUE(error_style.contains("#ff6b6b"));
    EXPECT_EQ(button_after, "Log in with Quillane");
    EXPECT_TRUE(enabled_after);
    // A failed login changes no sign-in state, so nothing may be announced.
    EXPECT_TRUE(published().empty());
}

int free_port() { return testing::free_loopback_port(); }

// Any local page can end a login at the loopback server with an error text of its choosing: the
// splash shows that text as it is, never as markup.
TEST_F(LoginSplashTest, AnErrorFromTheLoginReplyIsShownAsPlainText) {
    const int port = free_port();
    // Plain http on a loopback address is expected to pass the check that stops service.invalid,
    // so this login gets as far as opening the browser.
    config_->set(&AppConfig::quillane_base_url, std::string("http://127.0.0.1:1"));  // never reached
    config_->set(&AppConfig::oauth_redirect_port, static_cast<std::int64_t>(port));
    // Joins its thread when destroyed, which happens after oauth is gone because page is declared
    // first.
    std::jthread page;
    OAuthClient::Options options;
    // Stands in for the browser. The request runs on its own thread so that this callback can
    // return without waiting for the login server's answer.
    options.open_browser = [&page, port](const std::string&) {
        page = std::jthread([port] {
            httplib::Client client("127.0.0.1", port);
            client.Get("/callback?error=%3Cb%3Ebold%3C%2Fb%3E%3Cimg%20src%3Dx%3E");
        });
        return true;
    };
    OAuthClient oauth(*config_, &bus_, tokens_, options);

    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    when_splash_shows([&](SplashScreen& splash) {
        QObject::connect(&splash, &SplashScreen::login_error, &splash, [&, s = &splash] {
            shown = s->status_label()->text();
            format = s->status_label()->textFormat();
            QTest::mouseClick(s->offline_button(), Qt::LeftButton);
        });
        QTest::mouseClick(splash.login_button(), Qt::LeftButton);
    });
    EXPECT_FALSE(show_splash(oauth, bus_).closed);
    EXPECT_EQ(shown, "Login failed: <b>bold</b><img src=x>");
    // text() returns the raw string under any format, so the text alone proves nothing. With
    // AutoText the label could take the tags for rich text and render them.
    EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(LoginSplashTest, PublishedStatesEndTheSplash) {
    AuthState signed_in;
    signed_in.authenticated = true;

    // At start any state ends the wait.
    when_splash_shows([this](SplashScreen&) { publish_from_thread(AuthState{}); });
    EXPECT_FALSE(show_splash(*oauth_, bus_).closed);

    // Over the window only a signed-in state does; a signed-out one leaves the splash up.
    QWidget main_window;
    bool still_shown_after_signed_out = false;
    when_splash_shows([&](SplashScreen&) {
        publish_from_thread(AuthState{});
        // Gives the loop a turn to handle the signed-out state first. Had that state ended the
        // splash, the lookup would find none.
        QTimer::singleShot(0, [&] {
            still_shown_after_signed_out = visible_splash() != nullptr;
            publish_from_thread(signed_in);
        });
    });
    show_splash_over_main(main_window, *oauth_, bus_);
    EXPECT_TRUE(still_shown_after_signed_out);
    EXPECT_TRUE(log_.contains("Session expired — showing login splash"));
    EXPECT_EQ(visible_splash(), nullptr);
}

TEST_F(LoginSplashTest, OverTheWindowTheCloseCrossMeansOffline) {
    QWidget main_window;
    when_splash_shows([](SplashScreen& splash) { QTest::mouseClick(splash.close_button(), Qt::LeftButton); });
    show_splash_over_main(main_window, *oauth_, bus_);
    EXPECT_TRUE(log_.contains("Splash dismissed — auth: offline"));
    // At start-up the same button ends the application and logs this line, so its absence shows
    // that the other path was taken.
    EXPECT_FALSE(log_.contains("User closed splash"));
}

}  // namespace
}  // namespace quillane
