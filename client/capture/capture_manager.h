#pragma once
// The one coordinator of media capture. It owns the capture components (the "capture-buffer"
// subscription on the shared frame distributor with its boost, the clip pipelines, system audio,
// microphone, webcam, OBS Studio mode), starts them for the configuration, restarts only those whose
// settings change while it runs, recognises the player's own globals and arms the screenshot and
// clip timers for them, and turns the capture actions of hotkeys and the recording bar into
// captures. Each component reference is replaced as a whole: a user takes its own reference first,
// so a component that a change forgets stays alive until its last user lets go.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "capture/audio_utils.h"
#include "capture/capture_components.h"
#include "capture/capture_constants.h"
#include "capture/capture_paths.h"
#include "capture/capture_timers.h"
#include "capture/frame_buffer.h"
#include "core/worker.h"
#include "ocr/frames/bgr_frame.h"

namespace quillane {

class EventBus;
class FrameDistributor;
class OAuthClient;
class PlatformBackend;
class SharedConfig;
struct AppConfig;
struct AuthState;
struct FrameSubscription;
struct GlobalEvent;
class Payload;

struct CaptureManagerOptions {
    // The desktop asked for the game window when the distributor tracks none; null: backend().
    PlatformBackend* platform = nullptr;
    // The components of later stages; null: none of them (CaptureComponents' defaults).
    std::shared_ptr<CaptureComponents> components;
    // The screenshot and post-roll timers; null: ThreadCaptureTimers.
    std::shared_ptr<CaptureTimers> timers;
    // Monotonic seconds; empty: the steady clock.
    std::function<double()> clock;
    // How long stop lets clip and screenshot saves still running finish their files; a save that
    // takes longer goes on and is joined when the manager goes.
    std::chrono::milliseconds save_exit_wait{3000};
    // Where the microphone's noise model is; empty: find_rnnoise_model.
    ModelFinder find_model;
};

// The watched settings: a change of one of them is applied to the running components.
struct CaptureConfigSnapshot {
    bool obs_enabled = false;
    bool capture_enabled = false;
    bool clip_enabled = false;
    int clip_fps = 30;
    int clip_buffer_seconds = 15;
    bool clip_webcam_enabled = false;
    int clip_webcam_device = 0;
    int clip_webcam_fps = 0;
    bool clip_webcam_keep_ready = false;
    bool clip_audio_enabled = false;
    std::string clip_audio_device;
    bool clip_audio_process_capture = true;
    bool clip_mic_enabled = false;
    std::string clip_mic_device;
    std::string capture_preview_background;
    std::string clip_video_encoder;
    std::string clip_resolution;
    std::string clip_bitrate;
    bool clip_encode_first = true;

    static CaptureConfigSnapshot of(const AppConfig& config);
    bool operator==(const CaptureConfigSnapshot&) const = default;
};

// Whether a global passes; last_time is the previous automatic capture of the kind (0: none).
bool check_capture_conditions(const GlobalEvent& event, const CaptureConditions& conditions, double last_time,
                              double now);
// The chat line's time of a global; none when it has none.
std::optional<CaptureTime> global_time(const GlobalEvent& event);
// Seconds from a chat line's local time to now, now read to the microsecond in local time: the
// line has whole seconds only, so a line read at once lags by less than a second.
double detection_lag(CaptureTime line_time, std::chrono::system_clock::time_point now);

class CaptureManager : public Worker, public RecordingHost {
public:
    // frame_distributor may be null (a desktop without a screen grabber): no frame is ever grabbed.
    CaptureManager(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                   OAuthClient* oauth, CaptureManagerOptions options = {});
    ~CaptureManager() override;

    std::string worker_name() const override { return "CaptureManager"; }
    // Starts the components for the current configuration; a second call does nothing.
    void start() override;
    // Cancels the pending post-roll first, then stops every component and lets the clips and
    // screenshots being written finish (for at most save_exit_wait). Safe twice and from two
    // threads at once; the manager is not started again.
    void stop() override;
    bool running() const { return running_.load(); }
    // With capture and OBS mode both on, OBS Studio's recording; otherwise the internal one.
    bool is_recording() const;

    // Handlers of the bus's events, public for the tests that drive them directly.
    void on_global(const GlobalEvent& event);
    void on_hotkey(const Payload& data);
    void on_config_changed(const AppConfig& config);
    void on_auth_changed(const AuthState& state);
    // A recording ended: the changes that arrived meanwhile are applied now.
    void recording_stopped();
    // The same for a recording that ended on its own (an internal recording's broken encoder, an
    // OBS recording stopped in OBS): applied on a "capture-reconfig" thread of the manager's.
    void recording_ended() override;
    // The "capture-buffer" subscription's callback, on the frame distributor's thread.
    void on_capture_frame(const BgrFrame& frame, double timestamp);

    // Case-insensitive match with the signed-in in-game name, then character_name.
    bool is_own_global(const std::string& player_name) const;
    std::optional<std::string> in_game_name() const;
    // The snapshot of the watched settings, with keys of a change held back during a recording
    // not yet folded in.
    CaptureConfigSnapshot config_snapshot() const;

