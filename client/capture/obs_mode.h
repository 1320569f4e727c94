#pragma once
// The capture manager's OBS Studio mode: while capture and OBS are both on, the manager records
// nothing itself and hands clips and recordings to OBS through an OBSClient. The mode makes and
// drops that client, keeps OBS's replay buffer running only while the game window is known (a
// game poll every OBS_GAME_POLL_S seconds, and on every (re)connection), follows the settings and
// maps the clip and recording actions to OBS commands. What OBS then saves the client announces.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/capture_components.h"
#include "capture/obs_client.h"

namespace quillane {

class CaptureTimers;
class EventBus;
class SharedConfig;

inline constexpr double OBS_GAME_POLL_S = 3.0;
inline constexpr const char* OBS_NOT_CONNECTED = "OBS not connected";

struct ObsModeOptions {
    // The client's options (credentials, time-out, reconnect waits).
    ObsClientOptions client;
    // The game poll's one-shot timers; null: ThreadCaptureTimers of the mode's own.
    std::shared_ptr<CaptureTimers> timers;
    // Whether the game window is known now (the frame distributor's tracked window); empty: never.
    std::function<bool()> game_running;
};

class ObsCaptureMode : public ObsMode {
public:
    ObsCaptureMode(EventBus& bus, SharedConfig& config, ObsModeOptions options = {});
    // Stops the mode, then joins the game poll's timer threads.
    ~ObsCaptureMode() override;
    ObsCaptureMode(const ObsCaptureMode&) = delete;
    ObsCaptureMode& operator=(const ObsCaptureMode&) = delete;

    // Makes the client and connects (blocking for the first attempt); a failure leaves the client
    // retrying in the background. A second start without stop does nothing.
    void start() override;
    // Stops the game poll, with obs_manage_replay_buffer stops OBS's replay buffer, disconnects
    // and drops the client.
    void stop() override;
    bool recording() const override;
    void on_recording_ended(std::function<void()> listener) override;
    void settings_changed(const AppConfig& config) override;
    void save_global_clip(const GlobalEvent& event) override;
    void save_manual_clip() override;
    void toggle_recording() override;

    // The client while the mode runs, else null.
    std::shared_ptr<OBSClient> client() const;
    // Whether a game poll chain is armed.
    bool game_poll_running() const;

private:
    bool game_running() const;
    bool replay_wanted() const;
    void start_game_poll();
    void stop_game_poll();
    void game_poll_tick(std::uint64_t generation);
    void on_connected();
    // The client when connected, else null.
    std::shared_ptr<OBSClient> connected_client() const;
    void tell_recording_ended();

    EventBus& bus_;
    SharedConfig& config_;
    const ObsModeOptions options_;
    std::uint64_t connected_token_ = 0;

    std::mutex listener_mutex_;  // guards listener_, held while it runs
    std::function<void()> listener_;

    std::mutex lifecycle_mutex_;  // serialises start, stop and settings changes
    mutable std::mutex mutex_;    // guards the members below; never held during an OBS request
    std::shared_ptr<OBSClient> client_;
    bool poll_active_ = false;
    std::uint64_t poll_generation_ = 0;
    std::optional<std::uint64_t> poll_timer_;
    bool game_was_running_ = false;
    int buffer_seconds_ = 15;

    std::shared_ptr<CaptureTimers> timers_;  // last: joined before the members its callbacks read
};

}  // namespace quillane
