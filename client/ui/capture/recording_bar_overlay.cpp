/*
 * Shows a small bar of capture buttons with a status text, and turns clicks into the same bus
 * events that hotkeys publish. Capture signals come back through AppSignals and drive the look:
 * one timer refreshes the idle text, another the running duration, and a third pulses the icons
 * while a recording runs or a clip encodes. A recording start may first wait for the webcam, then
 * publishes from a worker thread that reports back to the GUI thread. Whether a recording runs is
 * asked of the capture manager, so the display methods depend on its state being current when a
 * signal arrives.
 */
#include "ui/capture/recording_bar_overlay.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "capture/capture_components.h"
#include "capture/capture_constants.h"
#include "capture/capture_events.h"
#include "capture/capture_manager.h"
#include "capture/capture_notices.h"
#include "core/config.h"
#include "core/events.h"
#include "core/logging.h"
#include "core/payload.h"
#include "core/threads.h"
#include "gui_base/icons.h"
#include "hotkeys/hotkey_events.h"
#include "ui/capture/media_libraries.h"
#include "ui/shell/app_signals.h"

namespace quillane {

namespace recording_bar {

const char* const BTN_STYLE =
    "QPushButton { background-color: rgba(40, 40, 55, 230); border: 1px solid rgba(80, 80, 100, 180);"
    " border-radius: 4px; padding: 3px 6px; }"
    "QPushButton:hover { background-color: rgba(60, 60, 80, 200); border-color: #00ccff; }"
    "QPushButton:pressed { background-color: rgba(80, 80, 100, 200); }";
const char* const BTN_RECORDING_STYLE =
    "QPushButton { background-color: rgba(80, 20, 20, 230); border: 1px solid #e53935;"
    " border-radius: 4px; padding: 3px 6px; }"
    "QPushButton:hover { background-color: rgba(100, 30, 30, 230); }"
    "QPushButton:pressed { background-color: rgba(120, 40, 40, 230); }";
// The disabled look keeps a hover effect because the button still takes clicks: they open the
// settings.
const char* const BTN_DISABLED_STYLE =
    "QPushButton { background-color: rgba(30, 30, 40, 200); border: 1px solid rgba(60, 60, 70, 150);"
    " border-radius: 4px; padding: 3px 6px; }"
    "QPushButton:hover { background-color: rgba(40, 40, 55, 200); border-color: rgba(80, 80, 100, 180); }";

}  // namespace recording_bar

namespace {

using namespace recording_bar;

constexpr int BAR_WIDTH = 350;
constexpr const char* BG_COLOR = "rgba(20, 20, 30, 220)";
constexpr const char* TEXT_COLOR = "#e0e0e0";
constexpr const char* TEXT_DIM = "#888888";
constexpr const char* DISABLED_COLOR = "#555555";
constexpr const char* BAR_ACCENT = "#00ccff";
constexpr const char* RECORD_RED = "#e53935";
constexpr const char* RECORD_DIM = "#8b1a1a";
constexpr int PULSE_INTERVAL_MS = 800;
constexpr double WEBCAM_WAIT_S = 10.0;
// Counted in ticks of the one-second recording timer, so free space is read about every five
// seconds.
constexpr int DISK_REFRESH_TICKS = 5;
// Also compared with the label's text in clear_webcam_timeout, so both uses must share this
// constant.
constexpr const char* WEBCAM_TIMEOUT_TEXT = "Webcam timeout";
constexpr const char* STARTING_TEXT = "Starting recording...";

const Logger& recording_bar_log() {
    static const Logger& log = get_logger("RecordingBar");
    return log;
}

// A steady clock, so that setting the system time does not disturb the recording duration or the
// webcam wait.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<std::uint64_t> storage_free_bytes(const std::string& folder) {
    QStorageInfo storage(QString::fromStdString(folder));
    if (!storage.isValid() || !storage.isReady()) return std::nullopt;
    const qint64 available = storage.bytesAvailable();
    // Checked before the cast: a negative value would turn into a huge unsigned number and look
    // like endless space.
    if (available < 0) return std::nullopt;
    return static_cast<std::uint64_t>(available);
}

QPushButton* bar_button(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(16, 16));
    // Keeps a click from moving the keyboard focus to the button.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Sets icon, tooltip and style together, so that a button cannot keep part of an earlier state.
// The tooltip is read as UTF-8 because some of the texts hold a dash outside ASCII.
void set_look(QPushButton* button, std::string_view shape, const char* color, const char* tooltip, const char* style) {
    button->setIcon(svg_icon(shape, color, 16));
    button->setToolTip(QString::fromUtf8(tooltip));
    button->setStyleSheet(style);
}

}  // namespace

