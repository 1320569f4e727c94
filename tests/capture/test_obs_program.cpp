// The program's capture start-up in OBS mode against the fake OBS server: the capture manager
// started as the windowed program starts it, the clip hotkey pressed, and the replay OBS reports
// registered in the store.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "app/workers/worker_registry.h"
#include "app/workers/workers.h"
#include "auth/memory_credential_store.h"
#include "capture/capture_events.h"
#include "capture/capture_register.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "hotkeys/hotkey_manager.h"
#include "platform/hotkey_facility.h"
#include "support/fake_backend.h"
#include "support/fake_obs_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// Keeps the registered combinations so that the test can press one.
class PressableHotkeys : public HotkeyFacility {
public:
    // Holds a reference to the test's map, so the map must outlive the facility. The test reaches
    // the callbacks through it, as the manager owns the facility itself.
    explicit PressableHotkeys(std::map<std::string, std::function<void()>>& keys) : keys_(keys) {}
    void add_hotkey(std::string_view combination, std::function<void()> on_press) override {
        // Registering a combination again replaces its callback.
        keys_[std::string(combination)] = std::move(on_press);
    }
    void remove_hotkey(std::string_view combination) override { keys_.erase(std::string(combination)); }

private:
    std::map<std::string, std::function<void()>>& keys_;
};

TEST(ObsProgram, TheClipHotkeySavesOBSsReplayAndTheReplayBecomesAClipRow) {
    testing::LogCapture logs;
    testing::FakeObsServer server;
    server.script("GetReplayBufferStatus", {.data = {{"outputActive", true}}});
    server.script("GetLastReplayBufferReplay", {.data = {{"savedReplayPath", "/videos/Replay 2025-03-07.mp4"}}});
    testing::TempDir dir;
    SharedConfig config;
    config.set(&AppConfig::obs_host, std::string("127.0.0.1"));
    config.set(&AppConfig::obs_port, static_cast<std::int64_t>(server.port()));
    config.set(&AppConfig::capture_enabled, true);
    config.set(&AppConfig::obs_enabled, true);
    config.set(&AppConfig::clip_enabled, true);
    EventBus bus;
    Database db(dir.file("store.db"));
    std::mutex mutex;
    std::condition_variable changed;
    int saved = 0;

    // Declared before the hotkey manager, and so destroyed after it, because the facility made
    // below writes to this map.
    std::map<std::string, std::function<void()>> keys;
    testing::FakeBackend desktop;
    HotkeyManager hotkeys(
        config, bus, desktop, [&keys] { return std::make_unique<PressableHotkeys>(keys); }, false);
    hotkeys.start();

    WorkerServices services{config, bus, db};
    services.credentials = std::make_shared<MemoryCredentialStore>();
    WorkerRegistry workers;
    start_capture_manager(services, workers);
    // After the start-up's bookkeeping: a notice seen here has been stored.
    bus.subscribe(EVENT_CLIP_SAVED, [&](const CaptureSavedInfo&) {
        std::lock_guard lock(mutex);
        ++saved;
        changed.notify_all();
    });
    // Checked without a wait: the connection is made before start_capture_manager() returns.
    EXPECT_TRUE(logs.contains("Connected to OBS at 127.0.0.1:" + std::to_string(server.port())));

    // The test sets no hotkey, so this is the default clip combination. The check comes first
    // because at() throws on a missing key.
    ASSERT_TRUE(keys.count("ctrl+shift+space"));
    keys.at("ctrl+shift+space")();
    // OBS's notice is sent only once the save request has arrived, so that it answers a save
    // already pending.
    ASSERT_TRUE(server.wait_for("SaveReplayBuffer"));
    server.send_event("ReplayBufferSaved");
    {
        std::unique_lock lock(mutex);
        // The count is written by the bus handler, so it is read under the lock. Exactly one
        // notice is expected for one press.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return saved == 1; }));
    }
    // Looks the row up by the path scripted above as OBS's last replay, which shows that the path
    // went unchanged from the server's reply into the store.
    const auto row = CaptureRegister(db).get_screenshot_by_path("/videos/Replay 2025-03-07.mp4");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->file_type, "clip");

    hotkeys.stop();
    // Workers are stopped while the bus, the database and the counter their events reach are still
    // alive.
    for (const auto& worker : workers.snapshot()) worker->stop();
}

}  // namespace
}  // namespace quillane
