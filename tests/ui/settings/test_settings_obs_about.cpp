/*
 * Checks the OBS block against a fake server and a credential store in memory, then the About and
 * Advanced sections. SettingsObsTest puts the server's port in the configuration and the matching
 * password in the store before a page is built, so a connection test succeeds until another
 * password is entered. Its result comes from a worker and is awaited by running events, while
 * clicks and bus events show their effect at once. The password goes to the store alone; edited
 * fields such as host and port go through the configuration save.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "auth/memory_credential_store.h"
#include "capture/capture_events.h"
#include "capture/obs_client.h"
#include "settings_fixture.h"
#include "support/fake_obs_server.h"
#include "ui/settings/about_sections.h"
#include "ui/settings/obs_block.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/video_section.h"

namespace quillane::testing {
namespace {

// Pages here must come from make_obs_page(), since make_page() would not pass the credential
// store. obs() looks up the block of the current page on each call, so it stays right after a page
// is replaced.
class SettingsObsTest : public SettingsTest {
protected:
    SettingsObsTest() {
        config.update([this](AppConfig& c) {
            c.capture_enabled = true;
            c.obs_port = server.port();
        });
        // The two versions return in the success text, so a test can tell that the reply was read
        // and not just that the connection opened.
        server.script("GetVersion", {.data = {{"obsVersion", "30.1.2"}, {"obsWebSocketVersion", "5.4.2"}}});
        credentials->set(OBS_CREDENTIAL_SERVICE, OBS_PASSWORD_KEY, "secret");
    }
    SettingsPage& make_obs_page() {
        SettingsServices s = services();
        s.credentials = credentials;
        page = std::make_unique<SettingsPage>(std::move(s));
        return *page;
    }
    ObsBlock* obs() { return page->video()->obs(); }
    void enter_password(const QString& text) {
        obs()->password_field()->setText(text);
        // setText() does not send editingFinished, which Qt sends when the user leaves the field
        // or presses Enter, so it is sent by hand.
        emit obs()->password_field()->editingFinished();
    }
    bool status_settles(const QString& prefix) {
        // Matches the start only, since the reason after "Connection failed: " may vary. A status
        // that already begins this way passes at once, so the text has to differ beforehand.
        return run_events_until([&] { return obs()->status_label()->text().startsWith(prefix); }, 20000);
    }
    std::string config_text() {
        // The flush comes first so that the file holds the latest values. EXPECT is used because
        // ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(config.flush());
        std::ifstream in(config.path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    FakeObsServer server{"secret"};
    // Shared with the page's services: members of this class are destroyed before the base
    // destructor resets the page.
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
};

TEST_F(SettingsObsTest, TheFirstTickAsksAboutTheReplayBufferOnceItIsSaved) {
    make_obs_page();
    auto* box = qobject_cast<QCheckBox*>(obs()->switch_binding()->control());
    // Answering no leaves the replay buffer alone, but the question still counts as asked once the
    // page is saved.
    answer = false;
    box->setChecked(true);
    EXPECT_EQ(questions, std::vector<QString>{"Replay Buffer Management"});
    EXPECT_FALSE(obs()->replay_binding()->value().toBool());
    // Unticked and ticked again before the save: asked again.
    box->setChecked(false);
    answer = true;
    box->setChecked(true);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(obs()->replay_binding()->value().toBool());
    // The save stores that the question was asked, so the next tick leaves the count of questions
    // at 2.
    wait_for_save();
    EXPECT_TRUE(saved().obs_replay_buffer_asked);
    EXPECT_TRUE(saved().obs_manage_replay_buffer);
    box->setChecked(false);
    box->setChecked(true);
    EXPECT_EQ(questions.size(), 2u);
}

TEST_F(SettingsObsTest, TheTestConnectsWithTheStoredPasswordAndAnEmptyHostIsLocalhost) {
    SettingsPage& settings = make_obs_page();
    EXPECT_EQ(obs()->password_field()->text(), "secret");
    EXPECT_EQ(obs()->password_field()->echoMode(), QLineEdit::Password);
    auto* host = qobject_cast<QLineEdit*>(settings.binding("obs_host")->control());
    // Left empty on purpose: the connection below must still reach the local server, and the save
    // writes "localhost" in place of the empty text.
    host->setText("");
    emit host->editingFinished();
    obs()->test_button()->click();
    // Shown before any event has run, so the user sees a reaction to the click while the worker
    // connects.
    EXPECT_EQ(obs()->status_label()->text(), "Connecting...");
    ASSERT_TRUE(status_settles("Connected"));
    EXPECT_EQ(obs()->status_label()->text(), "Connected! OBS 30.1.2, WebSocket 5.4.2");
    EXPECT_TRUE(obs()->status_label()->styleSheet().contains("#4caf50"));
    EXPECT_EQ(server.identified(), 1);
    settings.save_now();
    EXPECT_EQ(saved().obs_host, "localhost");

    // The next test must use the password just entered: the server refuses it once, and the
    // earlier success gives way to the failure.
    enter_password("wrong");
    obs()->test_button()->click();
    ASSERT_TRUE(status_settles("Connection failed: "));
    EXPECT_TRUE(obs()->status_label()->styleSheet().contains("#ff6b6b"));
    EXPECT_EQ(server.refused(), 1);
}

TEST_F(SettingsObsTest, OnlyTheNewestTestShowsItsResult) {
    make_obs_page();
    server.hold_next("GetVersion");
    obs()->test_button()->click();
    // The first test has to get as far as its request, and so past the sign-in, before the
    // password changes; otherwise it could fail as well and there would be no late success.
    ASSERT_TRUE(server.wait_for("GetVersion"));
    enter_password("wrong");
    obs()->test_button()->click();
    ASSERT_TRUE(status_settles("Connection failed: "));
    server.release_held();  // the first test's success arrives last
    // Lets the late success be delivered before the check, which would otherwise pass just because
    // nothing had arrived yet.
    ASSERT_TRUE(workers_settle());
    EXPECT_TRUE(obs()->status_label()->text().startsWith("Connection failed: "));
}

TEST_F(SettingsObsTest, ThePasswordLivesOnlyInTheKeyring) {
    SettingsPage& settings = make_obs_page();
    enter_password("n3w-s3cret");
    EXPECT_EQ(credentials->get(OBS_CREDENTIAL_SERVICE, OBS_PASSWORD_KEY), "n3w-s3cret");
    EXPECT_FALSE(settings.save_timer()->isActive());  // no configuration save follows
    // Changes an ordinary setting so that the save has something to write and the search below
    // looks at a newly written file.
    qobject_cast<QSpinBox*>(settings.binding("obs_port")->control())->setValue(4456);
    settings.save_now();
    EXPECT_EQ(config_text().find("s3cret"), std::string::npos);
    enter_password("");
    // An empty field removes the entry from the store instead of keeping an empty password.
    EXPECT_FALSE(credentials->get(OBS_CREDENTIAL_SERVICE, OBS_PASSWORD_KEY));

    // When the store refuses, the page says so and keeps the password out of the configuration
    // rather than falling back to it.
    credentials->set_failing(true);
    enter_password("kept-nowhere");
    EXPECT_EQ(obs()->status_label()->text(), OBS_PASSWORD_NOT_STORED_TEXT);
    settings.save_now();
    EXPECT_EQ(config_text().find("kept-nowhere"), std::string::npos);
}

TEST_F(SettingsObsTest, TheStatusLineFollowsTheCaptureManagersClient) {
    make_obs_page();
    bus.publish(EVENT_OBS_CONNECTED, ObsConnectedInfo{"studio.local", 4455});
    // Checked right after publish() without running events, so the status must change within that
    // call.
    EXPECT_EQ(obs()->status_label()->text(), "Connected to studio.local:4455");
    // An empty reason is shown as "unknown".
    bus.publish(EVENT_OBS_DISCONNECTED, ObsDisconnectedInfo{""});
    EXPECT_EQ(obs()->status_label()->text(), "Disconnected: unknown");
    config.set(&AppConfig::capture_enabled, false);
    SettingsPage& off = make_obs_page();
    for (QWidget* widget : off.video()->groups().obs) EXPECT_FALSE(widget->isEnabled());
}

// ---- About, Legal, Advanced ----------------------------------------------------------------------

TEST_F(SettingsTest, AboutShowsTheVersionTheChangelogOnlyWithItsOpenerAndAnHttpsDonationPage) {
    SettingsPage& bare = make_page();
    EXPECT_EQ(bare.about()->version_label()->text(), "Version: 1.2.3");
    // services() sets no changelog opener, and without one the button is not created at all.
    EXPECT_EQ(bare.about()->changelog_button(), nullptr);
    EXPECT_EQ(bare.about()->donation_button()->toolTip(), "https://ko-fi.com/quillane");
    bare.about()->donation_button()->click();
    bare.about()->terms_button()->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://ko-fi.com/quillane", "terms"}));

    int changelogs = 0;
    SettingsServices s = services();
    s.dialogs.changelog = [&changelogs] { ++changelogs; };
    s.donation_url = "http://ko-fi.com/quillane";
    s.platform.local_version = nullptr;  // the real file, which a source tree does not have
    page = std::make_unique<SettingsPage>(std::move(s));
    EXPECT_EQ(page->about()->version_label()->text(), "Version: 0.0.0");
    // ASSERT, because the next line would go through a null pointer.
    ASSERT_NE(page->about()->changelog_button(), nullptr);
    page->about()->changelog_button()->click();
    EXPECT_EQ(changelogs, 1);
    // The address differs from the default only in http for https, and that is enough to disable
    // the button.
    EXPECT_FALSE(page->about()->donation_button()->isEnabled());

    const struct {
        const char* address;
        bool opens;
    } addresses[] = {{"https://ko-fi.com/x", true},
                     {"http://ko-fi.com/x", false},
                     {"javascript:alert(1)", false},
                     {"https:///nohost", false},
                     {"", false}};
    for (const auto& a : addresses) EXPECT_EQ(is_donation_address(a.address), a.opens) << a.address;
}

TEST_F(SettingsTest, AdvancedKeepsTheDatabasePathAndFindsTwitch) {
    config.set(&AppConfig::database_path, std::string("./data/mine.db"));
    SettingsPage& settings = make_page();
    EXPECT_TRUE(settings.about()->database_field()->isReadOnly());
    EXPECT_EQ(settings.about()->database_field()->text(), "./data/mine.db");
    // The path has no binding, so it is not among the values that the page saves.
    EXPECT_EQ(settings.binding("database_path"), nullptr);
    auto* twitch = qobject_cast<QLineEdit*>(settings.binding("twitch_client_id")->control());
    twitch->setText("abc123");
    emit twitch->editingFinished();
    settings.save_now();
    EXPECT_EQ(saved().twitch_client_id, "abc123");
    EXPECT_EQ(config.get(&AppConfig::database_path), "./data/mine.db");  // the page never writes it
    settings.set_search("Twitch");
    settings.apply_search_filter();
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false here in
    // any case, as the page is never shown.
    EXPECT_FALSE(settings.section("Advanced")->isHidden());
    EXPECT_TRUE(settings.advanced_toggle()->isHidden());
}

}  // namespace
}  // namespace quillane::testing