RecordingBarOverlay::RecordingBarOverlay(SharedConfig& config, const std::string&, EventBus& event_bus,
                                         AppSignals& app_signals, CaptureManager* capture_manager,
                                         OverlayManager* manager, RecordingBarOptions options)
    : OverlayWidget(config, "recording_bar_overlay_position", manager),
      bus_(event_bus),
      app_signals_(app_signals),
      capture_manager_(capture_manager),
      options_(std::move(options)) {
    // Ties the window's size to the layout's size hint, so it follows the fixed width of the
    // container.
    if (layout()) layout()->setSizeConstraint(QLayout::SetFixedSize);
    container()->setFixedWidth(BAR_WIDTH);
    container()->setStyleSheet(QString("background-color: %1; border-radius: 8px;").arg(BG_COLOR));

    auto* row = new QHBoxLayout(container());
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);
    screenshot_button_ = bar_button(container(), "screenshotButton");
    clip_button_ = bar_button(container(), "clipButton");
    record_button_ = bar_button(container(), "recordButton");
    gallery_button_ = bar_button(container(), "galleryButton");
    status_ = new QLabel(container());
    status_->setObjectName("statusLabel");
    status_->setStyleSheet(
        QString("color: %1; font-size: 12px; font-family: monospace; padding: 0 4px;").arg(TEXT_COLOR));
    row->addWidget(screenshot_button_);
    row->addWidget(clip_button_);
    row->addWidget(record_button_);
    row->addWidget(status_, 1);
    row->addWidget(gallery_button_);

    set_look(screenshot_button_, icons::SCREENSHOT, TEXT_COLOR, "Take screenshot", BTN_STYLE);
    clip_button_->setToolTip("Save clip");
    set_look(record_button_, icons::RECORD_CIRCLE, TEXT_COLOR, "Start recording", BTN_STYLE);
    set_look(gallery_button_, icons::GALLERY, TEXT_COLOR, "Open gallery (Ctrl+G)", BTN_STYLE);
    connect(screenshot_button_, &QPushButton::clicked, this, [this] { publish_action("screenshot"); });
    connect(clip_button_, &QPushButton::clicked, this, &RecordingBarOverlay::on_clip_clicked);
    connect(record_button_, &QPushButton::clicked, this, &RecordingBarOverlay::on_record_clicked);
    connect(gallery_button_, &QPushButton::clicked, this, &RecordingBarOverlay::open_gallery);

    // Makes a named, stopped timer owned by the bar. Only the idle timer is started in the
    // constructor; the others wait for a recording, a clip or a webcam wait.
    auto make_timer = [this](const char* name, int interval, void (RecordingBarOverlay::*slot)()) {
        auto* timer = new QTimer(this);
        timer->setObjectName(name);
        timer->setInterval(interval);
        connect(timer, &QTimer::timeout, this, slot);
        return timer;
    };
    recording_timer_ = make_timer("recordingTimer", 1000, &RecordingBarOverlay::update_recording_display);
    idle_timer_ = make_timer("idleTimer", 5000, &RecordingBarOverlay::update_idle_display);
    pulse_timer_ = make_timer("pulseTimer", PULSE_INTERVAL_MS, &RecordingBarOverlay::pulse_tick);
    webcam_poll_ = make_timer("webcamPoll", 200, &RecordingBarOverlay::poll_webcam);
    webcam_timeout_label_ = make_timer("webcamTimeoutTimer", 3000, &RecordingBarOverlay::clear_webcam_timeout);
    webcam_timeout_label_->setSingleShot(true);
    idle_timer_->start();

    connect(&app_signals_, &AppSignals::recording_started, this, [this](const Payload&) { on_recording_started(); });
    connect(&app_signals_, &AppSignals::recording_stopped, this, [this](const Payload&) { on_recording_stopped(); });
    connect(&app_signals_, &AppSignals::clip_encoding_started, this, [this](const Payload&) {
        encoding_percent_ = 1;
        start_pulse();
        update_idle_display();
    });
    connect(&app_signals_, &AppSignals::clip_encoding_progress, this, &RecordingBarOverlay::on_clip_encoding_progress);
    connect(&app_signals_, &AppSignals::clip_saved, this, [this](const Payload&) { on_clip_finished(); });
    // A capture error ends the encoding display just as a saved clip does, or the percentage and
    // the pulse would stay after a clip that failed.
    connect(&app_signals_, &AppSignals::capture_error, this, [this](const Payload&) { on_clip_finished(); });
    connect(&app_signals_, &AppSignals::clip_buffer_progress, this, &RecordingBarOverlay::on_buffer_progress);
    connect(&app_signals_, &AppSignals::obs_connected, this, [this](const Payload&) { on_obs_connection(true); });
    connect(&app_signals_, &AppSignals::obs_disconnected, this, [this](const Payload&) { on_obs_connection(false); });
    // Every publisher is a settings page or dialog on the GUI thread; one elsewhere is handed over.
    config_subscription_ = bus_.subscribe(EVENT_CONFIG_CHANGED.name, [this](const Payload&) {
        QMetaObject::invokeMethod(this, [this] { on_config_changed(); });
    });
    subscribed_ = true;

    // Has to come after the timers and buttons are made, since it may start or stop the pulse
    // timer.
    update_button_state();
    update_idle_display();
    // Built because a recording started: that very recording_started was delivered before the bar
    // existed, so the running recording is read here.
    if (is_recording()) show_recording_started();
}

