#include "app/windowed/login_splash.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

#include <memory>

#include "auth/auth_events.h"
#include "auth/oauth_client.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "ui/shell/splash_screen.h"
#include "ui/widgets/login_address_box.h"

namespace quillane {

namespace {

const Logger& login_splash_log() { return get_logger("App"); }

// One showing of the splash. Owned by the GUI thread for the length of the flow; the login
// thread and the bus subscriber reach it only through a weak reference, on the GUI thread.
struct SplashRun {
    QEventLoop loop;
    SplashScreen splash;
    bool closed = false;
};

using WeakRun = std::weak_ptr<SplashRun>;

void post_to_run(const WeakRun& weak, std::function<void(SplashRun&)> action) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, action = std::move(action)] {
            if (auto run = weak.lock()) action(*run);
        },
        Qt::QueuedConnection);
}

// Runs the blocking login on a thread of the OAuth client, which owns and joins it; a failure
// comes back to the splash.
void start_login_thread(OAuthClient& oauth, const WeakRun& weak, const char* thread_name) {
    oauth.login_in_background(
        [weak](const LoginResult& result) {
            if (result) return;
            const std::string failure = result.error.empty() ? "Login failed" : result.error;
            post_to_run(
                weak, [text = QString::fromStdString(failure)](SplashRun& run) { emit run.splash.login_error(text); });
        },
        thread_name);
}

enum class SplashMode { AtStart, OverMain };

// The shared flow; true when the user closed the splash. screen receives the splash's screen.
bool run_splash(OAuthClient& oauth, EventBus& bus, SplashMode mode, QScreen** screen) {
    auto run = std::make_shared<SplashRun>();
    const WeakRun weak = run;
    const char* thread_name = mode == SplashMode::AtStart ? "oauth-login" : "oauth-relogin";
    SplashScreen& splash = run->splash;

    QObject::connect(&splash, &SplashScreen::login_clicked, &splash, [&oauth, &splash, weak, thread_name] {
        splash.show_login_progress();
        start_login_thread(oauth, weak, thread_name);
    });
    QObject::connect(&splash, &SplashScreen::offline_clicked, &splash, [&run = *run] { run.loop.quit(); });
    QObject::connect(&splash, &SplashScreen::close_clicked, &splash, [&run = *run, mode] {
        // Over the running window the close cross means offline: the application keeps running.
        if (mode == SplashMode::AtStart) run.closed = true;
        run.loop.quit();
    });
    // Published on the login thread: only a quit is posted to the GUI thread.
    const SubscriptionId subscription = bus.subscribe(EVENT_AUTH_STATE_CHANGED, [weak, mode](const AuthState& state) {
        if (mode == SplashMode::OverMain && !state.authenticated) return;
        post_to_run(weak, [](SplashRun& quitting) { quitting.loop.quit(); });
    });

    if (!oauth.keeps_sign_in()) splash.set_note(QString::fromUtf8(SIGN_IN_THIS_RUN_ONLY_TEXT));
    // Without a browser the address comes here, on the login thread, to be shown on the splash.
    oauth.set_login_address_listener([weak](const std::string& url) {
        post_to_run(weak, [text = QString::fromStdString(url)](SplashRun& showing) {
            showing.splash.show_login_address(text);
        });
    });

    splash.show();
    run->loop.exec();

    oauth.set_login_address_listener({});

    if (screen) *screen = QGuiApplication::screenAt(splash.geometry().center());
    splash.hide();
    bus.unsubscribe(EVENT_AUTH_STATE_CHANGED, subscription);
    return run->closed;
}

const char* auth_word(const OAuthClient& oauth) { return oauth.is_authenticated() ? "authenticated" : "offline"; }

}  // namespace

SplashOutcome show_splash(OAuthClient& oauth, EventBus& bus) {
    SplashOutcome outcome;
    outcome.closed = run_splash(oauth, bus, SplashMode::AtStart, &outcome.screen);
    if (outcome.closed) {
        login_splash_log().info("User closed splash — exiting");
        outcome.screen = nullptr;
        return outcome;
    }
    login_splash_log().info("Auth: {}", auth_word(oauth));
    return outcome;
}

void show_splash_over_main(QWidget&, OAuthClient& oauth, EventBus& bus) {
    login_splash_log().warning("Session expired — showing login splash");
    run_splash(oauth, bus, SplashMode::OverMain, nullptr);
    login_splash_log().info("Splash dismissed — auth: {}", auth_word(oauth));
}

}  // namespace quillane
