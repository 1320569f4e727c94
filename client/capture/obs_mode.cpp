/*
 * Keeps an OBSClient between start() and stop(), starts and stops OBS's replay buffer as the game
 * comes and goes, and passes clip and recording requests on to OBS. game_poll_tick re-arms its own
 * timer and compares each sample with game_was_running_, while on_connected takes care of a game
 * that is already open when a connection comes up. lifecycle_mutex_ puts start, stop and
 * settings_changed in sequence; mutex_ guards the client pointer and the poll's state and is
 * released before OBS is called.
 */
#include "capture/obs_mode.h"

#include <utility>

#include "capture/capture_events.h"
#include "capture/capture_notices.h"
#include "capture/capture_timers.h"
#include "capture/encode_first_pipeline.h"
#include "chat_parser/chat_records.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "ocr/frames/frame_distributor.h"

namespace quillane {
namespace {

const Logger& obs_mode_log() { return get_logger("CaptureManager"); }

}  // namespace

ObsCaptureMode::ObsCaptureMode(EventBus& bus, SharedConfig& config, ObsModeOptions options)
    : bus_(bus),
      config_(config),
      options_(std::move(options)),
      timers_(options_.timers ? options_.timers : std::make_shared<ThreadCaptureTimers>()) {
    connected_token_ = bus_.subscribe(EVENT_OBS_CONNECTED, [this](const ObsConnectedInfo&) { on_connected(); });
}

ObsCaptureMode::~ObsCaptureMode() {
    bus_.unsubscribe(EVENT_OBS_CONNECTED, connected_token_);
    stop();
    timers_.reset();
}

// Without a probe the game counts as closed, and the replay buffer is never started from here.
bool ObsCaptureMode::game_running() const { return options_.game_running && options_.game_running(); }

bool ObsCaptureMode::replay_wanted() const {
    return config_.get(&AppConfig::obs_manage_replay_buffer) && config_.get(&AppConfig::clip_enabled);
}

std::shared_ptr<OBSClient> ObsCaptureMode::client() const {
    std::lock_guard lock(mutex_);
    return client_;
}

std::shared_ptr<OBSClient> ObsCaptureMode::connected_client() const {
    auto client = this->client();
    return client && client->connected() ? client : nullptr;
}

bool ObsCaptureMode::game_poll_running() const {
    std::lock_guard lock(mutex_);
    return poll_active_;
}

bool ObsCaptureMode::recording() const {
    auto client = this->client();
    return client && client->is_recording();
}

void ObsCaptureMode::on_recording_ended(std::function<void()> listener) {
    std::lock_guard lock(listener_mutex_);
    listener_ = std::move(listener);
}

void ObsCaptureMode::tell_recording_ended() {
    std::lock_guard lock(listener_mutex_);
    if (listener_) listener_();
}

void ObsCaptureMode::start() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    std::shared_ptr<OBSClient> client;
    {
        std::lock_guard lock(mutex_);
        if (client_) return;
        ObsClientOptions client_options = options_.client;
        // The client never outlives the mode: stop and the destructor drop it.
        client_options.recording_ended = [this] { tell_recording_ended(); };
        // Stored before connect(), because on_connected runs inside it on this thread and looks
        // the client up; for the same reason mutex_ is released first.
        client = client_ = std::make_shared<OBSClient>(bus_, config_, std::move(client_options));
        buffer_seconds_ = static_cast<int>(config_.get(&AppConfig::clip_buffer_seconds));
    }
    const bool connected = client->connect();
    if (!connected) obs_mode_log().warning("OBS connection failed — will retry in background");
    if (replay_wanted()) {
        start_game_poll();
        // start_game_poll takes a running game as its baseline, so its first tick sees no change
        // and the start has to be made here.
        if (connected && game_running()) {
            {
                std::lock_guard lock(mutex_);
                game_was_running_ = true;
            }
            client->start_replay_buffer();
        }
    }
}

void ObsCaptureMode::stop() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    // The poll goes first, or a tick could start the buffer again; the buffer stops before
    // disconnect(), while there is still a connection to ask over.
    stop_game_poll();
    std::shared_ptr<OBSClient> client;
    {
        std::lock_guard lock(mutex_);
        client = client_;
    }
    if (!client) return;
    if (config_.get(&AppConfig::obs_manage_replay_buffer)) client->stop_replay_buffer();
    client->disconnect();
    {
        std::lock_guard lock(mutex_);
        client_.reset();
    }
    // Usually the last reference: the client joins its reconnect thread here, outside every lock
    // that thread's callbacks take.
    client.reset();
}

void ObsCaptureMode::start_game_poll() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        game_was_running_ = game_running();
        poll_active_ = true;
        generation = ++poll_generation_;
    }
    game_poll_tick(generation);
}

void ObsCaptureMode::stop_game_poll() {
    std::optional<std::uint64_t> timer;
    {
        std::lock_guard lock(mutex_);
        // Cancelling may come too late for a tick already under way. If this makes the number 4, a
        // tick carrying 3 returns at its check without arming another timer.
        ++poll_generation_;
        poll_active_ = false;
        timer = std::exchange(poll_timer_, std::nullopt);
    }
    if (timer) timers_->cancel(*timer);
}