// closeEvent may have unsubscribed already, hence the flag. The join waits for a start still under
// way, whose thread uses the bus; the report it posts afterwards finds the QPointer empty and does
// nothing.
RecordingBarOverlay::~RecordingBarOverlay() {
    if (subscribed_) bus_.unsubscribe(EVENT_CONFIG_CHANGED.name, config_subscription_);
    if (start_thread_.joinable()) start_thread_.join();
}

bool RecordingBarOverlay::capture_active(const AppConfig& cfg) const { return cfg.capture_enabled; }

// Clips need both switches: with capture off, clip_enabled alone counts as off.
bool RecordingBarOverlay::clips_active(const AppConfig& cfg) const { return cfg.clip_enabled && capture_active(cfg); }

bool RecordingBarOverlay::is_recording() const { return capture_manager_ && capture_manager_->is_recording(); }

double RecordingBarOverlay::now() const { return options_.clock ? options_.clock() : steady_seconds(); }

void RecordingBarOverlay::publish_action(const char* action) {
    bus_.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{action});
}

// Publishes from a thread of its own, so the bar stays responsive however long the start takes.
// Until on_start_finished runs, starting_ turns away further starts and keeps the idle display
// from overwriting the starting text.
void RecordingBarOverlay::start_recording() {
    if (starting_) return;
    if (start_thread_.joinable()) start_thread_.join();  // ended: it reported back already
    starting_ = true;
    record_button_->setEnabled(false);
    set_look(record_button_, icons::RECORD_CIRCLE, DISABLED_COLOR, STARTING_TEXT, BTN_STYLE);
    status_->setText(STARTING_TEXT);
    start_thread_ = start_thread("rec-start", [bus = &bus_, self = QPointer<RecordingBarOverlay>(this)] {
        try {
            bus->publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{"toggle_recording"});
        } catch (const std::exception& e) {
            // The failure is only logged, and the report below is still posted; without it the
            // button would stay disabled and starting_ set.
            recording_bar_log().warning("Recording start failed: {}", e.what());
        }
        // Posted to the application object rather than the bar, which may be gone by then. The
        // QPointer is tested on the GUI thread, where the bar is also destroyed, so it cannot
        // vanish between test and call.
        QMetaObject::invokeMethod(qApp, [self] {
            if (self) self->on_start_finished();
        });
    });
}

