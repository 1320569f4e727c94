/*
 * Drives OBS over two connections, one for requests and one for events, and keeps them alive.
 * Connecting opens both, installs them under mutex_, pushes the clip settings and reads back what
 * OBS is doing. Commands copy the request connection, send without holding mutex_, and update
 * recording_ or replay_buffer_active_; on_event updates the same flags for changes made in OBS
 * itself. When a start, stop or save fails other than by ObsRequestError, lose_connection drops
 * both connections and starts a loop that retries with growing delays until it connects or stop_
 * is set.
 */
#include "capture/obs_client.h"

#include <algorithm>

#include "auth/credential_store.h"
#include "capture/capture_events.h"
#include "capture/capture_notices.h"
#include "capture/obs_connection.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/iso_time.h"
#include "core/logging.h"
#include "core/threads.h"

namespace quillane {
namespace {

const Logger& obs_log() { return get_logger("OBSClient"); }

// The duration is a fixed 0, as it is not measured here, and appears only in the notice of a stop.
// The obs flag tells listeners where the recording came from.
Json recording_notice(const std::string& path, bool stopped) {
    Json info = {{"path", path}};
    if (stopped) info["duration"] = 0;
    info["obs"] = true;
    return info;
}

}  // namespace

OBSClient::OBSClient(EventBus& bus, SharedConfig& config, ObsClientOptions options)
    : bus_(bus), config_(config), options_(std::move(options)) {}

OBSClient::~OBSClient() {
    {
        // Set under stop_mutex_ although stop_ is atomic: otherwise the reconnect loop could test
        // it, miss the notification and sleep through its whole delay.
        std::lock_guard lock(stop_mutex_);
        stop_ = true;
    }
    stop_wake_.notify_all();
    Connections connections;
    {
        std::lock_guard lock(mutex_);
        connections = std::move(connections_);
        connected_ = false;
    }
    close_connections(std::move(connections));
    std::lock_guard lock(reconnect_mutex_);
    if (reconnect_thread_.joinable()) reconnect_thread_.join();
}

// Read again for each connection attempt, so a changed password counts from the next one. A store
// that fails gives an empty password and the attempt goes ahead.
std::string OBSClient::read_password() const {
    if (!options_.credentials) return {};
    try {
        return options_.credentials->get(OBS_CREDENTIAL_SERVICE, OBS_PASSWORD_KEY).value_or("");
    } catch (const std::exception&) {
        return {};
    }
}

bool OBSClient::connected() const {
    std::lock_guard lock(mutex_);
    return connected_ && connections_.requests;
}

// Hands out a shared reference, so a caller can finish its request on this connection even if
// another thread replaces or drops it meanwhile.
std::shared_ptr<ObsConnection> OBSClient::request_connection() const {
    std::lock_guard lock(mutex_);
    return connected_ ? connections_.requests : nullptr;
}

std::size_t OBSClient::pending_global_count() const {
    std::lock_guard lock(pending_mutex_);
    return pending_globals_.size();
}

void OBSClient::close_connections(Connections connections) {
    // Events first: its handler may be waiting on the request connection.
    for (auto* connection : {&connections.events, &connections.requests}) {
        if (!*connection) continue;
        (*connection)->close();
        // Locked only after close() has returned, so a slow close does not hold up others. The
        // connection is kept, not destroyed, because the current thread may be its own.
        std::lock_guard lock(retired_mutex_);
        retired_.push_back(std::move(*connection));
    }
}

bool OBSClient::connect() { return connect_once(false); }

bool OBSClient::connect_once(bool from_loop) {
    // Only the reconnect loop obeys stop_; a direct connect() goes ahead regardless.
    if (from_loop && stop_) return false;
    {
        // Connections closed earlier on their own threads end here, on another thread.
        std::vector<std::shared_ptr<ObsConnection>> retired;
        // Declared after the vector, so the lock is released first and the old connections are
        // destroyed without holding retired_mutex_.
        std::lock_guard lock(retired_mutex_);
        retired.swap(retired_);
    }
    // An empty host and a port of 0 both mean the default.
    std::string host = config_.get(&AppConfig::obs_host);
    if (host.empty()) host = OBS_DEFAULT_HOST;
    int port = static_cast<int>(config_.get(&AppConfig::obs_port));
    if (port == 0) port = OBS_DEFAULT_PORT;
    const std::string password = read_password();

    // Carries requests only: it subscribes to no events and has no handler. The handler of the
    // second connection can therefore wait for an answer on this one, as on_replay_saved does.
    auto requests = std::make_shared<ObsConnection>("obs-requests");
    try {
        requests->open(host, port, password, OBS_EVENTS_NONE, {}, options_.timeout);
    } catch (const std::exception& e) {
        obs_log().warning("OBS connection failed ({}:{}): {}", host, port, e.what());
        bus_.publish(EVENT_OBS_ERROR,
                     ObsErrorInfo{fmt::format("Cannot connect to OBS at {}:{} — {}", host, port, e.what())});
        // Starts the loop after a failed connect(). When the loop itself made this attempt,
        // reconnect_alive_ is already set and the call does nothing.
        start_reconnect();
        return false;
    }
    auto events = std::make_shared<ObsConnection>("obs-events");
    try {
        events->open(
            host, port, password, OBS_EVENTS_ALL,
            [this](const std::string& type, const Json& data) { on_event(type, data); }, options_.timeout);
    } catch (const std::exception& e) {
        obs_log().warning("OBS event client failed: {}", e.what());
        // Not installed in connections_ yet, so nobody else would close it.
        requests->close();
        start_reconnect();
        return false;
    }
    Connections previous;
    {
        std::lock_guard lock(mutex_);
        // stop_ is set before disconnect takes mutex_. So either the new pair is discarded here,
        // or it is installed first and disconnect then removes it; no connection outlives a stop.
        if (from_loop && stop_) {
            previous = Connections{requests, events};
        } else {
            previous = std::move(connections_);
            connections_ = Connections{requests, events};
            connected_ = true;
        }
    }
    // Closes the replaced pair, or the new one if it was discarded, outside mutex_. In the second
    // case the check below ends the attempt without announcing a connection.
    close_connections(std::move(previous));
    if (!connected()) return false;

    const std::string directory = config_.get(&AppConfig::clip_directory);
    if (!directory.empty()) {
        // The settings are optional: if OBS refuses one, the failure is logged and the connection
        // still counts.
        try {
            requests->request("SetRecordDirectory", {{"recordDirectory", directory}}, options_.timeout);
        } catch (const std::exception& e) {
            obs_log().debug("Could not set OBS record directory: {}", e.what());
        }
    }
    const auto seconds = config_.get(&AppConfig::clip_buffer_seconds);
    // Zero or less leaves the duration in the OBS profile as it is.
    if (seconds > 0) {
        try {
            const std::string category = output_category(*requests);
            requests->request("SetProfileParameter",
                              {{"parameterCategory", category},
                               {"parameterName", "RecRBTime"},
                               {"parameterValue", std::to_string(seconds)}},
                              options_.timeout);
            obs_log().info("OBS replay buffer duration set to {}s on connect", seconds);
        } catch (const std::exception& e) {
            obs_log().debug("Could not set OBS replay buffer duration: {}", e.what());
        }
    }
    // A failed request or a missing field reads as inactive.
    const auto output_active = [&](const char* request) {
        try {
            return requests->request(request, {}, options_.timeout).value("outputActive", false);
        } catch (const std::exception&) {
            return false;
        }
    };
    // The flags may be stale after a lost connection, as lose_connection does not touch them.
    // Going through set_recording means a recording that ended in the meantime still triggers
    // recording_ended.
    set_recording(output_active("GetRecordStatus"));
    replay_buffer_active_ = output_active("GetReplayBufferStatus");
    obs_log().info("OBS state synced: recording={}, replay_buffer={}", recording_.load(), replay_buffer_active_.load());

    obs_log().info("Connected to OBS at {}:{}", host, port);
    bus_.publish(EVENT_OBS_CONNECTED, ObsConnectedInfo{host, port});
    return true;
}

// Asks which output mode the profile uses, because the replay buffer's duration is stored under a
// different category for each.
std::string OBSClient::output_category(ObsConnection& requests) {
    std::string mode;
    try {
        const Json answer = requests.request(
            "GetProfileParameter", {{"parameterCategory", "Output"}, {"parameterName", "Mode"}}, options_.timeout);
        const auto it = answer.find("parameterValue");
        if (it != answer.end() && it->is_string()) mode = it->get<std::string>();
    } catch (const std::exception&) {
        mode.clear();
    }
    // No answer counts as simple mode. "Simple" gives "SimpleOutput"; another value, such as
    // "Advanced", gives "AdvOut".
    return mode.empty() || mode == "Simple" ? "SimpleOutput" : "AdvOut";
}

// Stops the reconnect loop and drops the connections. It does not wait for the loop's thread, and
// it publishes the disconnection even if there was no connection.
void OBSClient::disconnect() {
    {
        std::lock_guard lock(stop_mutex_);
        stop_ = true;
    }
    stop_wake_.notify_all();
    Connections connections;
    {
        std::lock_guard lock(mutex_);
        connections = std::move(connections_);
        connections_ = {};
        connected_ = false;
    }
    close_connections(std::move(connections));
    bus_.publish(EVENT_OBS_DISCONNECTED, ObsDisconnectedInfo{"client stopped"});
    obs_log().info("Disconnected from OBS");
}

// Several threads may see the same failure. The one that finds connected_ still true takes the
// connections and publishes; the others return, so listeners hear of one loss only once.
void OBSClient::lose_connection(const std::string& error) {
    bool was_connected = false;
    Connections connections;
    {
        std::lock_guard lock(mutex_);
        if (connected_) {
            was_connected = true;
            connected_ = false;
            connections = std::move(connections_);
            connections_ = {};
        }
    }
    if (!was_connected) return;
    close_connections(std::move(connections));
    obs_log().warning("OBS connection lost: {}", error);
    bus_.publish(EVENT_OBS_DISCONNECTED, ObsDisconnectedInfo{error});
    start_reconnect();
}

void OBSClient::start_reconnect() {
    std::lock_guard lock(reconnect_mutex_);
    // At most one loop runs at a time, and none starts after a stop.
    if (stop_ || reconnect_alive_) return;
    // A loop that ended has let go of everything; its thread is done and is joined here.
    if (reconnect_thread_.joinable()) reconnect_thread_.join();
    // Set before the thread starts. The other way round, a loop that ended at once would clear the
    // flag first, and it would then stay true and block every later reconnect.
    reconnect_alive_ = true;
    reconnect_thread_ = start_jthread("obs-reconnect", [this](std::stop_token) {
        reconnect_loop();
        reconnect_alive_ = false;
    });
}

// Waits before each attempt, the first included, since it is started right after a failure. A
// replacement wait from the options receives the delay in seconds.
void OBSClient::reconnect_loop() {
    double delay = OBS_RECONNECT_MIN_S;
    while (true) {
        if (options_.reconnect_wait) {
            options_.reconnect_wait(delay);
        } else {
            std::unique_lock lock(stop_mutex_);
            stop_wake_.wait_for(lock, std::chrono::duration<double>(delay), [this] { return stop_.load(); });
        }
        // Checked after the wait too: a disconnect during it ends the loop without connecting.
        if (stop_) return;
        if (connect_once(true)) return;
        // Doubles from the minimum, so the waits are 1, 2, 4 and so on times OBS_RECONNECT_MIN_S,
        // capped at OBS_RECONNECT_MAX_S. Each new loop starts from the minimum again.
        delay = std::min(delay * 2, OBS_RECONNECT_MAX_S);
    }
}

bool OBSClient::start_replay_buffer() {
    auto requests = request_connection();
    if (!requests) return false;
    // Already running counts as success and sends nothing. The connection is tested first, so a
    // stale flag cannot report success while OBS is away.
    if (replay_buffer_active_) return true;
    try {
        requests->request("StartReplayBuffer", {}, options_.timeout);
    } catch (const ObsRequestError& e) {
        obs_log().debug("Replay buffer start rejected: {}", e.what());
        return false;
    } catch (const std::exception& e) {
        lose_connection(e.what());
        return false;
    }
    replay_buffer_active_ = true;
    obs_log().info("OBS replay buffer started");
    return true;
}

bool OBSClient::stop_replay_buffer() {
    auto requests = request_connection();
    if (!requests) return false;
    if (!replay_buffer_active_) return true;
    try {
        requests->request("StopReplayBuffer", {}, options_.timeout);
    } catch (const ObsRequestError&) {
        // A refused stop is taken to mean that no buffer is running, so the flag is corrected
        // although the call reports failure.
        replay_buffer_active_ = false;
        return false;
    } catch (const std::exception& e) {
        lose_connection(e.what());
        return false;
    }
    replay_buffer_active_ = false;
    obs_log().info("OBS replay buffer stopped");
    return true;
}

// True means only that OBS accepted the request. The clip is announced later, by on_replay_saved,
// when OBS reports the file as written.
bool OBSClient::save_replay_buffer(std::optional<Json> global_event) {
    auto requests = request_connection();
    if (!requests) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{OBS_NOT_CONNECTED_CLIP});
        return false;
    }
    if (!replay_buffer_active_) {
        bus_.publish(EVENT_OBS_ERROR, ObsErrorInfo{OBS_REPLAY_BUFFER_INACTIVE});
        return false;
    }
    try {
        requests->request("SaveReplayBuffer", {}, options_.timeout);
    } catch (const ObsRequestError&) {
        // The refusal shows that the flag was out of date; clearing it lets the next
        // start_replay_buffer send a real request.
        replay_buffer_active_ = false;
        bus_.publish(EVENT_OBS_ERROR, ObsErrorInfo{OBS_REPLAY_BUFFER_INACTIVE});
        return false;
    } catch (const std::exception& e) {
        const std::string error = e.what();
        lose_connection(error);
        bus_.publish(EVENT_OBS_ERROR, ObsErrorInfo{"OBS replay buffer save failed: " + error});
        return false;
    }
    {
        std::lock_guard lock(pending_mutex_);
        // An entry is queued even when there is no global event, because on_replay_saved takes one
        // entry per saved clip. Leaving out the empty ones would attach a later event to the wrong
        // clip.
        pending_globals_.push_back(std::move(global_event));
        while (pending_globals_.size() > OBS_MAX_PENDING_GLOBALS) pending_globals_.pop_front();
    }
    bus_.publish(EVENT_CLIP_ENCODING_STARTED, ClipEncodingInfo{.path = "", .frames = 0, .obs = true});
    return true;
}