void ObsCaptureMode::game_poll_tick(std::uint64_t generation) {
    std::shared_ptr<OBSClient> client;
    bool was_running = false;
    const bool running = game_running();
    {
        std::lock_guard lock(mutex_);
        if (generation != poll_generation_) return;  // stopped or replaced
        poll_timer_.reset();
        if (!client_) {
            poll_active_ = false;
            return;
        }
        client = client_;
        // Stores the new sample and yields the last one: samples of no, yes, yes, no start the
        // buffer at the second and stop it at the fourth. Later ticks do not repeat a start made
        // while OBS was disconnected; on_connected makes up for it.
        was_running = std::exchange(game_was_running_, running);
    }
    if (running && !was_running) {
        obs_mode_log().info("Game detected — starting OBS replay buffer");
        client->start_replay_buffer();
    } else if (!running && was_running) {
        obs_mode_log().info("Game closed — stopping OBS replay buffer");
        client->stop_replay_buffer();
    }
    // stop() may have left this as the last reference. It goes before mutex_ is taken, since
    // destroying the client joins a reconnect thread that may be waiting for mutex_ in
    // on_connected.
    client.reset();
    std::lock_guard lock(mutex_);
    // Checked again because the calls to OBS ran unlocked. Arming under the same lock means
    // stop_game_poll either finds the timer or has already changed the number.
    if (generation != poll_generation_ || !client_) return;
    poll_timer_ = timers_->arm(OBS_GAME_POLL_S, "obs-game-poll", [this, generation] { game_poll_tick(generation); });
}

void ObsCaptureMode::on_connected() {
    if (!config_.get(&AppConfig::obs_manage_replay_buffer) || !config_.get(&AppConfig::clip_enabled)) return;
    // On the thread that connected: start()'s, or the client's reconnect thread. A client dropped
    // meanwhile joins that thread before it goes, so the plain pointer outlives this call.
    OBSClient* client = nullptr;
    {
        std::lock_guard lock(mutex_);
        // A shared reference could become the last one on the reconnect thread, and the client
        // would then try to join that very thread.
        client = client_.get();
    }
    if (!client || !game_running()) return;
    {
        std::lock_guard lock(mutex_);
        game_was_running_ = true;
    }
    client->start_replay_buffer();
}

void ObsCaptureMode::settings_changed(const AppConfig& config) {
    std::lock_guard lifecycle(lifecycle_mutex_);
    int before = 0;
    std::shared_ptr<OBSClient> client;
    bool polling = false;
    {
        std::lock_guard lock(mutex_);
        // With 30 stored and 60 given, before is 30 and OBS is told 60. The directory has no such
        // comparison and is sent each time it is not empty.
        before = std::exchange(buffer_seconds_, static_cast<int>(config.clip_buffer_seconds));
        client = client_;
        polling = poll_active_;
    }
    const bool connected = client && client->connected();
    if (connected) {
        if (!config.clip_directory.empty()) client->update_record_directory(config.clip_directory);
        if (config.clip_buffer_seconds != before)
            client->update_replay_buffer_duration(static_cast<int>(config.clip_buffer_seconds));
    }
    const bool wanted = config.obs_manage_replay_buffer && config.clip_enabled;
    // Acts only where wanted and polling differ. Without a client the poll's first tick clears
    // poll_active_ again, and start() later makes its own decision.
    if (wanted && !polling) {
        start_game_poll();
        if (connected && game_running()) client->start_replay_buffer();
    } else if (!wanted && polling) {
        stop_game_poll();
        if (client) client->stop_replay_buffer();
    }
}

void ObsCaptureMode::save_global_clip(const GlobalEvent& event) {
    auto client = connected_client();
    if (!client) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{OBS_NOT_CONNECTED_CLIP});
        return;
    }
    // The event travels with the save and comes back in the notice for the finished file; a manual
    // save passes none.
    client->save_replay_buffer(Json(capture_global(event)));
}

void ObsCaptureMode::save_manual_clip() {
    auto client = connected_client();
    if (!client) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{OBS_NOT_CONNECTED});
        return;
    }
    client->save_replay_buffer();
    obs_mode_log().info("Manual OBS clip save triggered");
}

void ObsCaptureMode::toggle_recording() {
    auto client = connected_client();
    if (!client) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{OBS_NOT_CONNECTED});
        return;
    }
    // Goes by the client's view of OBS, not by the last toggle, so after a recording was ended in
    // OBS itself the next toggle starts one.
    if (client->is_recording()) client->stop_record();
    else client->start_record();
}

std::shared_ptr<ObsMode> MediaCaptureComponents::make_obs_mode() {
    ObsModeOptions options;
    options.client.credentials = credentials_;
    // The distributor keeps looking for the game window whether or not anybody subscribes.
    if (std::weak_ptr<FrameDistributor> frames = frames_; frames_)
        options.game_running = [frames] {
            // A weak reference, so the mode does not keep the distributor alive; once it is gone
            // the game counts as closed and the poll's next tick stops the buffer.
            auto distributor = frames.lock();
            return distributor && distributor->game_hwnd().has_value();
        };
    return std::make_shared<ObsCaptureMode>(bus_, config_, std::move(options));
}

}  // namespace quillane