void RecordingBarOverlay::on_start_finished() {
    starting_ = false;
    record_button_->setEnabled(true);
    // A start that worked is shown by recording_started, which came first; one that failed said
    // why with a capture error, and the bar goes back to its idle look.
    if (is_recording()) {
        // An empty recording_start_ means that recording_started has not been shown yet. Calling
        // this a second time would restart the duration from zero.
        if (!recording_start_) show_recording_started();
        return;
    }
    update_button_state();
    update_idle_display();
}

// An exception counts as a failed check, so the caller drops the click instead of starting without
// the libraries.
bool RecordingBarOverlay::check_media() {
    try {
        return options_.media_check ? options_.media_check() : ensure_media_libraries(config_, bus_, app_signals_);
    } catch (const std::exception& e) {
        recording_bar_log().warning("Media library check failed: {}", e.what());
        return false;
    }
}

// Fractions are cut off and negative values count as zero: 59.9 gives 00:59 and 3725 gives
// 01:02:05. Hours appear from 3600 seconds on and may take more than two digits, so 360000 gives
// 100:00:00.
std::string RecordingBarOverlay::format_duration(double seconds) {
    const auto total = static_cast<long long>(std::max(0.0, seconds));
    const long long hours = total / 3600;
    const long long minutes = total % 3600 / 60;
    const long long secs = total % 60;
    if (hours > 0) return fmt::format("{:02}:{:02}:{:02}", hours, minutes, secs);
    return fmt::format("{:02}:{:02}", minutes, secs);
}

// Seconds of recording that fit into the free space of the clip folder, or none when the space or
// the bitrate is unknown. At 8,000,000 bits per second, 1,000,000 bytes go each second, so
// 36,000,000,000 free bytes give 36000 seconds, shown as 10:00:00.
std::optional<double> RecordingBarOverlay::disk_estimate() const {
    const AppConfig cfg = config_.snapshot();
    const std::string folder = cfg.clip_directory.empty() ? default_clip_dir().string() : cfg.clip_directory;
    const std::optional<std::uint64_t> free =
        options_.free_bytes ? options_.free_bytes(folder) : storage_free_bytes(folder);
    if (!free) return std::nullopt;
    const double bytes_per_second = estimate_bitrate_bps(cfg.clip_resolution, cfg.clip_bitrate) / 8.0;
    // Written as a negation so that NaN is turned away along with zero and negative rates.
    if (!(bytes_per_second > 0)) return std::nullopt;
    return static_cast<double>(*free) / bytes_per_second;
}

void RecordingBarOverlay::update_button_state() {
    const AppConfig cfg = config_.snapshot();
    if (clips_active(cfg)) {
        set_look(clip_button_, icons::CLIP, BAR_ACCENT, cfg.obs_enabled ? "Save clip (OBS)" : "Save clip", BTN_STYLE);
        if (encoding_percent_ > 0) start_pulse();
        else stop_pulse_if_not_needed();
    } else {
        set_look(clip_button_, icons::CLIP, DISABLED_COLOR, "Clip buffer disabled \u2014 click to configure",
                 BTN_DISABLED_STYLE);
        stop_pulse_if_not_needed();
    }
    // The red look of a running recording stays as it is; on_recording_stopped calls this method
    // again to restore the button.
    if (is_recording()) return;
    if (capture_active(cfg)) {
        set_look(record_button_, icons::RECORD_CIRCLE, TEXT_COLOR, "Start recording", BTN_STYLE);
    } else {
        set_look(record_button_, icons::RECORD_CIRCLE, DISABLED_COLOR,
                 "Video capture disabled \u2014 click to configure", BTN_DISABLED_STYLE);
    }
}