bool OBSClient::start_record() {
    auto requests = request_connection();
    if (!requests) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{"OBS not connected — cannot start recording"});
        return false;
    }
    if (recording_) return true;
    try {
        requests->request("StartRecord", {}, options_.timeout);
    } catch (const ObsRequestError& e) {
        bus_.publish(EVENT_OBS_ERROR, ObsErrorInfo{std::string("OBS start recording failed: ") + e.what()});
        recording_ = true;
        return false;
    } catch (const std::exception& e) {
        const std::string error = e.what();
        bus_.publish(EVENT_OBS_ERROR, ObsErrorInfo{"OBS start recording failed: " + error});
        lose_connection(error);
        return false;
    }
    recording_ = true;
    bus_.publish(EVENT_RECORDING_STARTED, recording_notice("", false));
    obs_log().info("OBS recording started");
    return true;
}

// Answers true without a request when nothing is being recorded. The path comes from the OBS reply
// and stays empty if the reply has none; the stop is announced all the same.
bool OBSClient::stop_record() {
    auto requests = request_connection();
    if (!requests) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{"OBS not connected — cannot stop recording"});
        return false;
    }
    if (!recording_) return true;
    std::string path;
    try {
        const Json answer = requests->request("StopRecord", {}, options_.timeout);
        const auto it = answer.find("outputPath");
        if (it != answer.end() && it->is_string()) path = it->get<std::string>();
    } catch (const ObsRequestError& e) {
        bus_.publish(EVENT_OBS_ERROR, ObsErrorInfo{std::string("OBS stop recording failed: ") + e.what()});
        // A refusal also ends the recording state here, so recording_ended still runs if it was
        // set.
        set_recording(false);
        return false;
    } catch (const std::exception& e) {
        const std::string error = e.what();
        bus_.publish(EVENT_OBS_ERROR, ObsErrorInfo{"OBS stop recording failed: " + error});
        lose_connection(error);
        return false;
    }
    set_recording(false);
    bus_.publish(EVENT_RECORDING_STOPPED, recording_notice(path, true));
    obs_log().info("OBS recording stopped: {}", path);
    return true;
}

