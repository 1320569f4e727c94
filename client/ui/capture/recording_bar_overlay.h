#pragma once
// The recording bar over the game: screenshot, clip, record and gallery buttons and a status
// label. The buttons publish the same actions as the capture hotkeys ("screenshot", "save_clip",
// "toggle_recording"), which the capture manager carries out; the label follows the capture
// events that AppSignals delivers: elapsed recording time, recording time left on the disk, clip
// encoding progress, clip buffer fill and, in OBS mode, the OBS connection. Capture counts as
// active only with capture_enabled (OBS mode needs both switches), so the bar offers no action
// the manager would ignore; an inactive button opens the video settings instead.
//
// Everything runs on the GUI thread but the start of a recording: the capture manager looks for
// FFmpeg and launches it while it handles "toggle_recording", so the bar publishes that start on
// a "rec-start" thread of its own and shows "Starting recording..." until it is done. The timers
// call public slots, which tests call themselves.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/event_bus.h"
#include "overlay/overlay_widget.h"

class QLabel;
class QPushButton;
class QTimer;

namespace quillane {

class AppSignals;
class CaptureManager;
class Payload;
struct AppConfig;

namespace recording_bar {
// The looks of the bar's buttons: active, recording and disabled (which still opens the settings).
extern const char* const BTN_STYLE;
extern const char* const BTN_RECORDING_STYLE;
extern const char* const BTN_DISABLED_STYLE;
}  // namespace recording_bar

struct RecordingBarOptions {
    // Monotonic seconds; empty: the steady clock.
    std::function<double()> clock;
    // Free bytes of the disk that holds a folder, none when unknown; empty: QStorageInfo.
    std::function<std::optional<std::uint64_t>(const std::string&)> free_bytes;
    // The media component check before a clip or recording; empty: ensure_media_libraries.
    std::function<bool()> media_check;
};

class RecordingBarOverlay : public OverlayWidget {
    Q_OBJECT

public:
    // capture_manager may be null (no capture in this run): the bar then never sees a recording.
    RecordingBarOverlay(SharedConfig& config, const std::string& config_path, EventBus& event_bus,
                        AppSignals& app_signals, CaptureManager* capture_manager, OverlayManager* manager,
                        RecordingBarOptions options = {});
    ~RecordingBarOverlay() override;

    // The first true of a run considers the one-time setup dialog.
    void set_wants_visible(bool visible) override;

    // Timer slots.
    void update_recording_display();
    void update_idle_display();
    void pulse_tick();
    void poll_webcam();
    void clear_webcam_timeout();

    // Whole seconds as "mm:ss", or "hh:mm:ss" from one hour on.
    static std::string format_duration(double seconds);
    // Seconds of recording the clip folder's disk still holds at the configured rate.
    std::optional<double> disk_estimate() const;
    // Whether a recording start the bar asked for is still being carried out.
    bool starting_recording() const { return starting_; }

signals:
    void open_settings();
    void open_gallery();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool capture_active(const AppConfig& cfg) const;
    bool clips_active(const AppConfig& cfg) const;
    bool is_recording() const;
    double now() const;
    bool check_media();
    void update_button_state();
    void start_pulse();
    void stop_pulse_if_not_needed();
    void show_recording_started();
    void wait_for_webcam(std::function<void()> ready);
    void stop_timers();
    void on_clip_clicked();
    void on_record_clicked();
    void on_config_changed();
    void on_recording_started();
    void on_recording_stopped();
    void on_clip_encoding_progress(const Payload& payload);
    void on_clip_finished();
    void on_buffer_progress(const Payload& payload);
    void on_obs_connection(bool connected);
    void consider_setup_dialog();
    void publish_action(const char* action);
    // "toggle_recording" as a start, on the "rec-start" thread.
    void start_recording();
    void on_start_finished();

    EventBus& bus_;
    AppSignals& app_signals_;
    CaptureManager* capture_manager_;
    RecordingBarOptions options_;

    QPushButton* screenshot_button_ = nullptr;
    QPushButton* clip_button_ = nullptr;
    QPushButton* record_button_ = nullptr;
    QPushButton* gallery_button_ = nullptr;
    QLabel* status_ = nullptr;

    QTimer* recording_timer_ = nullptr;
    QTimer* idle_timer_ = nullptr;
    QTimer* pulse_timer_ = nullptr;
    QTimer* webcam_poll_ = nullptr;
    QTimer* webcam_timeout_label_ = nullptr;

    std::optional<double> recording_start_;  // monotonic seconds of the recording heard of
    int disk_update_counter_ = 0;
    std::string last_remaining_text_;
    int encoding_percent_ = 0;
    int buffer_fill_percent_ = 0;
    bool obs_connected_ = false;
    bool pulse_bright_ = false;
    std::function<void()> webcam_callback_;
    double webcam_wait_start_ = 0;
    bool setup_considered_ = false;
    SubscriptionId config_subscription_ = 0;
    bool subscribed_ = false;
    bool starting_ = false;
    std::thread start_thread_;  // the last recording start; joined before the next one and at the end
};

}  // namespace quillane
