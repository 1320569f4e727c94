/*
 * Builds the settings page from services(), whose callbacks record what the page asks for and
 * answer from the fixture's fields. A test sets those fields, calls make_page(), works the
 * controls and waits with wait_for_save() or workers_settle() before it checks. The callbacks read
 * their answers when they are called, so a field may still change after the page is built;
 * dev_build is copied by services() and must be set earlier. Meters open on worker threads, so the
 * gate and the device list share one mutex, and the counters are atomic.
 */
#pragma once
// A settings page over a real bus and bridge and a configuration file in a temporary folder, with
// every outside action replaced: a scripted sign-in, a recording start-with-the-system layer,
// answered questions and choosers, counted dialog openers and a media layer that starts no child
// process (its calls are counted).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include "auth/auth_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/written_config.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/shell_services.h"

namespace quillane::testing {

// A sign-in whose login answers as scripted and whose logout can be held until released.
class FakeSignIn : public ShellAuth {
public:
    enum class Login { SUCCEEDS, FAILS, THROWS };
    Login login_outcome = Login::FAILS;
    std::string message = "Login timed out. Please try again.";
    AuthState state;

    // Counts the attempt first, so logins includes failed ones. After the address is reported,
    // nullopt means success, a string is the failure message, and THROWS leaves with an exception
    // instead of a result.
    std::optional<std::string> login(std::stop_token) override {
        ++logins;
        if (!no_browser_address.empty()) {
            // The listener runs with the mutex held, so it cannot be replaced during the call. It
            // must not call set_login_address_listener() or logout() itself: the mutex is not
            // recursive.
            std::lock_guard lock(mutex);
            if (address_listener) address_listener(no_browser_address);
        }
        if (login_outcome == Login::THROWS) throw std::runtime_error("browser could not be opened");
        if (login_outcome == Login::FAILS) return message;
        return std::nullopt;
    }
    void logout() override {
        std::unique_lock lock(mutex);
        // Set before the wait, so a test can act while the logout is in progress; logouts goes up
        // only after the release. The flag is not cleared, so wait_logout_started() returns at
        // once after a first logout.
        logout_started = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !hold_logout; });
        ++logouts;
    }
    void release_logout() {
        std::lock_guard lock(mutex);
        hold_logout = false;
        changed.notify_all();
    }
    bool wait_logout_started() {
        std::unique_lock lock(mutex);
        // False after ten seconds without a logout, so a test that expects one fails instead of
        // hanging.
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return logout_started; });
    }
    void relogin() override {}
    AuthState auth_state() const override { return state; }
    bool keeps_sign_in() const override { return keeps; }
    void set_login_address_listener(std::function<void(const std::string& url)> listener) override {
        std::lock_guard lock(mutex);
        address_listener = std::move(listener);
    }

    bool keeps = true;
    // When set, the login reports this address as one no browser could be opened for.
    std::string no_browser_address;
    std::function<void(const std::string& url)> address_listener;  // guarded by mutex

    std::atomic<int> logins = 0;
    std::atomic<int> logouts = 0;
    std::mutex mutex;  // guards hold_logout and logout_started
    std::condition_variable changed;
    bool hold_logout = false;
    bool logout_started = false;
};

// A level meter that counts its closes; its peak is set by the test.
class FakeMeter : public LevelSource {
public:
    FakeMeter(double peak, std::atomic<int>& closes) : value(peak), closes_(closes) {}
    double peak() override { return value.load(); }
    void stop() override {
        // exchange() lets only the first stop() count, so closes can be compared with opens even
        // when a meter is stopped twice.
        if (!stopped.exchange(true)) ++closes_;
    }
    std::atomic<double> value;
    std::atomic<bool> stopped = false;

private:
    // Owned by the fixture, so a meter must not be stopped once the fixture is gone.
    std::atomic<int>& closes_;
};