// A failure is only logged: unlike the start and stop methods, it leaves the connection in place.
// Without a connection nothing is lost, as connect_once sends the configured folder again.
void OBSClient::update_record_directory(const std::string& directory) {
    auto requests = request_connection();
    if (!requests) return;
    try {
        requests->request("SetRecordDirectory", {{"recordDirectory", directory}}, options_.timeout);
    } catch (const std::exception& e) {
        obs_log().debug("Could not update OBS record directory: {}", e.what());
    }
}

void OBSClient::update_replay_buffer_duration(int seconds) {
    auto requests = request_connection();
    if (!requests) return;
    try {
        // Asked each time, since the output mode can be switched in OBS between calls.
        const std::string category = output_category(*requests);
        requests->request("SetProfileParameter",
                          {{"parameterCategory", category},
                           {"parameterName", "RecRBTime"},
                           {"parameterValue", std::to_string(seconds)}},
                          options_.timeout);
        obs_log().info("OBS replay buffer duration set to {}s ({})", seconds, category);
    } catch (const std::exception& e) {
        obs_log().debug("Could not set OBS replay buffer duration: {}", e.what());
    }
}

// Handler of the events connection. It keeps the flags right when recording or the replay buffer
// is switched in OBS itself; other event types are ignored.
void OBSClient::on_event(const std::string& type, const Json& data) {
    if (type == "ReplayBufferSaved") {
        on_replay_saved();
    } else if (type == "ReplayBufferStateChanged") {
        const auto it = data.find("outputActive");
        // A missing or non-boolean field leaves the flag as it was, so a malformed event does not
        // count as a stop.
        if (it != data.end() && it->is_boolean()) replay_buffer_active_ = it->get<bool>();
    } else if (type == "RecordStateChanged") {
        const std::string state = data.value("outputState", std::string());
        // Only these two states change the flag; the ones in between leave it alone.
        if (state == "OBS_WEBSOCKET_OUTPUT_STARTED") recording_ = true;
        if (state == "OBS_WEBSOCKET_OUTPUT_STOPPED") set_recording(false);
    }
}

