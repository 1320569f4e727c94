/*
 * Drives ObsCaptureMode against a fake OBS server, with the clock in the test's hands. Poll ticks
 * run on the test's own thread when StepTimers fires them, and a reconnect attempt waits in
 * HeldWaits until the test grants a permit. The fixture writes the settings, make_mode() builds
 * the mode from them, and start() then connects. Results are read back from the server's request
 * log, the captured log lines and the bus events that the fixture collects under its mutex.
 */
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth/memory_credential_store.h"
#include "capture/capture_events.h"
#include "capture/capture_timers.h"
#include "capture/obs_mode.h"
#include "chat_parser/chat_records.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_obs_server.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::FakeObsServer;

// The game poll's timers, fired by the test one at a time.
class StepTimers : public CaptureTimers {
public:
    std::uint64_t arm(double delay_s, std::string, std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        delays.push_back(delay_s);
        armed_.push_back({next_id_, std::move(fn)});
        return next_id_++;
    }
    // Only notes the id and leaves the callback armed, so that fire() can still deliver a tick the
    // mode has already given up.
    void cancel(std::uint64_t id) override {
        std::lock_guard lock(mutex_);
        cancelled.push_back(id);
    }
    // Runs the oldest armed callback, cancelled or not (the mode must ignore a stale one).
    bool fire() {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (armed_.empty()) return false;
            fn = std::move(armed_.front().second);
            // The entry goes before its callback runs, so a tick that arms its successor leaves
            // one timer, not two.
            armed_.erase(armed_.begin());
        }
        // Called with the lock released: a tick arms the next one through arm(), which takes this
        // same non-recursive mutex and would deadlock.
        fn();
        return true;
    }
    std::size_t armed() {
        std::lock_guard lock(mutex_);
        return armed_.size();
    }
    std::vector<double> delays;
    std::vector<std::uint64_t> cancelled;

private:
    std::mutex mutex_;  // guards everything
    std::vector<std::pair<std::uint64_t, std::function<void()>>> armed_;
    std::uint64_t next_id_ = 1;
};

// The reconnect loop's waits, held until the test lets one pass or the test ends.
struct HeldWaits {
    // Ignores the requested delay. Permits are counted, so an allow() that comes before the loop
    // starts waiting is not lost.
    void wait(double) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return allowed > 0 || ending; });
        // A wait released by end() may find no permit, and the check keeps the count from going
        // below zero. Since ending is never reset, later waits return at once.
        if (allowed > 0) --allowed;
    }
    void allow() {
        std::lock_guard lock(mutex);
        ++allowed;
        changed.notify_all();
    }
    void end() {
        std::lock_guard lock(mutex);
        ending = true;
        changed.notify_all();
    }
    std::mutex mutex;  // guards allowed and ending
    std::condition_variable changed;
    int allowed = 0;
    bool ending = false;
};

class ObsModeTest : public ::testing::Test {
protected:
    ObsModeTest() {
        config.set(&AppConfig::obs_host, std::string("127.0.0.1"));
        config.set(&AppConfig::obs_port, static_cast<std::int64_t>(server.port()));
        config.set(&AppConfig::capture_enabled, true);
        config.set(&AppConfig::obs_enabled, true);
        config.set(&AppConfig::clip_enabled, true);
        config.set(&AppConfig::obs_manage_replay_buffer, true);
        bus.subscribe(EVENT_CAPTURE_ERROR, [this](const CaptureErrorInfo& e) {
            std::lock_guard lock(mutex);
            errors.push_back(e.error);
        });
        // Keeps the payload as JSON so that tests can look into it by key. This handler notifies
        // because saves are waited for; errors are read straight after the call that raises them.
        bus.subscribe(EVENT_CLIP_SAVED.name, [this](const Payload& p) {
            std::lock_guard lock(mutex);
            saved.push_back(p.to_json());
            changed.notify_all();
        });
    }
    // The waits end first, so that a reconnect loop held in wait() can return before the mode is
    // destroyed. The explicit reset matters too: the mutex and the lists are declared after mode,
    // so by member order alone they would be gone before it.
    ~ObsModeTest() override {
        waits.end();
        mode.reset();
    }
    // The reference is good until mode is reset or replaced. The options hold lambdas over this
    // fixture, so the mode must not outlive it.
    ObsCaptureMode& make_mode() {
        ObsModeOptions options;
        options.client = {.credentials = std::make_shared<MemoryCredentialStore>(),
                          .reconnect_wait = [this](double s) { waits.wait(s); }};
        options.timers = timers;
        options.game_running = [this] { return game.load(); };
        mode = std::make_unique<ObsCaptureMode>(bus, config, std::move(options));
        return *mode;
    }
    int replay_commands() const { return server.count("StartReplayBuffer") + server.count("StopReplayBuffer"); }
    // Empties the list as it reads, so a second call returns only errors raised since the first.
    std::vector<std::string> take_errors() {
        std::lock_guard lock(mutex);
        return std::exchange(errors, {});
    }
    // Counts saves since the fixture began, not since the last call, and returns false after ten
    // seconds without enough of them.
    bool wait_saved(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return saved.size() >= n; });
    }

    testing::LogCapture logs;
    FakeObsServer server;
    SharedConfig config;
    EventBus bus;
    std::atomic<bool> game{false};
    // Shared with the mode, so the test can go on firing ticks after stop().
    std::shared_ptr<StepTimers> timers = std::make_shared<StepTimers>();
    HeldWaits waits;
    std::unique_ptr<ObsCaptureMode> mode;

    std::mutex mutex;  // guards errors and saved
    std::condition_variable changed;
    std::vector<std::string> errors;
    std::vector<Json> saved;
};