// Builds a text such as "00:00 / ~10:00:00  • Buffer 40%". A clip being encoded takes the place of
// the buffer part, which is also left out at 0 and at 100 percent.
void RecordingBarOverlay::update_idle_display() {
    if (is_recording() || starting_) return;
    const AppConfig cfg = config_.snapshot();
    std::string text;
    if (cfg.obs_enabled) text += obs_connected_ ? "\u25cf " : "\u25cb ";
    text += "00:00";
    if (const std::optional<double> left = disk_estimate()) text += " / ~" + format_duration(*left);
    if (encoding_percent_ > 0) {
        text += fmt::format("  \u2022 Clip {}%", encoding_percent_);
    } else if (buffer_fill_percent_ > 0 && buffer_fill_percent_ < 100) {
        text += fmt::format("  \u2022 Buffer {}%", buffer_fill_percent_);
    }
    status_->setText(QString::fromStdString(text));
}

void RecordingBarOverlay::update_recording_display() {
    if (!is_recording() || !recording_start_) return;
    std::string text = format_duration(now() - *recording_start_);
    ++disk_update_counter_;
    // The empty text forces a reading at the first update of a recording; after that the stored
    // one serves until the fifth tick. While no estimate can be had, the text stays empty and each
    // tick tries again.
    if (disk_update_counter_ >= DISK_REFRESH_TICKS || last_remaining_text_.empty()) {
        disk_update_counter_ = 0;
        const std::optional<double> left = disk_estimate();
        last_remaining_text_ = left ? format_duration(*left) : std::string();
    }
    if (!last_remaining_text_.empty()) text += " / ~" + last_remaining_text_;
    if (encoding_percent_ > 0) text += fmt::format("  \u2022 Clip {}%", encoding_percent_);
    status_->setText(QString::fromStdString(text));
}

void RecordingBarOverlay::start_pulse() {
    // A pulse already running keeps its phase, so a clip that starts during a recording does not
    // make the record icon jump.
    if (pulse_timer_->isActive()) return;
    pulse_bright_ = true;
    pulse_timer_->start();
}

// Recording and encoding share one timer, so it stops only when neither needs it. Callers must
// clear their own state first, or the check still sees it and the pulse goes on.
void RecordingBarOverlay::stop_pulse_if_not_needed() {
    if (is_recording() || encoding_percent_ > 0) return;
    pulse_timer_->stop();
}

void RecordingBarOverlay::pulse_tick() {
    pulse_bright_ = !pulse_bright_;
    if (is_recording())
        record_button_->setIcon(svg_icon(icons::RECORD_CIRCLE, pulse_bright_ ? RECORD_RED : RECORD_DIM, 16));
    if (encoding_percent_ > 0) clip_button_->setIcon(svg_icon(icons::CLIP, pulse_bright_ ? BAR_ACCENT : TEXT_DIM, 16));
}

// The duration counts from the moment the bar learns of the recording. The idle timer gives way to
// the recording timer, so that the two do not write to the status label in turn.
void RecordingBarOverlay::show_recording_started() {
    recording_start_ = now();
    set_look(record_button_, icons::RECORD_CIRCLE, RECORD_RED, "Stop recording", BTN_RECORDING_STYLE);
    disk_update_counter_ = 0;
    last_remaining_text_.clear();
    idle_timer_->stop();
    recording_timer_->start();
    start_pulse();
    update_recording_display();
}

void RecordingBarOverlay::on_recording_started() {
    // Done before the bar is made visible: that may open the modal setup dialog, and the running
    // recording should be on display by then.
    show_recording_started();
    if (!isVisible()) {
        set_wants_visible(true);
        raise();
    }
}