void OBSClient::set_recording(bool recording) {
    // The exchange makes recording_ended run once per recording. stop_record and the event from
    // OBS may both report the same stop, but only the first of them sees true here.
    const bool was = recording_.exchange(recording);
    if (was && !recording && options_.recording_ended) options_.recording_ended();
}

// Announces a saved clip. The event is published even if the path cannot be learned, with an empty
// path, so listeners waiting since EVENT_CLIP_ENCODING_STARTED still get an end.
void OBSClient::on_replay_saved() {
    std::string path;
    std::shared_ptr<ObsConnection> requests;
    {
        // Held just long enough to copy the pointer; keeping it during the request would block
        // connected() and disconnect() until OBS answers.
        std::lock_guard lock(mutex_);
        requests = connections_.requests;
    }
    if (requests) {
        try {
            const Json answer = requests->request("GetLastReplayBufferReplay", {}, options_.timeout);
            const auto it = answer.find("savedReplayPath");
            if (it != answer.end() && it->is_string()) path = it->get<std::string>();
        } catch (const std::exception& e) {
            obs_log().debug("Could not get last replay path: {}", e.what());
        }
    }
    std::optional<Json> global_event;
    {
        std::lock_guard lock(pending_mutex_);
        // The oldest entry belongs to this clip. The queue can be empty, for instance when the
        // save was triggered in OBS, and the clip then carries no global event.
        if (!pending_globals_.empty()) {
            global_event = std::move(pending_globals_.front());
            pending_globals_.pop_front();
        }
    }
    CaptureSavedInfo info;
    info.path = path;
    info.timestamp = format_local_stamp(WallClock::now());
    info.duration = 0;
    info.frames = 0;
    info.obs = true;
    info.global_event = std::move(global_event);
    bus_.publish(EVENT_CLIP_SAVED, info);
    obs_log().info("OBS replay saved: {}", path);
}

