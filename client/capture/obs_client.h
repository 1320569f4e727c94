#pragma once
// OBS Studio as media capture's recorder: two obs-websocket v5 connections (requests, and events
// with the outputs category), OBS's replay buffer and recording state, replay saves announced as
// the program's own clip notices once OBS reports the file, recordings started and stopped, and a
// reconnect loop ("obs-reconnect") with growing waits after a lost or failed connection. The
// password is read from the credential store on every connect and never logged, shown, published
// or written to the configuration; nor is the authentication string made from it. Every operation
// may be called from any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"

namespace quillane {

class CredentialStore;
class EventBus;
class ObsConnection;
class SharedConfig;

inline constexpr const char* OBS_CREDENTIAL_SERVICE = "QuillaneClient";
inline constexpr const char* OBS_PASSWORD_KEY = "obs_password";
inline constexpr double OBS_RECONNECT_MIN_S = 2.0;
inline constexpr double OBS_RECONNECT_MAX_S = 30.0;
inline constexpr std::size_t OBS_MAX_PENDING_GLOBALS = 50;
inline constexpr std::chrono::milliseconds OBS_REQUEST_TIMEOUT{5000};
inline constexpr const char* OBS_DEFAULT_HOST = "localhost";
inline constexpr int OBS_DEFAULT_PORT = 4455;

inline constexpr const char* OBS_NOT_CONNECTED_CLIP = "OBS not connected — clip not saved";
inline constexpr const char* OBS_REPLAY_BUFFER_INACTIVE =
    "Replay Buffer is not active in OBS. Enable it in OBS → Settings → Output → Replay Buffer.";

struct ObsClientOptions {
    // Where the password lives; null reads the empty password.
    std::shared_ptr<CredentialStore> credentials;
    // The connection and request time-out.
    std::chrono::milliseconds timeout = OBS_REQUEST_TIMEOUT;
    // The reconnect loop's wait before each attempt; empty: waits the seconds or until disconnect.
    // A test's wait returns at once and records the delay.
    std::function<void(double seconds)> reconnect_wait;
    // Told, on the thread that learnt it, each time OBS's recording ends: stopped through the
    // client, stopped in OBS itself, or found stopped at a reconnect.
    std::function<void()> recording_ended;
};

class OBSClient {
public:
    OBSClient(EventBus& bus, SharedConfig& config, ObsClientOptions options = {});
    // Ends reconnecting, closes both connections (announcing nothing) and joins the reconnect thread.
    ~OBSClient();
    OBSClient(const OBSClient&) = delete;
    OBSClient& operator=(const OBSClient&) = delete;

    // Opens both connections and synchronises state; false on failure, with the reconnect loop
    // then running (unless disconnect was called).
    bool connect();
    // Ends reconnecting for good, closes both connections, announces "client stopped".
    void disconnect();

    bool connected() const;
    bool replay_buffer_active() const { return replay_buffer_active_.load(); }
    bool is_recording() const { return recording_.load(); }

    bool start_replay_buffer();
    bool stop_replay_buffer();
    // Asks OBS to save; the file is announced when OBS reports it, with global_event.
    bool save_replay_buffer(std::optional<Json> global_event = std::nullopt);
    bool start_record();
    bool stop_record();
    // Apply a configuration change to a connected OBS; nothing while disconnected.
    void update_record_directory(const std::string& directory);
    void update_replay_buffer_duration(int seconds);

    // Whether a reconnect loop runs now (tests wait for it to end).
    bool reconnecting() const { return reconnect_alive_.load(); }
    std::size_t pending_global_count() const;

private:
    struct Connections {
        std::shared_ptr<ObsConnection> requests;
        std::shared_ptr<ObsConnection> events;
    };

    bool connect_once(bool from_loop);
    // The request connection while connected, else null.
    std::shared_ptr<ObsConnection> request_connection() const;
    void lose_connection(const std::string& error);
    void close_connections(Connections connections);
    void start_reconnect();
    void reconnect_loop();
    std::string output_category(ObsConnection& requests);
    void on_event(const std::string& type, const Json& data);
    void on_replay_saved();
    // Sets the recording flag; an end of a recording is told to recording_ended.
    void set_recording(bool recording);
    std::string read_password() const;

    EventBus& bus_;
    SharedConfig& config_;
    const ObsClientOptions options_;

    mutable std::mutex mutex_;  // guards connections_ and connected_
    Connections connections_;
    bool connected_ = false;

    std::mutex retired_mutex_;  // guards retired_
    // Closed connections dropped on their own thread; released from another one later.
    std::vector<std::shared_ptr<ObsConnection>> retired_;

    mutable std::mutex pending_mutex_;  // guards pending_globals_
    std::deque<std::optional<Json>> pending_globals_;

    std::atomic<bool> recording_{false};
    std::atomic<bool> replay_buffer_active_{false};

    std::mutex stop_mutex_;  // guards stop_ for the waits
    std::condition_variable stop_wake_;
    std::atomic<bool> stop_{false};
    std::mutex reconnect_mutex_;  // guards reconnect_thread_ (start and join)
    std::atomic<bool> reconnect_alive_{false};
    std::jthread reconnect_thread_;  // last: joined before the members it reads go
};

// Keeps a non-empty password under OBS_CREDENTIAL_SERVICE / OBS_PASSWORD_KEY, or deletes the entry
// for an empty one (a failing delete is ignored); a failing store is logged as a warning. False
// when a non-empty password could not be kept (no store, or the store refused it).
bool save_obs_password(CredentialStore* credentials, const std::string& password);
// The stored password; empty when there is none or the store cannot be read.
std::string load_obs_password(CredentialStore* credentials);

}  // namespace quillane