class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() {
        wire_signals(bus, app_signals);
        bus.subscribe(EVENT_CONFIG_CHANGED.name, [this](const Payload&) { ++config_events; });
    }
    ~SettingsTest() override {
        // A worker may still be held in logout() or at the meter gate. Both are released before
        // the page goes, since nothing would wake that thread afterwards.
        auth.release_logout();
        release_meters();
        page.reset();
    }

    // Each call gives a new set that a test may alter before building a page itself. The lambdas
    // hold a pointer to this fixture, so the services must not outlive it.
    SettingsServices services() {
        SettingsServices s{
            .config = config, .config_path = config.path(), .event_bus = bus, .app_signals = app_signals};
        s.auth = &auth;
        s.dev_build = dev_build;
        s.dialogs.scan_roi = [this](QWidget*) { opened.push_back("scan_roi"); };
        s.dialogs.roi_offsets = [this](RoiDialogKind kind, QWidget*) {
            // The kind is recorded as its number, in the way that tab 1 below becomes
            // "conditions_1".
            opened.push_back("roi_" + std::to_string(static_cast<int>(kind)));
        };
        s.dialogs.capture_conditions = [this](int tab, QWidget*) {
            opened.push_back("conditions_" + std::to_string(tab));
        };
        s.dialogs.blur_regions = [this](QWidget*) { opened.push_back("blur"); };
        s.dialogs.video_config = [this](QWidget*) { opened.push_back("video"); };
        s.dialogs.mic_filter = [this](QWidget*) {
            opened.push_back("mic");
            // Stands for what the user does while the dialog is open, so it runs before the result
            // is returned.
            if (on_mic_filter) on_mic_filter();
            return mic_filter_accepted;
        };
        s.dialogs.ensure_media_libraries = [this](QWidget*) {
            opened.push_back("media");
            return media_available;
        };
        s.dialogs.terms = [this](QWidget*) { opened.push_back("terms"); };
        s.prompts.question = [this](QWidget*, const QString& title, const QString&, bool) {
            questions.push_back(title);
            return answer;
        };
        s.prompts.wgc_warning = [this](QWidget*) {
            questions.push_back("WGC Resource Warning");
            return switch_to_bitblt;
        };
        s.prompts.open_file = [this](QWidget*, const QString& title, const QString&, const QString&) {
            questions.push_back(title);
            return chosen_path;
        };
        s.prompts.open_directory = [this](QWidget*, const QString& title, const QString&) {
            questions.push_back(title);
            return chosen_path;
        };
        s.prompts.open_url = [this](const QString& address) { opened.push_back(address.toStdString()); };
        s.platform.set_autostart = [this](bool enabled, bool minimized) { autostart.push_back({enabled, minimized}); };
        s.platform.windows_build = [this] { return windows_build; };
        s.platform.local_version = [] { return std::string("1.2.3"); };
        s.platform.logical_processors = [] { return 8; };
        // The path passed in is ignored: the ffmpeg field alone decides, and an empty one means
        // not found.
        s.media.find_ffmpeg = [this](const std::string&) -> std::optional<std::string> {
            ++media_calls;
            return ffmpeg;
        };
        s.media.ffmpeg_version = [this](const std::string&) -> std::optional<std::string> {
            ++media_calls;
            return std::string("ffmpeg version 5.1.6");
        };
        s.media.detect_encoders = [this](const std::string&) {
            ++media_calls;
            return encoders;
        };
        s.media.output_devices = [this] {
            ++media_calls;
            return outputs;
        };
        s.media.input_devices = [this] {
            ++media_calls;
            return inputs;
        };
        // Not counted in media_calls, so that count can stay 0 even if the page asks this; the
        // meter openers below have counters of their own.
        s.media.process_audio_supported = [this] { return process_audio; };
        s.media.open_system_meter = [this](const std::string& device) -> std::shared_ptr<LevelSource> {
            // The gate comes before the count, so system_opens holds only meters that got through.
            // It locks the mutex itself, which is why the lock for the device list is taken
            // afterwards.
            wait_for_meter_gate();
            ++system_opens;
            {
                std::lock_guard lock(mutex);
                system_devices.push_back(device);
            }
            // The peak is copied here: a later change of system_peak reaches only meters opened
            // after it.
            return std::make_shared<FakeMeter>(system_peak, system_closes);
        };
        s.media.open_mic_meter = [this](const MicMeterRequest&) -> std::shared_ptr<LevelSource> {
            wait_for_meter_gate();
            ++mic_opens;
            return std::make_shared<FakeMeter>(mic_peak, mic_closes);
        };
        return s;
    }

    SettingsPage& make_page() {
        // The new page is built before the assignment destroys the old one, so both exist for a
        // moment, and references from an earlier call dangle afterwards. Use page.reset() first
        // where the old page must be gone.
        page = std::make_unique<SettingsPage>(services());
        return *page;
    }
    // Runs the pending save now, as its timer would.
    void wait_for_save() {
        // Events run until the save timer has stopped, without a call to save_now(). A failed
        // ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(run_events_until([this] { return !page->save_timer()->isActive(); }));
    }
    AppConfig saved() { return written_config(config); }
    // Meters opened while the gate is held wait until it opens.
    void hold_meters() {
        std::lock_guard lock(mutex);
        meter_gate_held = true;
    }
    void release_meters() {
        std::lock_guard lock(mutex);
        meter_gate_held = false;
        changed.notify_all();
    }
    void wait_for_meter_gate() {
        std::unique_lock lock(mutex);
        // Counts arrivals, even while the gate is open, and never goes down, so a test that waits
        // for it to rise has to know its earlier value.
        ++meters_waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return !meter_gate_held; });
    }
    // The page's workers are done and what they handed over is delivered.
    bool workers_settle() {
        // A delivery may start the next worker (the devices, then the meters): until none is left.
        for (int round = 0; round < 20; ++round) {
            if (!run_events_until([this] { return page->workers().running() == 0; })) return false;
            // Everything the finished workers handed over is in the queue now; what it starts is
            // waited for in the next round.
            const std::size_t started = page->workers().started();
            QCoreApplication::sendPostedEvents();
            // If 1 worker had started and its delivery starts 2 more, 3 differs from 1 and another
            // round runs. Equal counts mean the delivery started nothing.
            if (page->workers().started() == started) return true;
        }
        // Twenty rounds that each started something new count as a failure, so the wait cannot go
        // on for ever.
        return false;
    }

    TempDir dir;
    // Takes its path from dir and so must stay declared after it; it is also destroyed before dir.
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    EventBus bus;
    AppSignals app_signals;
    FakeSignIn auth;
    bool dev_build = true;
    int config_events = 0;
    std::vector<std::pair<bool, bool>> autostart;
    std::vector<std::string> opened;
    std::vector<QString> questions;
    bool answer = true;
    bool switch_to_bitblt = true;
    bool media_available = true;
    bool mic_filter_accepted = true;
    std::function<void()> on_mic_filter;
    QString chosen_path;
    std::optional<int> windows_build;
    // Workers read this without a lock, as they do encoders, outputs and inputs, so set it before
    // the action that starts them.
    std::optional<std::string> ffmpeg;
    std::vector<std::pair<std::string, std::string>> encoders;
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;
    std::atomic<int> media_calls = 0;
    bool process_audio = false;
    double system_peak = 0.5;
    double mic_peak = 0.25;
    std::atomic<int> system_opens = 0, system_closes = 0, mic_opens = 0, mic_closes = 0;
    std::mutex mutex;  // guards system_devices, meter_gate_held and meters_waiting
    std::condition_variable changed;
    std::vector<std::string> system_devices;
    bool meter_gate_held = false;
    int meters_waiting = 0;
    // Declared last because its services point at the members above; it has to go before they do.
    std::unique_ptr<SettingsPage> page;
};

}  // namespace quillane::testing