    // Opens the webcam when clip_webcam_enabled and none is open (also the recording bar's call).
    void start_webcam();
    std::shared_ptr<CaptureWebcam> webcam() const override;
    std::shared_ptr<CaptureAudio> game_audio() const override;
    std::shared_ptr<CaptureAudio> microphone() const override;
    void ensure_recording_inputs() override;
    // Waits for the audio and microphone buffers being stopped, and held-back changes being
    // applied, on their own threads.
    void drain_stoppers();

    // A fresh picture of the game window (the distributor's latest frame may be a quarter of a
    // second old), or null without a game window.
    BgrFrame grab_frame() override;
    // The automatic screenshot of an own global, on the calling (timer) thread; detect_mono is when
    // the global was recognised (monotonic seconds, 0 unknown).
    void take_global_screenshot(const GlobalEvent& event, double detect_mono);
    // The "screenshot" action: grabs on the calling thread, writes on a "screenshot-save" thread.
    void take_manual_screenshot();

    // Clip saving, unless the components bring a ClipSaver of their own: the buffers and settings
    // are taken on the calling thread, the file is written on a "clip-remux" or "clip-encode"
    // thread. global_mono: when the global was recognised (monotonic seconds, 0 unknown).
    void save_global_clip(const GlobalEvent& event, double global_mono);
    void save_manual_clip();

    FrameBuffer& frame_buffer() { return frame_buffer_; }
    // The background picture of compositions, loaded from capture_preview_background.
    void load_background();
    std::shared_ptr<const cv::Mat> background() const override;
    double now() const override;

private:
    void internal_start(const AppConfig& cfg);
    void internal_stop();
    void start_frame_subscription(const AppConfig& cfg);
    void stop_frame_subscription();
    void start_audio(const AppConfig& cfg);
    std::shared_ptr<CaptureAudio> try_process_audio();
    void stop_audio();
    void start_mic(const AppConfig& cfg);
    void stop_mic();
    // Logs once a run that noise suppression is on but its model is missing.
    void report_missing_noise_model();
    void start_webcam(const AppConfig& cfg);
    void start_webcam_if_clip_active(const AppConfig& cfg);
    void release_webcam_if_not_needed(const AppConfig& cfg);
    void stop_webcam();
    void handle_keep_ready_change(const AppConfig& cfg, const CaptureConfigSnapshot& before);
    void apply_change(const AppConfig& cfg, const CaptureConfigSnapshot& before);
    void apply_held_back();
    void cancel_pending_clip();
    void arm_clip_timer(const GlobalEvent& event, double global_mono, bool obs);
    void stop_in_background(std::shared_ptr<CaptureAudio> buffer, const char* thread_name);
    void run_in_background(const char* thread_name, std::function<void()> body);
    void do_save_clip(const std::string& target_name, double amount, std::optional<CaptureTime> time,
                      const GlobalEvent* global, double thumb_time);
    void start_save_thread(const char* name, std::function<void()> body);
    void wait_for_saves(std::chrono::steady_clock::time_point deadline);

    SharedConfig& config_;
    EventBus& bus_;
    std::shared_ptr<FrameDistributor> frame_distributor_;
    OAuthClient* oauth_;
    PlatformBackend* platform_;
    std::shared_ptr<CaptureComponents> components_;
    std::shared_ptr<CaptureTimers> timers_;
    std::function<double()> clock_;
    const std::chrono::milliseconds save_exit_wait_;
    ModelFinder find_model_;
    std::atomic<bool> noise_model_reported_{false};  // the missing model is logged once a run
    std::shared_ptr<ObsMode> obs_;
    std::shared_ptr<CaptureRecording> recording_;
    std::shared_ptr<ClipSaver> clips_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopped_{false};
    FrameBuffer frame_buffer_;

    // Serialises start, stop and configuration changes (GUI thread, shutdown) with each other.
    mutable std::recursive_mutex lifecycle_mutex_;
    CaptureConfigSnapshot snapshot_;                   // lifecycle_mutex_
    bool change_held_back_ = false;                    // lifecycle_mutex_: a change during a recording
    std::shared_ptr<FrameSubscription> subscription_;  // lifecycle_mutex_
    bool boosted_ = false;                             // lifecycle_mutex_

    mutable std::mutex components_mutex_;  // guards the references below, each replaced as a whole
    std::shared_ptr<EncodePipeline> pipeline_;
    std::shared_ptr<CaptureAudio> audio_;
    std::shared_ptr<CaptureAudio> mic_;
    std::shared_ptr<CaptureWebcam> webcam_;
    bool process_audio_retry_ = false;
    std::optional<std::string> in_game_name_;

    // Guards the automatic-capture state: the last times and the pending post-roll, whose
    // generation every armed callback checks before it saves.
    std::mutex trigger_mutex_;
    double last_auto_screenshot_ = 0;
    double last_auto_clip_ = 0;
    std::uint64_t clip_generation_ = 0;
    std::optional<std::uint64_t> pending_clip_timer_;

    std::mutex stoppers_mutex_;  // guards stoppers_: the audio stops and the held-back changes
    std::list<std::jthread> stoppers_;

    std::vector<std::pair<std::string, std::uint64_t>> bus_tokens_;

    mutable std::mutex background_mutex_;  // guards background_, replaced as a whole
    std::shared_ptr<const cv::Mat> background_;

    struct SaveThread {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::mutex saves_mutex_;  // guards saves_ and their done flags; last members: joined before the rest goes
    std::condition_variable saves_done_;
    std::list<SaveThread> saves_;
};

}  // namespace quillane