// Relies on the manager no longer reporting a recording when the signal arrives: the pulse, button
// and idle updates below return early while it does. recording_start_ is emptied so that the next
// start is recognised as new.
void RecordingBarOverlay::on_recording_stopped() {
    recording_timer_->stop();
    recording_start_.reset();
    last_remaining_text_.clear();
    stop_pulse_if_not_needed();
    update_button_state();
    update_idle_display();
    idle_timer_->start();
}

// 30 of 120 gives 25 percent. A payload without numbers counts as 0 of 1 and a total of zero skips
// the division; both show 1 percent, and anything over 100 is capped.
void RecordingBarOverlay::on_clip_encoding_progress(const Payload& payload) {
    const auto* info = payload.get<ClipEncodingInfo>();
    const std::int64_t written = info ? info->written.value_or(0) : 0;
    const std::int64_t total = info ? info->total.value_or(1) : 1;
    // At least 1 while a clip encodes: 0 is the "no clip encoding" state.
    encoding_percent_ = total == 0 ? 1 : static_cast<int>(std::clamp<std::int64_t>(written * 100 / total, 1, 100));
    // During a recording the one-second timer picks up the new percentage instead.
    if (!is_recording()) update_idle_display();
}

void RecordingBarOverlay::on_clip_finished() {
    encoding_percent_ = 0;
    stop_pulse_if_not_needed();
    // The pulse may have stopped in its dim phase, so the bright icon is put back.
    if (clips_active(config_.snapshot())) clip_button_->setIcon(svg_icon(icons::CLIP, BAR_ACCENT, 16));
    if (!is_recording()) update_idle_display();
}

void RecordingBarOverlay::on_buffer_progress(const Payload& payload) {
    const auto* info = payload.get<ClipBufferProgress>();
    // A payload of another type counts as an empty buffer, which hides the buffer part of the
    // text.
    buffer_fill_percent_ = info ? info->fill_pct : 0;
    if (!is_recording() && encoding_percent_ == 0) update_idle_display();
}

void RecordingBarOverlay::on_obs_connection(bool connected) {
    obs_connected_ = connected;
    update_idle_display();
}

void RecordingBarOverlay::on_config_changed() {
    update_button_state();
    if (!is_recording()) update_idle_display();
}

void RecordingBarOverlay::on_clip_clicked() {
    const AppConfig cfg = config_.snapshot();
    if (!clips_active(cfg)) {
        emit open_settings();
        return;
    }
    // Only the built-in capture depends on the media libraries, so with OBS the check is skipped.
    if (!cfg.obs_enabled && !check_media()) return;
    publish_action("save_clip");
}

void RecordingBarOverlay::on_record_clicked() {
    if (starting_) return;
    // Tested before the settings, so that a running recording can still be stopped after capture
    // was switched off in the configuration.
    if (is_recording()) {
        publish_action("toggle_recording");
        return;
    }
    const AppConfig cfg = config_.snapshot();
    if (!capture_active(cfg)) {
        emit open_settings();
        return;
    }
    // With OBS the toggle is published at once, without the library check, the webcam wait or the
    // starting text.
    if (cfg.obs_enabled) {
        publish_action("toggle_recording");
        return;
    }
    if (!check_media()) return;
    if (cfg.clip_webcam_enabled) {
        wait_for_webcam([this] { start_recording(); });
    } else {
        start_recording();
    }
}

// Keeps the action until poll_webcam sees a frame. Another click while waiting replaces the action
// and starts the time limit afresh, so one recording start at most is pending.
void RecordingBarOverlay::wait_for_webcam(std::function<void()> ready) {
    webcam_callback_ = std::move(ready);
    webcam_wait_start_ = now();
    status_->setText("Waiting for webcam...");
    if (capture_manager_) capture_manager_->start_webcam();
    webcam_poll_->stop();
    webcam_poll_->start();
}