TEST_F(ObsModeTest, ReplayBufferFollowsTheGameWindowAndStopsWithTheMode) {
    auto& obs = make_mode();
    obs.start();
    ASSERT_TRUE(obs.client() && obs.client()->connected());
    EXPECT_TRUE(logs.contains("Connected to OBS at 127.0.0.1:" + std::to_string(server.port())));
    EXPECT_TRUE(obs.game_poll_running());
    ASSERT_TRUE(timers->fire());
    EXPECT_EQ(replay_commands(), 0) << "no replay command before the game window shows";

    game = true;
    ASSERT_TRUE(timers->fire());
    EXPECT_EQ(server.count("StartReplayBuffer"), 1);
    EXPECT_TRUE(logs.contains("Game detected — starting OBS replay buffer"));
    ASSERT_TRUE(timers->fire());
    EXPECT_EQ(replay_commands(), 1) << "a game still there starts nothing";

    game = false;
    ASSERT_TRUE(timers->fire());
    EXPECT_EQ(server.count("StopReplayBuffer"), 1);
    EXPECT_TRUE(logs.contains("Game closed — stopping OBS replay buffer"));
    for (double delay : timers->delays) EXPECT_DOUBLE_EQ(delay, OBS_GAME_POLL_S);
    // start() arms one timer, and each of the four ticks so far used one and armed one: 1 - 4 + 4
    // = 1. A second chain would leave more.
    EXPECT_EQ(timers->armed(), 1U) << "one chain, one timer";

    // Starts the buffer again, so that stop() has one to end and the stop count goes from 1 to 2.
    game = true;
    ASSERT_TRUE(timers->fire());
    obs.stop();
    EXPECT_EQ(server.count("StopReplayBuffer"), 2) << "OBS mode ends with the buffer it managed stopped";
    EXPECT_EQ(obs.client(), nullptr);
    EXPECT_FALSE(obs.game_poll_running());
    EXPECT_EQ(timers->cancelled.size(), 1U);
    const std::size_t before = server.requests().size();
    // The cancelled tick is still held and is fired here. The loop ends only because a stale tick
    // arms no successor.
    while (timers->fire()) {
    }
    EXPECT_EQ(server.requests().size(), before) << "a stale tick does nothing";
    EXPECT_EQ(timers->armed(), 0U);
}

TEST_F(ObsModeTest, WithoutReplayManagementTheBufferIsNeverTouched) {
    struct Case {
        const char* what;
        bool manage;
        bool clips;
    };
    for (const Case& c : {Case{"management off", false, true}, Case{"clips off", true, false}}) {
        SCOPED_TRACE(c.what);
        server.clear_requests();
        config.set(&AppConfig::obs_manage_replay_buffer, c.manage);
        config.set(&AppConfig::clip_enabled, c.clips);
        // With the game present, only the setting switched off in each case can explain the
        // silence.
        game = true;
        auto& obs = make_mode();
        obs.start();
        EXPECT_FALSE(obs.game_poll_running());
        EXPECT_EQ(timers->armed(), 0U);
        obs.stop();
        EXPECT_EQ(replay_commands(), 0);
        mode.reset();
    }
}