// An empty password means deleting the stored one. Without a store that trivially succeeds, while
// a real password cannot be kept and gives false.
bool save_obs_password(CredentialStore* credentials, const std::string& password) {
    if (!credentials) return password.empty();
    try {
        if (password.empty()) {
            try {
                credentials->remove(OBS_CREDENTIAL_SERVICE, OBS_PASSWORD_KEY);
            } catch (const CredentialStoreError&) {
                // Nothing to delete, or the store cannot say: the password is not kept either way.
            }
            return true;
        }
        credentials->set(OBS_CREDENTIAL_SERVICE, OBS_PASSWORD_KEY, password);
        return true;
    } catch (const std::exception& e) {
        obs_log().warning("Could not save OBS password to keyring: {}", e.what());
        return false;
    }
}

// Does the same lookup as OBSClient::read_password but logs a failure; an empty result can
// therefore mean no password, no store or a store that failed.
std::string load_obs_password(CredentialStore* credentials) {
    if (!credentials) return {};
    try {
        return credentials->get(OBS_CREDENTIAL_SERVICE, OBS_PASSWORD_KEY).value_or("");
    } catch (const std::exception& e) {
        obs_log().warning("Could not read the OBS password from the keyring: {}", e.what());
        return {};
    }
}

}  // namespace quillane