void RecordingBarOverlay::poll_webcam() {
    if (!webcam_callback_) {
        webcam_poll_->stop();
        return;
    }
    const std::shared_ptr<CaptureWebcam> camera = capture_manager_ ? capture_manager_->webcam() : nullptr;
    // A camera object alone is not enough: the start waits until a first frame has been delivered.
    if (camera && camera->latest_frame()) {
        webcam_poll_->stop();
        status_->clear();
        // The stored action is emptied before it runs, so a later poll cannot run it again and the
        // action itself may begin a new wait.
        std::function<void()> ready = std::exchange(webcam_callback_, nullptr);
        ready();
        return;
    }
    // Giving up drops the action, so no recording starts without the webcam. Polls come every 200
    // ms, so this happens at the first one past ten seconds, also when there is no capture
    // manager.
    if (now() - webcam_wait_start_ > WEBCAM_WAIT_S) {
        webcam_poll_->stop();
        status_->setText(WEBCAM_TIMEOUT_TEXT);
        webcam_callback_ = nullptr;
        webcam_timeout_label_->start();
    }
}

void RecordingBarOverlay::clear_webcam_timeout() {
    // Another text may have been written in the three seconds since, and that one must stay.
    if (status_->text() == WEBCAM_TIMEOUT_TEXT) status_->clear();
}

void RecordingBarOverlay::set_wants_visible(bool visible) {
    // The base class goes first, so the request to show the bar is handled before the setup dialog
    // blocks this call.
    OverlayWidget::set_wants_visible(visible);
    if (visible) consider_setup_dialog();
}

void RecordingBarOverlay::consider_setup_dialog() {
    // This flag covers the life of the bar and the configuration value later runs. As exec runs an
    // event loop, a recording that starts while the dialog is open can lead back here, and the
    // flag set beforehand prevents a second dialog.
    if (setup_considered_) return;
    setup_considered_ = true;
    if (config_.get(&AppConfig::recording_bar_setup_shown)) return;
    // Marked before it shows: at most once, even if the program ends while it is open.
    config_.set(&AppConfig::recording_bar_setup_shown, true);

    QDialog dialog;
    // Opened from an always-on-top overlay over the game: it must stand above both, or it would
    // open beneath the overlays and fall behind the game at the next key.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setWindowTitle("Recording Setup");
    dialog.setFixedWidth(380);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setSpacing(12);
    auto* text = new QLabel(
        "To use screenshot, clip, and recording features, you may need to download dependencies and configure "
        "video settings.",
        &dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* dismiss = new QPushButton("Dismiss", &dialog);
    auto* settings = new QPushButton("Open Settings", &dialog);
    settings->setObjectName("accentButton");
    connect(dismiss, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(settings, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(dismiss);
    buttons->addWidget(settings);
    layout->addLayout(buttons);
    // Once it is up (exec shows it modal), it takes the keyboard from the game.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.raise();
        dialog.activateWindow();
    });
    // Dismissing or closing the dialog ends it as rejected, and nothing further happens.
    if (dialog.exec() == QDialog::Accepted) emit open_settings();
}

void RecordingBarOverlay::stop_timers() {
    recording_timer_->stop();
    idle_timer_->stop();
    pulse_timer_->stop();
    webcam_poll_->stop();
    webcam_timeout_label_->stop();
}

// Timers stop and the pending webcam action is dropped, so a closed bar cannot start a recording
// later. Clearing subscribed_ keeps the destructor from unsubscribing a second time; a start
// thread still running is joined there, not here.
void RecordingBarOverlay::closeEvent(QCloseEvent* event) {
    stop_timers();
    webcam_callback_ = nullptr;
    if (subscribed_) {
        bus_.unsubscribe(EVENT_CONFIG_CHANGED.name, config_subscription_);
        subscribed_ = false;
    }
    OverlayWidget::closeEvent(event);
}

}  // namespace quillane