TEST_F(ObsModeTest, ActionsWhileDisconnectedSayWhyAndTheReconnectStartsTheBuffer) {
    // The first connection must fail, and the retry is then held in HeldWaits, so the three
    // actions below surely run while disconnected.
    server.stop_listening();
    game = true;
    auto& obs = make_mode();
    obs.start();
    EXPECT_TRUE(logs.contains("OBS connection failed — will retry in background"));
    obs.save_global_clip(GlobalEvent{.player_name = "Jane Doe", .target_name = "Atrox", .value = 60});
    obs.save_manual_clip();
    obs.toggle_recording();
    EXPECT_EQ(take_errors(), (std::vector<std::string>{"OBS not connected — clip not saved", "OBS not connected",
                                                       "OBS not connected"}));
    EXPECT_FALSE(obs.recording());

    // Listening resumes before the permit is given, because the single attempt it allows has to
    // find the server.
    server.listen_again();
    waits.allow();
    ASSERT_TRUE(server.wait_for("StartReplayBuffer")) << "the reconnect handler starts the buffer for the game";
    ASSERT_TRUE(timers->fire());
    EXPECT_EQ(server.count("StartReplayBuffer"), 1) << "the poll knew the game was running";
}

TEST_F(ObsModeTest, SettingsChangesReachAConnectedObsAndFollowReplayManagement) {
    auto& obs = make_mode();
    obs.start();
    ASSERT_TRUE(obs.client()->connected());
    server.clear_requests();  // the connection set the length it had
    game = true;
    AppConfig cfg = config.snapshot();
    cfg.clip_directory = "/clips";
    cfg.clip_buffer_seconds = 30;
    obs.settings_changed(cfg);
    // The same settings again tell the two rules apart: the folder is sent twice, the length once.
    obs.settings_changed(cfg);
    EXPECT_EQ(server.count("SetRecordDirectory"), 2) << "the folder goes on every change";
    const auto requests = server.requests();
    int lengths = 0;
    for (const auto& r : requests)
        if (r.type == "SetProfileParameter" && r.data.value("parameterName", "") == "RecRBTime") {
            ++lengths;
            EXPECT_EQ(r.data["parameterValue"], "30");
        }
    EXPECT_EQ(lengths, 1) << "the length only when it changed";

    cfg.clip_enabled = false;
    obs.settings_changed(cfg);
    EXPECT_FALSE(obs.game_poll_running());
    cfg.clip_enabled = true;
    obs.settings_changed(cfg);
    EXPECT_TRUE(obs.game_poll_running());
    // No tick is fired in this test, so the start comes from settings_changed() itself.
    EXPECT_EQ(server.count("StartReplayBuffer"), 1) << "switched on with the game there";
}

TEST_F(ObsModeTest, ClipAndRecordingActionsBecomeObsCommands) {
    server.script("GetReplayBufferStatus", {.data = {{"outputActive", true}}});
    server.script("GetLastReplayBufferReplay", {.data = {{"savedReplayPath", "/clips/Replay.mp4"}}});
    auto& obs = make_mode();
    obs.start();
    ASSERT_TRUE(obs.client()->connected());

    obs.save_global_clip(GlobalEvent{.player_name = "Jane Doe", .target_name = "Atrox", .value = 60});
    obs.save_manual_clip();
    EXPECT_EQ(server.count("SaveReplayBuffer"), 2);
    EXPECT_TRUE(logs.contains("Manual OBS clip save triggered"));
    // The notice names no clip, so saves are matched in the order requested: the first gets the
    // global event, the second, a manual one, gets null.
    server.send_event("ReplayBufferSaved");
    server.send_event("ReplayBufferSaved");
    ASSERT_TRUE(wait_saved(2));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(saved[0]["global_event"]["target_name"], "Atrox");
        EXPECT_TRUE(saved[1]["global_event"].is_null());
    }

    obs.toggle_recording();
    ASSERT_TRUE(server.wait_for("StartRecord"));
    server.send_event("RecordStateChanged", {{"outputActive", true}, {"outputPath", "/clips/rec.mp4"}});
    // recording() turns true on the server's event, not on the command, and that event arrives
    // asynchronously. The deadline keeps a lost event from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!obs.recording() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Must hold before the next toggle, which sends StopRecord only when the mode knows that a
    // recording runs.
    ASSERT_TRUE(obs.recording());
    obs.toggle_recording();
    EXPECT_TRUE(server.wait_for("StopRecord"));
    EXPECT_TRUE(take_errors().empty());
}

}  // namespace
}  // namespace quillane
