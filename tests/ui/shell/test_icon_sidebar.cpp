/*
 * Tests the sidebar's page selection, the bell's unread badge and the order in which a signed-in
 * user's picture is looked for. Page changes are watched through a signal spy, and badge repaints
 * through an event filter. The avatar tests run the whole path: an auth event goes through the bus
 * and the wired signals to the sidebar, which fetches pictures from a local HTTP server standing
 * for both hosts. That server needs its pictures and held path set before a sign-in, and icon
 * changes are awaited by running the event loop.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>

#include "auth/auth_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/ui_wait.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/bell_button.h"
#include "ui/shell/icon_sidebar.h"
#include "ui/shell/page_registry.h"
#include "ui/widgets/avatar_loader.h"

namespace quillane {
namespace {

// Pages without a button are skipped, so the length of the result is the number of buttons found
// from page 0 up to the settings page, in page order.
std::vector<std::string> tool_tips(const IconSidebar& sidebar) {
    std::vector<std::string> tips;
    for (int page = 0; page <= PAGE_SETTINGS; ++page) {
        if (QPushButton* button = sidebar.button_for_page(page)) tips.push_back(button->toolTip().toStdString());
    }
    return tips;
}

TEST(IconSidebar, ReleaseSetHasNineButtonsAndSettingsStillSelectsPageTen) {
    // The third argument names pages to leave out: here the hunt page gets no button and
    // button_for_page returns null for it, while the remaining pages keep their numbers.
    IconSidebar sidebar(nullptr, nullptr, {PAGE_HUNT});
    EXPECT_EQ(tool_tips(sidebar), (std::vector<std::string>{"Dashboard", "Wiki", "Maps", "Skills", "Tools", "Inventory",
                                                            "Exchange", "Tracker", "Gallery", "Settings"}));
    EXPECT_EQ(sidebar.button_for_page(PAGE_HUNT), nullptr);
    QSignalSpy changed(&sidebar, &IconSidebar::page_changed);
    sidebar.button_for_page(PAGE_SETTINGS)->click();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), PAGE_SETTINGS);

    IconSidebar development;
    EXPECT_EQ(tool_tips(development).size(), 11U);
    EXPECT_EQ(development.button_for_page(PAGE_HUNT)->toolTip(), "Hunt");
    EXPECT_EQ(development.objectName(), "iconSidebar");
    EXPECT_EQ(development.width(), 48);
}

TEST(IconSidebar, SetActiveEmitsOnlyForAnotherPageWithAButton) {
    IconSidebar sidebar;
    QSignalSpy changed(&sidebar, &IconSidebar::page_changed);
    EXPECT_EQ(sidebar.active_page(), PAGE_DASHBOARD);

    sidebar.set_active(PAGE_DASHBOARD);                // already active
    sidebar.button_for_page(PAGE_DASHBOARD)->click();  // clicking the current page
    sidebar.set_active(PAGE_PROFILE);                  // no button
    sidebar.set_active(40);                            // out of range
    EXPECT_EQ(changed.count(), 0);

    sidebar.button_for_page(PAGE_MAPS)->click();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), PAGE_MAPS);
    EXPECT_EQ(sidebar.active_page(), PAGE_MAPS);
}

TEST(IconSidebar, SetActiveNoEmitMovesTheHighlightSilently) {
    IconSidebar sidebar;
    QSignalSpy changed(&sidebar, &IconSidebar::page_changed);
    sidebar.set_active_no_emit(PAGE_WIKI);
    EXPECT_EQ(sidebar.active_page(), PAGE_WIKI);
    EXPECT_EQ(changed.count(), 0);
    // The active button wears the accent marker, the others do not.
    EXPECT_TRUE(sidebar.button_for_page(PAGE_WIKI)->styleSheet().contains("border-left: 3px solid #60b0ff"));
    EXPECT_FALSE(sidebar.button_for_page(PAGE_DASHBOARD)->styleSheet().contains("border-left"));

    // A profile shown in the window has no button: none wears the marker, and the wiki's button
    // brings the wiki back rather than doing nothing.
    sidebar.set_active_no_emit(PAGE_PROFILE);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(sidebar.button_for_page(PAGE_WIKI)->styleSheet().contains("border-left"));
    sidebar.button_for_page(PAGE_WIKI)->click();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), PAGE_WIKI);
    EXPECT_TRUE(sidebar.button_for_page(PAGE_WIKI)->styleSheet().contains("border-left: 3px solid #60b0ff"));
}

TEST(BellButton, BadgeText) {
    const struct {
        int count;
        const char* text;
    } cases[] = {{7, "7"}, {99, "99"}, {100, "99+"}, {250, "99+"}, {0, ""}, {-3, ""}};
    // 99 is the last count shown as it is; 100 and 250 both become 99+, and zero or a negative
    // count gives an empty text.
    for (const auto& c : cases) EXPECT_EQ(BellButton::badge_text(c.count), c.text) << c.count;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(BellButton, SameCountTwiceRepaintsOnce) {
    IconSidebar sidebar;
    sidebar.show();
    ASSERT_TRUE(testing::run_events_until([&] { return sidebar.isVisible(); }));
    // Paints left over from showing the window are handled before the counter goes in, so that
    // they are not taken for the badge's.
    QCoreApplication::processEvents();
    PaintCounter counter;
    sidebar.bell_button()->installEventFilter(&counter);

    sidebar.set_unread_count(7);
    ASSERT_TRUE(testing::run_events_until([&] { return counter.paints > 0; }));
    const int after_first = counter.paints;
    sidebar.set_unread_count(7);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, after_first);

    // The badge is drawn in the error red near the top right corner.
    const QImage image = sidebar.bell_button()->grab().toImage();
    // The sampled point is x = 48 - 22 + 2 = 28 and y = 6 + 8 = 14, counted from the button's top
    // left corner. grab() paints the button again, so it has to come after the counter was
    // compared.
    EXPECT_EQ(image.pixelColor(48 - 22 + 2, 6 + 8), QColor("#ff6b6b"));
}

TEST(AvatarUrls, ServicePictureThenDiscordAvatarThenDefault) {
    // Order matters: the service comes first, then the user's own avatar, then a default that
    // needs no hash. The number of the default matches the id modulo 5: 123456 gives 1, and 7
    // below gives 2.
    EXPECT_EQ(avatar_urls("https://q.example", "123456", "abc", "https://cdn.example"),
              (std::vector<std::string>{"https://q.example/api/image/user/123456",
                                        "https://cdn.example/avatars/123456/abc.png",
                                        "https://cdn.example/embed/avatars/1.png"}));
    EXPECT_EQ(
        avatar_urls("https://q.example", "7", "", "https://cdn.example"),
        (std::vector<std::string>{"https://q.example/api/image/user/7", "https://cdn.example/embed/avatars/2.png"}));
    // A large snowflake id and an id that is not a number.
    EXPECT_EQ(avatar_urls("b", "1234567890123456789", "", "c").back(), "c/embed/avatars/4.png");
    // An id that cannot be read as a number still gets a default picture, number 0, while the
    // 19-digit id above leaves 4 modulo 5.
    EXPECT_EQ(avatar_urls("b", "user-x", "", "c").back(), "c/embed/avatars/0.png");
}

TEST(AvatarUrls, SkipsAddressesWhosePiecesCouldChangeThePath) {
    struct Case {
        const char* user_id;
        const char* hash;
        std::vector<std::string> urls;
    };
    // A bad hash costs the list just the avatar address, and the id 42 still picks default 2. A
    // bad id costs it both the service and the avatar address, even with a good hash, and the
    // default falls to 0. The first row shows that letters, digits and an underscore in a hash are
    // accepted.
    const Case cases[] = {
        {"42", "a_B9", {"s/api/image/user/42", "c/avatars/42/a_B9.png", "c/embed/avatars/2.png"}},
        {"42", "../../x", {"s/api/image/user/42", "c/embed/avatars/2.png"}},
        {"42", "abc?size=1", {"s/api/image/user/42", "c/embed/avatars/2.png"}},
        {"42", "ab%2F", {"s/api/image/user/42", "c/embed/avatars/2.png"}},
        {"../admin", "abc", {"c/embed/avatars/0.png"}},
        {"12/34", "abc", {"c/embed/avatars/0.png"}},
        {"-5", "abc", {"c/embed/avatars/0.png"}},
        {"", "abc", {"c/embed/avatars/0.png"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(avatar_urls("s", c.user_id, c.hash, "c"), c.urls) << c.user_id << " " << c.hash;
}

// PNG keeps these colours exactly, so tests can compare pixels for equality. The bytes may contain
// zeros, which toStdString keeps because it copies by length.
std::string png_of(QColor colour) {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The service and the content host on one local server; records every path asked for.
class AvatarServer {
public:
    AvatarServer() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::unique_lock lock(mutex_);
                paths_.push_back(request.path);
                if (request.path == hold_path_) {
                    arrived_.notify_all();
                    // The wait gives the mutex up while it sleeps, so paths(), release() and
                    // requests for other paths go on during the hold. Once release_ is true it
                    // stays so, and later requests for the held path pass straight through.
                    released_.wait(lock, [this] { return release_; });
                }
            }
            const auto found = pictures_.find(request.path);
            if (found == pictures_.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "image/png");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop() that comes before the listen loop has started is lost, and join() would then wait
        // for ever: hand the server out only once it listens.
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~AvatarServer() {
        // A handler still waiting on released_ would keep the listen loop from ending and join()
        // from returning, so it is let go before the stop.
        release();
        server_.stop();
        thread_.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void picture(const std::string& path, QColor colour) { pictures_[path] = png_of(colour); }
    // Answers to path wait until release().
    void hold(const std::string& path) { hold_path_ = path; }
    // The handler records the path and notifies under the same mutex, so a request that came
    // before this call is seen at once and one that comes later wakes the wait. hold() must have
    // been called first.
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [this] { return std::find(paths_.begin(), paths_.end(), hold_path_) != paths_.end(); });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    httplib::Server server_;
    std::map<std::string, std::string> pictures_;  // set before any request
    mutable std::mutex mutex_;                     // guards paths_ and release_
    std::condition_variable arrived_;
    std::condition_variable released_;
    std::vector<std::string> paths_;
    std::string hold_path_;
    bool release_ = false;
    int port_ = 0;
    std::thread thread_;
};

class SidebarAvatarTest : public ::testing::Test {
protected:
    // The sidebar, a member, is already built when the two addresses are set, so they have to be
    // in place before a test signs in. Service and content host share one server, which lets
    // paths() show the order across both.
    SidebarAvatarTest() {
        wire_signals(bus, app_signals);
        config.set(&AppConfig::quillane_base_url, server.base());
        sidebar.set_avatar_cdn_base(server.base());
    }

    void sign_in(std::int64_t user_id, const std::string& name, const std::string& hash = "") {
        bus.publish(EVENT_AUTH_STATE_CHANGED, AuthState{true, name, hash, user_id, std::nullopt, {}});
    }

    QColor avatar_centre() const {
        return sidebar.avatar_button()->icon().pixmap(AVATAR_SIZE, AVATAR_SIZE).toImage().pixelColor(16, 16);
    }

    AvatarServer server;
    EventBus bus;
    AppSignals app_signals;
    SharedConfig config;
    // Declared last because it is given the addresses of app_signals and config: it is built after
    // them and destroyed before them.
    IconSidebar sidebar{&app_signals, &config};
};

TEST_F(SidebarAvatarTest, SignInShowsTheAvatarAndSignOutHidesIt) {
    EXPECT_TRUE(sidebar.avatar_button()->isHidden());
    EXPECT_EQ(sidebar.avatar_button()->toolTip(), "Not logged in");
    // An empty name is replaced by User in the tool tip, and the change shows without the event
    // loop running because publish is called on the GUI thread.
    sign_in(5, "");
    EXPECT_FALSE(sidebar.avatar_button()->isHidden());
    EXPECT_EQ(sidebar.avatar_button()->toolTip(), "User");
    bus.publish(EVENT_AUTH_STATE_CHANGED, AuthState{});
    EXPECT_TRUE(sidebar.avatar_button()->isHidden());
    EXPECT_EQ(sidebar.avatar_button()->toolTip(), "Not logged in");
    // Signed in but without a user id counts as signed out.
    bus.publish(EVENT_AUTH_STATE_CHANGED, AuthState{true, std::nullopt, std::nullopt, 0, std::nullopt, {}});
    EXPECT_TRUE(sidebar.avatar_button()->isHidden());
}

TEST_F(SidebarAvatarTest, ServicePictureWinsAndDiscordIsNeverAsked) {
    server.picture("/api/image/user/42", Qt::red);
    sign_in(42, "Ann", "hash");
    EXPECT_EQ(sidebar.avatar_button()->toolTip(), "Ann");
    ASSERT_TRUE(testing::run_events_until([&] { return avatar_centre() == QColor(Qt::red); }));
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/api/image/user/42"}));
}

TEST_F(SidebarAvatarTest, FallsBackToTheDiscordAvatarWhenTheServiceHasNone) {
    server.picture("/avatars/42/hash.png", Qt::green);
    sign_in(42, "Ann", "hash");
    ASSERT_TRUE(testing::run_events_until([&] { return avatar_centre() == QColor(Qt::green); }));
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/api/image/user/42", "/avatars/42/hash.png"}));
}

TEST_F(SidebarAvatarTest, AnEarlierUsersLateDownloadNeverReplacesTheNewerOne) {
    server.picture("/api/image/user/1", Qt::red);
    server.picture("/api/image/user/2", Qt::blue);
    server.hold("/api/image/user/1");
    sign_in(1, "First");
    // Without this the first request might not have gone out yet, and there would be no late
    // answer to ignore.
    server.wait_until_held();
    bus.publish(EVENT_AUTH_STATE_CHANGED, AuthState{});
    sign_in(2, "Second");  // waits up to 1 s for the first download, then starts anyway
    ASSERT_TRUE(testing::run_events_until([&] { return avatar_centre() == QColor(Qt::blue); }));

    server.release();  // the first download now finishes; its result must be ignored
    QCoreApplication::processEvents();
    EXPECT_EQ(avatar_centre(), QColor(Qt::blue));
}

}  // namespace
}  // namespace quillane
