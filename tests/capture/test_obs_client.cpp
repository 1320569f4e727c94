/*
 * Runs the OBS client against a scripted server in the same process and checks connecting,
 * passwords, replay saves, recording, reconnecting and OBS's own state events. A test scripts the
 * server's replies, drives the client built by the fixture, then compares the requests the server
 * received with the events collected from the bus. Some results arrive on the client's threads, so
 * those are awaited for up to 10 seconds instead of being read at once. The reconnect loop's
 * pauses go through a gate that the tests open step by step, so its growing delays are checked
 * without being spent.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auth/memory_credential_store.h"
#include "capture/capture_events.h"
#include "capture/obs_client.h"
#include "capture/obs_connection.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_obs_server.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::FakeObsServer;

// The reconnect loop's waits: recorded, and held until the test lets one pass or the test ends.
struct Waits {
    // The delay is recorded before the thread blocks, so once n delays are seen the loop has
    // entered its nth wait. Each pass is used up by one wait.
    void wait(double seconds) {
        std::unique_lock lock(mutex);
        delays.push_back(seconds);
        changed.notify_all();
        changed.wait(lock, [&] { return allowed > 0 || ending; });
        // A wait released by the end of the test may find no pass left; without this check the
        // count would go below zero.
        if (allowed > 0) --allowed;
    }
    // Passes are stored, so they can be given ahead of time: allow(5) lets the next five waits
    // through and holds the sixth.
    void allow(int n) {
        std::lock_guard lock(mutex);
        allowed += n;
        changed.notify_all();
    }
    // The flag stays set, so later waits return at once too and a loop that is still retrying
    // cannot get stuck again.
    void end() {
        std::lock_guard lock(mutex);
        ending = true;
        changed.notify_all();
    }
    bool wait_for_count(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return delays.size() >= n; });
    }
    std::vector<double> snapshot() {
        std::lock_guard lock(mutex);
        return delays;
    }
    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    std::vector<double> delays;
    int allowed = 0;
    bool ending = false;
};

// Every publication by name with its JSON form, in order, from any thread.
struct Recorder {
    // Only the names listed here are recorded; a new event has to be added or waiting for it runs
    // into the time limit. The handlers keep a pointer to this object, so it must outlive whatever
    // publishes on the bus.
    explicit Recorder(EventBus& bus) {
        for (const char* name : {"obs_connected", "obs_disconnected", "obs_error", "capture_error", "clip_saved",
                                 "clip_encoding_started", "recording_started", "recording_stopped"})
            bus.subscribe(name, [this, name](const Payload& payload) {
                std::lock_guard lock(mutex);
                events.emplace_back(name, payload.to_json());
                changed.notify_all();
            });
    }
    // Returns copies made under the lock, so a test can go through them while other threads keep
    // publishing.
    std::vector<Json> of(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<Json> found;
        for (const auto& [n, j] : events)
            if (n == name) found.push_back(j);
        return found;
    }
    // Counts from the start of the test, not from this call: to wait for a second connection, ask
    // for 2.
    bool wait_for(const std::string& name, std::size_t n = 1) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return static_cast<std::size_t>(std::count_if(events.begin(), events.end(),
                                                          [&](const auto& e) { return e.first == name; })) >= n;
        });
    }
    // Serves as the message of failed checks and as the text that is searched for passwords.
    std::string dump() {
        std::lock_guard lock(mutex);
        std::string all;
        for (const auto& [n, j] : events) all += n + " " + j.dump() + "\n";
        return all;
    }
    std::mutex mutex;  // guards events
    std::condition_variable changed;
    std::vector<std::pair<std::string, Json>> events;
};

// Waits for a flag another thread sets; false after 10 s.
template <class Predicate>
bool eventually(Predicate predicate) {
    // For conditions that offer nothing to wait on, so it polls and yields. The predicate runs
    // before the deadline is looked at, so one that already holds succeeds at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Owns the server, the bus, the recorder and the client under test. The client is declared last,
// and it uses nearly everything above it, so that order should stay.
class ObsClientTest : public ::testing::Test {
protected:
    explicit ObsClientTest(std::string server_password = {}) : server(std::move(server_password)) {
        config.set(&AppConfig::obs_host, std::string("127.0.0.1"));
        config.set(&AppConfig::obs_port, static_cast<std::int64_t>(server.port()));
    }
    ~ObsClientTest() override {
        // The gate has to open first: a reconnect thread held in it could not finish, and
        // destroying the client might then wait for that thread without end.
        waits.end();
        client.reset();
    }
    // A second call replaces the client, so a reference from an earlier call is no longer valid.
    // The server, the bus and the recorded events carry on.
    OBSClient& make_client() {
        client = std::make_unique<OBSClient>(bus, config,
                                             ObsClientOptions{.credentials = credentials,
                                                              .reconnect_wait = [this](double s) { waits.wait(s); },
                                                              .recording_ended = [this] { ++recordings_ended; }});
        return *client;
    }
    // To be called before connect, since that is when the client asks for this status.
    void replay_buffer_on() { server.script("GetReplayBufferStatus", {.data = {{"outputActive", true}}}); }

    std::atomic<int> recordings_ended{0};  // told by the client, on its threads
    testing::LogCapture logs;
    FakeObsServer server;
    SharedConfig config;
    EventBus bus;
    Recorder recorder{bus};
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    Waits waits;
    std::unique_ptr<OBSClient> client;
};

// The same fixture with a server that demands a password. The credential store starts empty, so
// the test decides what the client will send.
class ObsClientAuthTest : public ObsClientTest {
protected:
    ObsClientAuthTest() : ObsClientTest("s3cret-pw") {}
};

TEST_F(ObsClientTest, ConnectsSyncsStateAndSetsTheReplayLengthInTheProfilesOutputCategory) {
    struct Case {
        std::string mode;
        std::string category;
    };
    config.set(&AppConfig::clip_directory, std::string("/clips/here"));
    config.set(&AppConfig::clip_buffer_seconds, std::int64_t{20});
    server.script("GetRecordStatus", {.data = {{"outputActive", true}}});
    // An empty mode stands for a profile that does not state one; it must be treated like
    // "Simple".
    for (const Case& c : std::vector<Case>{{"Advanced", "AdvOut"}, {"Simple", "SimpleOutput"}, {"", "SimpleOutput"}}) {
        // The request list is compared as a whole, so what the previous client sent has to go
        // first.
        server.clear_requests();
        server.set_output_mode(c.mode);
        OBSClient& obs = make_client();
        ASSERT_TRUE(obs.connect()) << recorder.dump();
        EXPECT_TRUE(obs.connected());
        // The scripted status says a recording was already running before the client connected, so
        // this flag can only come from the sync. The replay buffer was not scripted as active and
        // stays off.
        EXPECT_TRUE(obs.is_recording());
        EXPECT_FALSE(obs.replay_buffer_active());
        const auto requests = server.requests();
        // The order is part of the check: the settings are written first, then both states are
        // read.
        ASSERT_EQ(server.request_types(),
                  (std::vector<std::string>{"SetRecordDirectory", "GetProfileParameter", "SetProfileParameter",
                                            "GetRecordStatus", "GetReplayBufferStatus"}));
        EXPECT_EQ(requests[0].data, (Json{{"recordDirectory", "/clips/here"}}));
        EXPECT_EQ(requests[2].data,
                  (Json{{"parameterCategory", c.category}, {"parameterName", "RecRBTime"}, {"parameterValue", "20"}}))
            << c.mode;
    }
    EXPECT_TRUE(logs.contains("Connected to OBS at 127.0.0.1:" + std::to_string(server.port())));
    const auto connected = recorder.of("obs_connected");
    // One event from each of the three clients, as the recorder is not reset between them.
    ASSERT_EQ(connected.size(), 3u);
    EXPECT_EQ(connected[0], (Json{{"host", "127.0.0.1"}, {"port", server.port()}}));

    server.clear_requests();
    // Zero seconds and an empty folder mean "leave OBS as it is", so both settings steps drop out
    // and only the two status requests remain.
    config.set(&AppConfig::clip_buffer_seconds, std::int64_t{0});
    config.set(&AppConfig::clip_directory, std::string());
    ASSERT_TRUE(make_client().connect());
    EXPECT_EQ(server.request_types(), (std::vector<std::string>{"GetRecordStatus", "GetReplayBufferStatus"}));
}

TEST_F(ObsClientAuthTest, AuthenticatesWithTheStoredPasswordReadOnEveryConnectAndNeverShowsIt) {
    credentials->set(OBS_CREDENTIAL_SERVICE, OBS_PASSWORD_KEY, "wrong");
    OBSClient& obs = make_client();
    EXPECT_FALSE(obs.connect());
    EXPECT_EQ(server.refused(), 1);
    const auto errors = recorder.of("obs_error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["error"].get<std::string>().rfind("Cannot connect to OBS at 127.0.0.1:", 0), 0u);
    ASSERT_TRUE(waits.wait_for_count(1));
    // The failed connect started the loop, and its first wait is 2 seconds. The loop is now held
    // there, so the password can be replaced before the next attempt.
    EXPECT_EQ(waits.snapshot().front(), 2.0);

    save_obs_password(credentials.get(), "s3cret-pw");
    waits.allow(1);  // the loop's next attempt reads the new password
    ASSERT_TRUE(recorder.wait_for("obs_connected")) << recorder.dump();
    // The connected event can arrive while the loop's thread is still finishing, so the flag is
    // awaited rather than read once.
    EXPECT_TRUE(eventually([&] { return !obs.reconnecting(); }));
    EXPECT_TRUE(obs.connected());
    // What goes over the wire is derived from the password and differs from it, so both forms are
    // searched for in the log and in the events.
    for (const std::string& secret : server.authentications()) {
        EXPECT_FALSE(logs.contains(secret));
        EXPECT_EQ(recorder.dump().find(secret), std::string::npos);
    }
    EXPECT_FALSE(logs.contains("s3cret-pw"));
    EXPECT_EQ(recorder.dump().find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(config.get(&AppConfig::obs_host).find("s3cret"), std::string::npos);
}

TEST(ObsPassword, SaveStoresDeletesAndLogsAFailingStore) {
    testing::LogCapture logs;
    MemoryCredentialStore store;
    save_obs_password(&store, "pw");
    EXPECT_EQ(store.get("QuillaneClient", "obs_password"), "pw");
    save_obs_password(&store, "");
    EXPECT_EQ(store.get("QuillaneClient", "obs_password"), std::nullopt);
    save_obs_password(&store, "");  // nothing to delete
    store.set_failing(true);
    // Clearing the password in a store that fails stays silent; only a password that could not be
    // kept is worth a warning.
    save_obs_password(&store, "");
    EXPECT_FALSE(logs.contains("Could not save OBS password"));
    save_obs_password(&store, "pw2");
    EXPECT_TRUE(logs.contains("Could not save OBS password to keyring: credential store is locked", LogLevel::Warning));
    EXPECT_FALSE(logs.contains("pw2"));
}

TEST_F(ObsClientTest, SavesReportedInOrderCarryTheirGlobalsAndTheFiftyFirstDropsTheOldest) {
    replay_buffer_on();
    server.script("GetLastReplayBufferReplay", {.data = {{"savedReplayPath", "/clips/replay.mkv"}}});
    OBSClient& obs = make_client();
    ASSERT_TRUE(obs.connect());
    ASSERT_TRUE(obs.replay_buffer_active());
    // Three saves are asked for before OBS reports one, so the globals have to wait in a queue.
    // The third has none but still takes a place, or later reports would be matched with the wrong
    // save.
    EXPECT_TRUE(obs.save_replay_buffer(Json{{"target", "first"}}));
    EXPECT_TRUE(obs.save_replay_buffer(Json{{"target", "second"}}));
    EXPECT_TRUE(obs.save_replay_buffer());
    EXPECT_EQ(recorder.of("clip_encoding_started").size(), 3u);
    EXPECT_EQ(recorder.of("clip_encoding_started")[0], (Json{{"path", ""}, {"frames", 0}, {"obs", true}}));
    // Each report takes the oldest entry. All three carry the same path, so order alone can tell
    // them apart.
    for (int i = 0; i < 3; ++i) server.send_event("ReplayBufferSaved", {{"savedReplayPath", "/clips/replay.mkv"}});
    ASSERT_TRUE(recorder.wait_for("clip_saved", 3));
    const auto saved = recorder.of("clip_saved");
    EXPECT_EQ(saved[0]["global_event"], (Json{{"target", "first"}}));
    EXPECT_EQ(saved[1]["global_event"], (Json{{"target", "second"}}));
    EXPECT_FALSE(saved[2].contains("global_event")) << "a save without a global still uses its entry";
    EXPECT_EQ(saved[0]["path"], "/clips/replay.mkv");
    EXPECT_EQ(saved[0]["duration"], 0);
    EXPECT_EQ(saved[0]["frames"], 0);
    EXPECT_EQ(saved[0]["obs"], true);
    EXPECT_EQ(obs.pending_global_count(), 0u);

    // The queue holds 50 entries. The 51st save pushes out n = 1, so the next report must carry n
    // = 2.
    for (int i = 1; i <= 51; ++i) ASSERT_TRUE(obs.save_replay_buffer(Json{{"n", i}}));
    EXPECT_EQ(obs.pending_global_count(), 50u);
    server.send_event("ReplayBufferSaved");
    ASSERT_TRUE(recorder.wait_for("clip_saved", 4));
    EXPECT_EQ(recorder.of("clip_saved")[3]["global_event"], (Json{{"n", 2}}));
}

TEST_F(ObsClientTest, ActionsRefusedByStateOrWhileDisconnectedSendNothingAndSayWhy) {
    OBSClient& obs = make_client();
    EXPECT_FALSE(obs.save_replay_buffer());
    EXPECT_FALSE(obs.start_record());
    EXPECT_FALSE(obs.stop_record());
    EXPECT_FALSE(obs.start_replay_buffer());
    const auto capture_errors = recorder.of("capture_error");
    // Four calls were refused but only three are announced: starting the replay buffer while
    // disconnected returns false without a capture error.
    ASSERT_EQ(capture_errors.size(), 3u);
    EXPECT_EQ(capture_errors[0]["error"], "OBS not connected — clip not saved");
    EXPECT_EQ(capture_errors[1]["error"], "OBS not connected — cannot start recording");
    EXPECT_EQ(capture_errors[2]["error"], "OBS not connected — cannot stop recording");

    ASSERT_TRUE(obs.connect());
    server.clear_requests();
    EXPECT_FALSE(obs.save_replay_buffer(Json{{"target", "x"}}));
    ASSERT_EQ(recorder.of("obs_error").size(), 1u);
    EXPECT_EQ(recorder.of("obs_error")[0]["error"], OBS_REPLAY_BUFFER_INACTIVE);
    EXPECT_TRUE(obs.stop_replay_buffer()) << "not active: nothing to stop";
    EXPECT_TRUE(server.requests().empty());
    // A refused save must leave no entry behind, as the next real report would pick up its global.
    EXPECT_EQ(obs.pending_global_count(), 0u);
}

TEST_F(ObsClientTest, StartRecordWhileObsRecordsGivesTheErrorSetsRecordingAndReturnsFalse) {
    // OBS refuses because it is already recording. The call fails, but the client learns the true
    // state from the refusal, which is why is_recording() is true right after it.
    server.script("StartRecord", {.ok = false, .code = 500, .comment = "The record output is already active."});
    server.script("StopRecord", {.data = {{"outputPath", "/videos/rec.mkv"}}});
    OBSClient& obs = make_client();
    ASSERT_TRUE(obs.connect());
    EXPECT_FALSE(obs.start_record());
    EXPECT_TRUE(obs.is_recording());
    EXPECT_EQ(recorder.of("obs_error").back()["error"],
              "OBS start recording failed: The record output is already active.");
    EXPECT_TRUE(obs.start_record()) << "recording: no request";
    // The second start is answered from the flag, so the server still has only the refused
    // request.
    EXPECT_EQ(server.count("StartRecord"), 1);
    EXPECT_EQ(recordings_ended.load(), 0);
    EXPECT_TRUE(obs.stop_record());
    EXPECT_FALSE(obs.is_recording());
    EXPECT_EQ(recordings_ended.load(), 1) << "the capture manager applies what it held back";
    EXPECT_EQ(recorder.of("recording_stopped"),
              (std::vector<Json>{{{"path", "/videos/rec.mkv"}, {"duration", 0}, {"obs", true}}}));
    // Replaces the refusal with a plain success. The recording_started list below then has a
    // single entry, which shows that neither earlier start published one.
    server.script("StartRecord", {});
    EXPECT_TRUE(obs.start_record());
    EXPECT_EQ(recorder.of("recording_started"), (std::vector<Json>{{{"path", ""}, {"obs", true}}}));
    EXPECT_TRUE(obs.connected()) << "request errors keep the connection";
}

TEST_F(ObsClientTest, ARequestErrorKeepsTheConnectionAndAConnectionErrorLosesItAndReconnects) {
    server.script("StartReplayBuffer", {.ok = false, .code = 500, .comment = "no buffer configured"});
    OBSClient& obs = make_client();
    ASSERT_TRUE(obs.connect());
    EXPECT_FALSE(obs.start_replay_buffer());
    EXPECT_TRUE(obs.connected());
    EXPECT_TRUE(logs.contains("Replay buffer start rejected: no buffer configured"));
    EXPECT_TRUE(recorder.of("obs_disconnected").empty());

    // The reply is made a success again, so that the closed connection is the only thing that can
    // go wrong with this request.
    server.script("StartReplayBuffer", {});
    server.close_on("StartReplayBuffer");
    EXPECT_FALSE(obs.start_replay_buffer());
    // Read without waiting: the loss has been dealt with by the time the failed call returns.
    EXPECT_FALSE(obs.connected());
    ASSERT_EQ(recorder.of("obs_disconnected").size(), 1u);
    EXPECT_FALSE(recorder.of("obs_disconnected")[0]["reason"].get<std::string>().empty());
    EXPECT_TRUE(logs.contains("OBS connection lost:", LogLevel::Warning));
    ASSERT_TRUE(waits.wait_for_count(1));
    waits.allow(1);
    // The first connected event came from connect() itself, so the reconnect is the second.
    ASSERT_TRUE(recorder.wait_for("obs_connected", 2));
    EXPECT_TRUE(eventually([&] { return !obs.reconnecting(); }));
    EXPECT_TRUE(obs.start_replay_buffer());
    EXPECT_TRUE(obs.replay_buffer_active());
}

TEST_F(ObsClientTest, ReconnectWaitsGrowToThirtySecondsAndDisconnectEndsTheLoopForGood) {
    server.stop_listening();
    OBSClient& obs = make_client();
    EXPECT_FALSE(obs.connect());
    waits.allow(5);
    ASSERT_TRUE(waits.wait_for_count(6));
    // The delay doubles from 2 and is capped: after 16 would come 32, which becomes 30 and stays
    // there.
    EXPECT_EQ(waits.snapshot(), (std::vector<double>{2, 4, 8, 16, 30, 30}));
    // One error from connect() and one from each of the five attempts that were let through.
    EXPECT_EQ(recorder.of("obs_error").size(), 6u) << "each failed attempt says so";

    // The loop sits in its sixth wait; OBS comes back, but the client is told to stop first.
    server.listen_again();
    // The gate ignores the client's stop signal, so the loop stays in its wait during this call.
    // Only the pass given next lets it go on and notice that it should end.
    obs.disconnect();
    waits.allow(1);
    ASSERT_TRUE(eventually([&] { return !obs.reconnecting(); }));
    EXPECT_EQ(server.identified(), 0) << "past its wait, the loop saw the stop signal and did not connect";
    EXPECT_EQ(recorder.of("obs_disconnected").back()["reason"], "client stopped");

    server.stop_listening();
    EXPECT_FALSE(obs.connect());
    EXPECT_FALSE(obs.reconnecting()) << "after disconnect a failed connect starts no loop";
    // Still the six delays from before, so the failed connect did not enter a new wait.
    EXPECT_EQ(waits.snapshot().size(), 6u);
}

TEST_F(ObsClientTest, StateEventsFromObsSetTheFlags) {
    OBSClient& obs = make_client();
    ASSERT_TRUE(obs.connect());
    server.send_event("ReplayBufferStateChanged", {{"outputActive", true}});
    EXPECT_TRUE(eventually([&] { return obs.replay_buffer_active(); }));
    server.send_event("RecordStateChanged", {{"outputState", "OBS_WEBSOCKET_OUTPUT_STARTED"}});
    EXPECT_TRUE(eventually([&] { return obs.is_recording(); }));
    // Sent ahead of the buffer event on the same connection, so once the buffer flag has dropped
    // this one has been handled too. That makes the single check of is_recording() below
    // meaningful.
    server.send_event("RecordStateChanged", {{"outputState", "OBS_WEBSOCKET_OUTPUT_STOPPING"}});
    server.send_event("ReplayBufferStateChanged", {{"outputActive", false}});
    EXPECT_TRUE(eventually([&] { return !obs.replay_buffer_active(); }));
    EXPECT_TRUE(obs.is_recording()) << "other output states change nothing";
    EXPECT_EQ(recordings_ended.load(), 0);
    server.send_event("RecordStateChanged", {{"outputState", "OBS_WEBSOCKET_OUTPUT_STOPPED"}});
    EXPECT_TRUE(eventually([&] { return !obs.is_recording(); }));
    // The flag and the callback are separate steps on the client's thread, so seeing the first
    // does not mean the second has run.
    EXPECT_TRUE(eventually([&] { return recordings_ended.load() == 1; }))
        << "a recording stopped in OBS itself ends too";
    EXPECT_TRUE(recorder.of("obs_error").empty());
}

}  // namespace
}  // namespace quillane
