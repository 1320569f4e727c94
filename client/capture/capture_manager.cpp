/*
 * Turns the player's own globals, hotkeys and settings changes into screenshots, clips and
 * recordings. Bus handlers registered in the constructor start the work. Captured frames pass
 * through on_capture_frame to the encode pipeline or, failing that, the JPEG buffer, and to a
 * running recording. With OBS mode on, clips and recordings go to the OBS object instead.
 * lifecycle_mutex_ orders starts, stops and settings changes, and has to be recursive because
 * apply_held_back calls on_config_changed while holding it. components_mutex_ guards the
 * exchangeable component pointers, and trigger_mutex_ the cooldown times and the pending clip
 * timer.
 */
#include "capture/capture_manager.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include "auth/auth_events.h"
#include "auth/oauth_client.h"
#include "capture/capture_constants.h"
#include "capture/capture_events.h"
#include "capture/capture_paths.h"
#include "capture/capture_picture.h"
#include "capture/ffmpeg_discovery.h"
#include "capture/game_frame.h"
#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_time.h"
#include "core/civil_time.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/iso_time.h"
#include "core/logging.h"
#include "core/threads.h"
#include "hotkeys/hotkey_events.h"
#include "ocr/frames/capture_backends.h"
#include "ocr/frames/frame_distributor.h"
#include "platform/game_window.h"
#include "platform/platform.h"

namespace quillane {
namespace {

const Logger& capture_manager_log() { return get_logger("CaptureManager"); }

// Default for clock_. The steady clock never jumps when the system time is set, so cooldowns and
// elapsed times stay right; its values mean nothing as a date.
double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The settings a screenshot is written with, taken together.
struct ScreenshotSettings {
    std::filesystem::path directory;
    bool daily_subfolder = true;
    ScreenshotOptions options;
};

// One config.read collects every field, so a settings change in between cannot mix old and new
// values. The background comes from the manager instead, since it is already decoded there.
ScreenshotSettings screenshot_settings(const SharedConfig& config, std::shared_ptr<const cv::Mat> background) {
    ScreenshotSettings s = config.read([](const AppConfig& c) {
        ScreenshotSettings read;
        read.directory = c.screenshot_directory;
        read.daily_subfolder = c.screenshot_daily_subfolder;
        read.options.blur_regions = blur_regions_from_json(c.capture_blur_regions);
        // Screenshots share the clip resolution and scaling settings. With no preset for the key
        // the target stays empty and the captured size is kept.
        read.options.target_resolution = resolution_preset(c.clip_resolution);
        read.options.size_pct = static_cast<int>(c.screenshot_size_pct);
        read.options.scaling = c.clip_scaling;
        return read;
    });
    // Copying a cv::Mat shares its pixels by reference count, so the options stay valid when
    // load_background later puts another picture in place.
    if (background) s.options.background = *background;
    return s;
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// above 127 would give where char is signed.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string device_label(const std::string& device) { return device.empty() ? "default" : device; }

// Types for which the minimum value of the capture conditions does not count, so they pass
// whatever their event value is.
bool value_exempt(GlobalType type) {
    return type == GlobalType::PVP || type == GlobalType::TIER || type == GlobalType::DISCOVERY ||
           type == GlobalType::RARE_ITEM;
}

// The braces fill CaptureConditions by position: minimum value, types, HoF flag, cooldown.
// Reordering that struct's fields would break this and clip_conditions, possibly without a compile
// error.
CaptureConditions screenshot_conditions(const AppConfig& c) {
    return {c.screenshot_min_ped, c.screenshot_global_types, c.screenshot_hof_only, c.screenshot_cooldown_s};
}

CaptureConditions clip_conditions(const AppConfig& c) {
    return {c.clip_min_ped, c.clip_global_types, c.clip_hof_only, c.clip_cooldown_s};
}

// The keep-ready setting counts only while the webcam itself is enabled. Both the current and the
// previous settings are judged by this rule, so that they can be compared.
bool keep_ready(bool keep, bool webcam) { return keep && webcam; }

// Game-only audio is Windows' process loopback (Windows 10 version 2004 on); elsewhere the system
// audio device is all there is.
#ifdef _WIN32
constexpr const char* PROCESS_AUDIO_UNSUPPORTED = "Process audio capture not supported on this Windows version";
#else
constexpr const char* PROCESS_AUDIO_UNSUPPORTED =
    "Game-only audio capture needs Windows — recording the system audio device instead";
#endif

}  // namespace

// A timestamp of zero ticks means that the event has no time of its own; the caller then gets none
// rather than a date at the clock's epoch.
std::optional<CaptureTime> global_time(const GlobalEvent& event) {
    if (event.timestamp.time_since_epoch().count() == 0) return std::nullopt;
    return event.timestamp;
}

// Holds just the settings whose change has to reach running components, cast to the types those
// use. apply_change compares two of these, so a setting that needs a restart or a switch must be
// added here as well. Settings read at the moment of use, such as the screenshot folder, need no
// place in it.
CaptureConfigSnapshot CaptureConfigSnapshot::of(const AppConfig& c) {
    CaptureConfigSnapshot s;
    s.obs_enabled = c.obs_enabled;
    s.capture_enabled = c.capture_enabled;
    s.clip_enabled = c.clip_enabled;
    s.clip_fps = static_cast<int>(c.clip_fps);
    s.clip_buffer_seconds = static_cast<int>(c.clip_buffer_seconds);
    s.clip_webcam_enabled = c.clip_webcam_enabled;
    s.clip_webcam_device = static_cast<int>(c.clip_webcam_device);
    s.clip_webcam_fps = static_cast<int>(c.clip_webcam_fps);
    s.clip_webcam_keep_ready = c.clip_webcam_keep_ready;
    s.clip_audio_enabled = c.clip_audio_enabled;
    s.clip_audio_device = c.clip_audio_device;
    s.clip_audio_process_capture = c.clip_audio_process_capture;
    s.clip_mic_enabled = c.clip_mic_enabled;
    s.clip_mic_device = c.clip_mic_device;
    s.capture_preview_background = c.capture_preview_background;
    s.clip_video_encoder = c.clip_video_encoder;
    s.clip_resolution = c.clip_resolution;
    s.clip_bitrate = c.clip_bitrate;
    s.clip_encode_first = c.clip_encode_first;
    return s;
}

// Seconds between a chat line's time and now. Line times are local clock readings, so now is
// converted to local parts first, and its fraction, which those parts cannot hold, is added at the
// end. A line of 18:04:59 seen at 18:05:00.250 gives 1 + 0.25 = 1.25.
double detection_lag(CaptureTime line_time, std::chrono::system_clock::time_point now) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(now);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(whole);
    const std::tm tm = local_parts(seconds);
    // tm_sec may be 60 in a leap second, which is lowered to 59 to stay an ordinary time of day.
    const auto local =
        make_chat_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59));
    // Without a valid local time there is nothing to compare, and 0 is returned; the result is
    // only written to the log.
    if (!local) return 0.0;
    return std::chrono::duration<double>(*local - line_time).count() +
           std::chrono::duration<double>(now - whole).count();
}

// Checks the conditions without recording anything: the caller stores the new last_time itself,
// under the same lock as this check. last_time and now must come from the same clock.
bool check_capture_conditions(const GlobalEvent& event, const CaptureConditions& conditions, double last_time,
                              double now) {
    if (conditions.hof_only && !event.is_hof) return false;
    // An empty list lets every type through. Otherwise the event type's text must equal one of the
    // entries exactly, including its case.
    if (!conditions.global_types.empty()) {
        const std::string_view type = to_text(event.global_type);
        if (std::find(conditions.global_types.begin(), conditions.global_types.end(), type) ==
            conditions.global_types.end())
            return false;
    }
    // The minimum is inclusive: with 50 set, 49.99 fails and 50 passes. A minimum of 0 or less
    // switches the test off.
    if (conditions.min_ped > 0 && !value_exempt(event.global_type) && event.value < conditions.min_ped) return false;
    // A last_time of 0 means that nothing was captured yet, so the first event is never held back.
    // With a cooldown of 10 and a last capture at 100, an event at 109.9 fails and one at 110
    // passes.
    if (conditions.cooldown_s > 0 && last_time > 0 && now - last_time < conditions.cooldown_s) return false;
    return true;
}

// Options left empty get the real platform, components, timers and clock. The manager is still
// being built when make_recording receives it, so the recording may keep the reference but must
// not call through it yet. The bus subscriptions come last in the body, because a handler may run
// as soon as it is registered and needs the background, snapshot and name in place.
CaptureManager::CaptureManager(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                               OAuthClient* oauth, CaptureManagerOptions options)
    : config_(config),
      bus_(bus),
      frame_distributor_(std::move(frame_distributor)),
      oauth_(oauth),
      platform_(options.platform ? options.platform : &backend()),
      components_(options.components ? std::move(options.components) : std::make_shared<CaptureComponents>()),
      timers_(options.timers ? std::move(options.timers) : std::make_shared<ThreadCaptureTimers>()),
      clock_(options.clock ? std::move(options.clock) : std::function<double()>(monotonic_seconds)),
      save_exit_wait_(options.save_exit_wait),
      find_model_(std::move(options.find_model)),
      obs_(components_->make_obs_mode()),
      recording_(components_->make_recording(*this)),
      clips_(components_->make_clip_saver()),
      frame_buffer_(static_cast<int>(config.get(&AppConfig::clip_buffer_seconds)),
                    static_cast<int>(config.get(&AppConfig::clip_fps))) {
    load_background();
    snapshot_ = CaptureConfigSnapshot::of(config_.snapshot());
    // A sign-in that happened before this object existed sends it no event, so the name is fetched
    // once here; on_auth_changed keeps it current from then on.
    if (oauth_)
        if (auto state = oauth_->auth_state()) in_game_name_ = state->eu_name;
    obs_->on_recording_ended([this] { recording_ended(); });
    bus_tokens_.emplace_back(EVENT_GLOBAL.name,
                             bus_.subscribe(EVENT_GLOBAL, [this](const GlobalEvent& event) { on_global(event); }));
    bus_tokens_.emplace_back(
        EVENT_AUTH_STATE_CHANGED.name,
        bus_.subscribe(EVENT_AUTH_STATE_CHANGED, [this](const AuthState& state) { on_auth_changed(state); }));
    bus_tokens_.emplace_back(
        EVENT_HOTKEY_TRIGGERED.name,
        bus_.subscribe(EVENT_HOTKEY_TRIGGERED.name, [this](const Payload& data) { on_hotkey(data); }));
    bus_tokens_.emplace_back(EVENT_CONFIG_CHANGED.name,
                             bus_.subscribe(EVENT_CONFIG_CHANGED, [this](const SharedConfig& changed) {
                                 on_config_changed(changed.snapshot());
                             }));
}

// The order matters. Unsubscribing first keeps new triggers out, and stop() then clears running_,
// so a held-back change arriving this late only refreshes snapshot_. The OBS callback is removed
// before the stopper threads are drained, because that callback adds a thread to the list. Those
// threads use members, so they are joined before any member is destroyed.
CaptureManager::~CaptureManager() {
    for (const auto& [event, token] : bus_tokens_) bus_.unsubscribe(event, token);
    stop();
    timers_.reset();  // the real timers join their threads here, while every member still lives
    // The recording and the OBS mode call back into the manager from threads of their own.
    obs_->on_recording_ended({});
    recording_->wait_finished();
    drain_stoppers();
}

double CaptureManager::now() const { return clock_(); }

// Works once per object: a second call returns, and so does a call after stop(), since stopped_ is
// not cleared again. Exactly one mode is started: OBS, internal capture, or with capture off just
// a webcam that is to be kept ready.
void CaptureManager::start() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (running_.load() || stopped_.load()) return;
    running_.store(true);
    const AppConfig cfg = config_.snapshot();
    recording_->recover_leftovers();
    if (cfg.capture_enabled && cfg.obs_enabled) {
        obs_->start();
    } else if (cfg.capture_enabled) {
        internal_start(cfg);
    } else if (keep_ready(cfg.clip_webcam_keep_ready, cfg.clip_webcam_enabled)) {
        start_webcam(cfg);
    }
    capture_manager_log().info("Capture manager started (screenshot={}, capture={}, clip={}, obs={})",
                               cfg.screenshot_enabled, cfg.capture_enabled, cfg.clip_enabled, cfg.obs_enabled);
}

// May be called repeatedly: the components are torn down only the first time, when running_ was
// still true, while the wait for saves happens on each call. The lifecycle lock is released before
// that wait, so other threads needing it are not held up by a slow save.
void CaptureManager::stop() {
    // The deadline is fixed on entry, so the time spent stopping the components counts against the
    // wait for saves.
    const auto save_deadline = std::chrono::steady_clock::now() + save_exit_wait_;
    cancel_pending_clip();
    {
        std::lock_guard lifecycle(lifecycle_mutex_);
        const bool was_running = running_.exchange(false);
        stopped_.store(true);
        if (was_running) {
            // Closes the encoder's input at once: its hidden video is then complete even when the
            // program ends before the finalisation does, and the next start finishes it.
            if (recording_->running()) recording_->stop_for_exit();
            // A global handled after the first cancel but before the lock was taken may have armed
            // a new timer; this second cancel catches it.
            cancel_pending_clip();
            obs_->stop();
            stop_frame_subscription();
            stop_audio();
            stop_mic();
            stop_webcam();
            frame_buffer_.clear();
            capture_manager_log().info("Capture manager stopped");
        }
    }
    // The segments a clip save joins stay on disk while it holds them, so a save asked for just
    // before the exit finishes its file even though the pipeline has stopped.
    wait_for_saves(save_deadline);
    frame_buffer_.clear();
}

// The settings decide which side is asked: the OBS object only when capture and OBS mode are both
// on, otherwise the internal recording.
bool CaptureManager::is_recording() const {
    const bool obs = config_.read([](const AppConfig& c) { return c.capture_enabled && c.obs_enabled; });
    return obs ? obs_->recording() : recording_->running();
}

// Hands out shared ownership, so the caller's audio object stays alive even if a settings change
// removes it from the manager meanwhile. It may already have been stopped by then.
std::shared_ptr<CaptureAudio> CaptureManager::game_audio() const {
    std::lock_guard lock(components_mutex_);
    return audio_;
}

std::shared_ptr<CaptureAudio> CaptureManager::microphone() const {
    std::lock_guard lock(components_mutex_);
    return mic_;
}

// Opens only what is missing, so it can be called with capture already running. The subscription
// needs the check here because start_frame_subscription would subscribe a second time;
// start_webcam makes its own check. Audio or a microphone that failed to open earlier is still
// null and gets another try.
void CaptureManager::ensure_recording_inputs() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    const AppConfig cfg = config_.snapshot();
    if (!subscription_) start_frame_subscription(cfg);
    if (!game_audio() && cfg.clip_audio_enabled) start_audio(cfg);
    if (!microphone() && cfg.clip_mic_enabled) start_mic(cfg);
    start_webcam(cfg);
}

// Every input is asked to start and checks its own setting, so disabled ones stay closed. The
// webcam also needs clips or keep-ready to be on.
void CaptureManager::internal_start(const AppConfig& cfg) {
    start_frame_subscription(cfg);
    start_audio(cfg);
    start_mic(cfg);
    start_webcam_if_clip_active(cfg);
}

// The pending clip is cancelled first, so that its timer does not fire on an emptied buffer. The
// webcam stays open if the current settings still need it.
void CaptureManager::internal_stop() {
    cancel_pending_clip();
    const AppConfig cfg = config_.snapshot();
    stop_frame_subscription();
    stop_audio();
    stop_mic();
    release_webcam_if_not_needed(cfg);
    frame_buffer_.clear();
}

// Expects no live subscription, so callers stop the old one first. A rate of 0 or less becomes 1,
// and without a distributor nothing is started.
void CaptureManager::start_frame_subscription(const AppConfig& cfg) {
    const int fps = std::max(1, static_cast<int>(cfg.clip_fps));
    if (!frame_distributor_) return;
    const std::string backend_name = resolve_clip_backend(cfg.clip_capture_backend, fps);
    capture_manager_log().info("Video capture ready (backend={}, fps={})", backend_name, fps);
    frame_distributor_->boost("capture_manager", fps, backend_name);
    boosted_ = true;
    subscription_ = frame_distributor_->subscribe(
        "capture-buffer", [this](const BgrFrame& frame, double timestamp) { on_capture_frame(frame, timestamp); }, fps);
    // Frames can arrive from the subscription before pipeline_ is set; on_capture_frame puts them
    // into the JPEG buffer. If the pipeline fails to start, the pointer stays null and that buffer
    // serves for good.
    if (cfg.clip_encode_first) {
        std::shared_ptr<EncodePipeline> pipeline;
        try {
            pipeline = components_->start_encode_pipeline(fps, background());
        } catch (const std::exception& e) {
            capture_manager_log().warning("Encode-first pipeline unavailable: {}", e.what());
        }
        // The pipeline was started without this lock, because on_capture_frame takes it for each
        // frame and would wait through the whole start.
        std::lock_guard lock(components_mutex_);
        pipeline_ = std::move(pipeline);
    } else {
        capture_manager_log().info("Encode-first disabled in config — using JPEG buffer");
    }
}

// The subscription goes before the pipeline, so that no new frames head for something being
// stopped. A frame callback already under way holds its own shared pointer, so the pipeline object
// cannot vanish beneath it.
void CaptureManager::stop_frame_subscription() {
    if (frame_distributor_) {
        if (subscription_) frame_distributor_->unsubscribe(subscription_);
        subscription_.reset();
        frame_distributor_->unboost("capture_manager");
    }
    boosted_ = false;
    std::shared_ptr<EncodePipeline> pipeline;
    {
        std::lock_guard lock(components_mutex_);
        // Taking the pointer out under the lock and stopping it outside keeps the frame callback
        // from waiting for the encoder to stop.
        pipeline.swap(pipeline_);
    }
    if (pipeline) pipeline->stop();
}

// Tries game-only audio first if it is chosen, then the system device. On failure audio_ becomes
// null and capture goes on without sound. The old pointer is replaced without a call to stop(), so
// callers make sure that no buffer is active.
void CaptureManager::start_audio(const AppConfig& cfg) {
    if (!cfg.clip_audio_enabled) return;
    if (cfg.clip_audio_process_capture) {
        if (auto process = try_process_audio()) {
            std::lock_guard lock(components_mutex_);
            audio_ = std::move(process);
            return;
        }
    }
    std::shared_ptr<CaptureAudio> buffer;
    try {
        buffer = components_->open_loopback_audio(cfg.clip_audio_device);
        if (buffer) capture_manager_log().info("System audio ready (device={})", device_label(cfg.clip_audio_device));
        else capture_manager_log().warning("System audio capture unavailable: {}", "not in this build");
    } catch (const std::exception& e) {
        capture_manager_log().warning("System audio capture unavailable: {}", e.what());
        buffer.reset();
    }
    std::lock_guard lock(components_mutex_);
    audio_ = std::move(buffer);
}

// Returns null whenever game-only audio cannot be had, and the caller then uses or keeps the
// device. Only a game window not yet found asks for another try; the other failures are final
// until audio is started again. It locks components_mutex_ itself, so on_capture_frame releases
// that mutex before calling.
std::shared_ptr<CaptureAudio> CaptureManager::try_process_audio() {
    if (!components_->process_audio_supported()) {
        capture_manager_log().info("{}", PROCESS_AUDIO_UNSUPPORTED);
        return nullptr;
    }
    const std::optional<WindowId> window = frame_distributor_ ? frame_distributor_->game_hwnd() : std::nullopt;
    if (!window) {
        capture_manager_log().info("Process audio: game window not found yet — will retry when found");
        std::lock_guard lock(components_mutex_);
        // The next captured frame takes this flag and calls here again. While the window stays
        // missing, each try sets the flag anew, so the search goes on frame by frame.
        process_audio_retry_ = true;
        return nullptr;
    }
    const std::uint32_t pid = components_->process_id_for_window(*window);
    if (pid == 0) {
        capture_manager_log().warning("Process audio: could not get PID for hwnd {}", *window);
        return nullptr;
    }
    try {
        auto buffer = components_->open_process_audio(pid);
        if (buffer) capture_manager_log().info("Process audio capture active (PID={}, game audio only)", pid);
        return buffer;
    } catch (const std::exception& e) {
        capture_manager_log().warning("Process audio capture failed, falling back to device: {}", e.what());
        return nullptr;
    }
}

// Stopping audio may block, and callers include the frame callback and settings changes under the
// lifecycle lock. The thread's function shares ownership of the buffer, so it lives until its stop
// has finished. The thread is kept in the list for drain_stoppers to join.
void CaptureManager::stop_in_background(std::shared_ptr<CaptureAudio> buffer, const char* thread_name) {
    if (!buffer) return;
    std::lock_guard lock(stoppers_mutex_);
    stoppers_.push_back(start_jthread(thread_name, [buffer = std::move(buffer)](std::stop_token) { buffer->stop(); }));
}

// A body may use the manager without owning it, since the destructor joins these threads before
// the members go.
void CaptureManager::run_in_background(const char* thread_name, std::function<void()> body) {
    std::lock_guard lock(stoppers_mutex_);
    stoppers_.push_back(start_jthread(thread_name, [body = std::move(body)](std::stop_token) { body(); }));
}

// The list is moved out so that the joins happen without stoppers_mutex_. A thread being joined
// may itself need that mutex: a held-back change can reach stop_audio and from there
// stop_in_background, which would deadlock. The bodies ignore their stop token, so each runs to
// its end.
void CaptureManager::drain_stoppers() {
    std::list<std::jthread> stoppers;
    {
        std::lock_guard lock(stoppers_mutex_);
        stoppers.swap(stoppers_);
    }
    stoppers.clear();  // joins each
}

void CaptureManager::stop_audio() {
    std::shared_ptr<CaptureAudio> buffer;
    {
        std::lock_guard lock(components_mutex_);
        buffer.swap(audio_);
        // Clearing the retry flag keeps a later frame from opening game audio again after audio
        // was switched off.
        process_audio_retry_ = false;
    }
    stop_in_background(std::move(buffer), "audio-stop");
}

// On failure mic_ is left null, and ensure_recording_inputs tries again when a recording needs it.
// Like start_audio, it replaces the pointer without stopping an old buffer.
void CaptureManager::start_mic(const AppConfig& cfg) {
    if (!cfg.clip_mic_enabled) return;
    std::shared_ptr<CaptureAudio> buffer;
    try {
        buffer = components_->open_microphone(cfg.clip_mic_device);
        if (buffer) {
            capture_manager_log().info("Microphone ready (device={})", device_label(cfg.clip_mic_device));
            if (cfg.clip_audio_noise_suppression) report_missing_noise_model();
        } else capture_manager_log().warning("Microphone capture unavailable: {}", "not in this build");
    } catch (const std::exception& e) {
        capture_manager_log().warning("Microphone capture unavailable: {}", e.what());
        buffer.reset();
    }
    std::lock_guard lock(components_mutex_);
    mic_ = std::move(buffer);
}

// Warns at most once per manager. The first check skips the file search after a warning, and the
// exchange lets just one of two simultaneous callers write it. While the model is found the flag
// stays unset, so a model removed later is still reported at the next microphone start.
void CaptureManager::report_missing_noise_model() {
    if (noise_model_reported_.load()) return;
    const bool present = find_model_ ? find_model_().has_value() : find_rnnoise_model().has_value();
    if (present || noise_model_reported_.exchange(true)) return;
    const FfmpegPlaces places = default_ffmpeg_places();
    capture_manager_log().warning(
        "Noise suppression is on, but its model {} is neither in {} nor in {}: microphone tracks are made without "
        "it until the file is there",
        RNNOISE_MODEL_NAME, places.user_bin.string(), places.program_bin.string());
}

void CaptureManager::stop_mic() {
    std::shared_ptr<CaptureAudio> buffer;
    {
        std::lock_guard lock(components_mutex_);
        buffer.swap(mic_);
    }
    stop_in_background(std::move(buffer), "mic-stop");
}

// For callers outside the lifecycle lock. The overload with a configuration takes no lifecycle
// lock and expects its caller to hold it.
void CaptureManager::start_webcam() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    start_webcam(config_.snapshot());
}

// Does nothing with the webcam disabled or already open, so a change of device or rate needs
// stop_webcam first.
void CaptureManager::start_webcam(const AppConfig& cfg) {
    if (!cfg.clip_webcam_enabled || webcam()) return;
    // A webcam rate of 0 or less follows the clip rate: 0 with clips at 30 gives 30. The clip rate
    // itself counts as at least 1.
    const int fps =
        cfg.clip_webcam_fps > 0 ? static_cast<int>(cfg.clip_webcam_fps) : std::max(1, static_cast<int>(cfg.clip_fps));
    std::shared_ptr<CaptureWebcam> camera;
    try {
        camera = components_->open_webcam(static_cast<int>(cfg.clip_webcam_device), fps);
        if (camera) capture_manager_log().info("Webcam ready (device={})", cfg.clip_webcam_device);
        else capture_manager_log().warning("Webcam capture unavailable: {}", "not in this build");
    } catch (const std::exception& e) {
        capture_manager_log().warning("Webcam capture unavailable: {}", e.what());
        camera.reset();
    }
    std::lock_guard lock(components_mutex_);
    webcam_ = std::move(camera);
}

std::shared_ptr<CaptureWebcam> CaptureManager::webcam() const {
    std::lock_guard lock(components_mutex_);
    return webcam_;
}

void CaptureManager::start_webcam_if_clip_active(const AppConfig& cfg) {
    if (cfg.clip_enabled || cfg.clip_webcam_keep_ready) start_webcam(cfg);
}

// Keeps the camera open while clips use it or it is to be kept ready, both only with the webcam
// enabled. The settings passed in must be the new ones.
void CaptureManager::release_webcam_if_not_needed(const AppConfig& cfg) {
    if ((cfg.clip_enabled && cfg.clip_webcam_enabled) ||
        keep_ready(cfg.clip_webcam_keep_ready, cfg.clip_webcam_enabled))
        return;
    stop_webcam();
}

// The camera is taken out under the lock but stopped on the calling thread outside it, so it is
// closed before a following start_webcam opens it with new settings.
void CaptureManager::stop_webcam() {
    std::shared_ptr<CaptureWebcam> camera;
    {
        std::lock_guard lock(components_mutex_);
        camera.swap(webcam_);
    }
    if (camera) camera->stop();
}

// Used while capture is off, when keep-ready is the only reason for an open camera. It acts on the
// combined state: with keep-ready set throughout, enabling the webcam opens it and disabling it
// closes it. If the state stays on, only a new device or rate causes a restart.
void CaptureManager::handle_keep_ready_change(const AppConfig& cfg, const CaptureConfigSnapshot& before) {
    const bool now_ready = keep_ready(cfg.clip_webcam_keep_ready, cfg.clip_webcam_enabled);
    const bool was_ready = keep_ready(before.clip_webcam_keep_ready, before.clip_webcam_enabled);
    if (now_ready && !was_ready) {
        start_webcam(cfg);
    } else if (was_ready && !now_ready) {
        stop_webcam();
    } else if (now_ready &&
               (cfg.clip_webcam_device != before.clip_webcam_device || cfg.clip_webcam_fps != before.clip_webcam_fps)) {
        stop_webcam();
        start_webcam(cfg);
    }
}

// The settings last applied, which differ from the current configuration while a change is held
// back by a recording.
CaptureConfigSnapshot CaptureManager::config_snapshot() const {
    std::lock_guard lifecycle(lifecycle_mutex_);
    return snapshot_;
}

// Compares the new settings with snapshot_, the ones in effect, and moves snapshot_ on only after
// they are applied. If the rate goes from 30 to 60 during a recording, snapshot_ keeps 30, and the
// comparison at the end still finds the difference. Several changes during one recording are thus
// applied together, as the final settings.
void CaptureManager::on_config_changed(const AppConfig& cfg) {
    std::lock_guard lifecycle(lifecycle_mutex_);
    // With nothing running there is nothing to adjust, and start() reads the configuration afresh.
    if (!running_.load()) {
        snapshot_ = CaptureConfigSnapshot::of(cfg);
        change_held_back_ = false;
        return;
    }
    if (recording_->running() || obs_->recording()) {
        // Not applied to the running components and not folded into the snapshot, so that the
        // difference is applied once the recording ends.
        capture_manager_log().debug("Configuration change during a recording: applied when it stops");
        change_held_back_ = true;
        return;
    }
    const CaptureConfigSnapshot before = snapshot_;
    change_held_back_ = false;
    apply_change(cfg, before);
    snapshot_ = CaptureConfigSnapshot::of(cfg);
}

// Goes from the widest change to the narrowest. A switch of capture or of OBS mode starts or stops
// whole modes from cfg and returns. The comparisons after the early returns are reached only if
// internal capture was on before and still is. Called with the lifecycle lock held and no
// recording running.
void CaptureManager::apply_change(const AppConfig& cfg, const CaptureConfigSnapshot& before) {
    const auto& log = capture_manager_log();
    if (cfg.capture_enabled != before.capture_enabled) {
        if (cfg.capture_enabled) {
            if (cfg.obs_enabled) {
                log.info("Video capture enabled — starting OBS mode");
                obs_->start();
            } else {
                log.info("Video capture enabled — starting internal capture");
                internal_start(cfg);
            }
        } else {
            log.info("Video capture disabled — stopping all capture");
            cancel_pending_clip();
            obs_->stop();
            stop_frame_subscription();
            stop_audio();
            stop_mic();
            release_webcam_if_not_needed(cfg);
            frame_buffer_.clear();
        }
        return;
    }
    if (cfg.obs_enabled != before.obs_enabled) {
        if (cfg.obs_enabled && cfg.capture_enabled) {
            log.info("OBS mode enabled — stopping internal capture");
            internal_stop();
            obs_->start();
        } else {
            log.info("OBS mode disabled — stopping OBS client");
            obs_->stop();
            // Leaving OBS mode goes back to internal capture, or with capture off to a webcam that
            // is kept ready.
            if (cfg.capture_enabled) internal_start(cfg);
            else if (keep_ready(cfg.clip_webcam_keep_ready, cfg.clip_webcam_enabled)) start_webcam(cfg);
        }
        return;
    }
    if (cfg.capture_enabled && cfg.obs_enabled) {
        obs_->settings_changed(cfg);
        return;
    }
    if (!cfg.capture_enabled) {
        handle_keep_ready_change(cfg, before);
        return;
    }

    // Taking the new settings through the same conversion as the old ones means that both sides
    // are compared in the same types.
    const CaptureConfigSnapshot after = CaptureConfigSnapshot::of(cfg);
    const bool fps_changed = after.clip_fps != before.clip_fps;
    const bool buffer_changed = after.clip_buffer_seconds != before.clip_buffer_seconds;
    const bool pipeline_changed =
        after.clip_video_encoder != before.clip_video_encoder || after.clip_resolution != before.clip_resolution ||
        after.clip_bitrate != before.clip_bitrate || after.clip_encode_first != before.clip_encode_first;
    // A new length alone, say 15 to 30 seconds, resizes both the JPEG buffer and the pipeline
    // without a restart. A new rate, say 30 to 60, resizes the JPEG buffer here, and the pipeline
    // is then rebuilt below, as its rate is fixed when it starts.
    if (fps_changed || buffer_changed) {
        log.info("Resizing frame buffer: {}s @ {}fps", after.clip_buffer_seconds, after.clip_fps);
        frame_buffer_.resize(after.clip_buffer_seconds, after.clip_fps);
        std::shared_ptr<EncodePipeline> pipeline;
        {
            std::lock_guard lock(components_mutex_);
            pipeline = pipeline_;
        }
        if (buffer_changed && pipeline) pipeline->resize(after.clip_buffer_seconds);
    }
    if (fps_changed || pipeline_changed) {
        log.info("Video settings changed, restarting capture pipeline");
        stop_frame_subscription();
        start_frame_subscription(cfg);
    }

    // One branch at most runs, so the camera is not restarted twice for one change. If clips and
    // webcam are switched off together, the first test fails because the webcam is now disabled,
    // and the second branch closes the camera.
    if (after.clip_enabled != before.clip_enabled && after.clip_webcam_enabled) {
        if (after.clip_enabled) {
            log.info("Clipping enabled — starting webcam for clip buffer");
            start_webcam(cfg);
        } else {
            log.info("Clipping disabled — releasing webcam if not keep-ready");
            release_webcam_if_not_needed(cfg);
        }
    } else if (after.clip_webcam_enabled != before.clip_webcam_enabled) {
        if (after.clip_webcam_enabled) {
            log.info("Webcam enabled");
            start_webcam_if_clip_active(cfg);
        } else {
            log.info("Webcam disabled");
            stop_webcam();
        }
    } else if (after.clip_webcam_enabled && (after.clip_webcam_device != before.clip_webcam_device ||
                                             after.clip_webcam_fps != before.clip_webcam_fps)) {
        log.info("Webcam settings changed — restarting webcam capture");
        stop_webcam();
        start_webcam(cfg);
    }

    // Also one branch at most: starting afresh already uses the new source and device. Switching
    // between game-only and device audio needs another kind of buffer, hence the restart, while a
    // new device is handed to the existing buffer.
    if (after.clip_audio_enabled != before.clip_audio_enabled) {
        if (after.clip_audio_enabled) {
            log.info("System audio enabled");
            start_audio(cfg);
        } else {
            log.info("System audio disabled");
            stop_audio();
        }
    } else if (after.clip_audio_enabled && after.clip_audio_process_capture != before.clip_audio_process_capture) {
        log.info("Process capture toggled — restarting audio");
        stop_audio();
        start_audio(cfg);
    } else if (after.clip_audio_enabled && after.clip_audio_device != before.clip_audio_device) {
        std::shared_ptr<CaptureAudio> buffer;
        {
            std::lock_guard lock(components_mutex_);
            // The pointer is copied so that the device switch runs without the lock, which the
            // frame callback needs for each frame.
            buffer = audio_;
        }
        if (buffer) {
            log.info("Audio device changed — switching device");
            buffer->switch_device(after.clip_audio_device);
        }
    }

    if (after.clip_mic_enabled != before.clip_mic_enabled) {
        if (after.clip_mic_enabled) {
            log.info("Microphone enabled");
            start_mic(cfg);
        } else {
            log.info("Microphone disabled");
            stop_mic();
        }
    } else if (after.clip_mic_enabled && after.clip_mic_device != before.clip_mic_device) {
        std::shared_ptr<CaptureAudio> buffer;
        {
            std::lock_guard lock(components_mutex_);
            buffer = mic_;
        }
        // Null if the microphone could not be opened earlier; there is then no buffer to switch.
        if (buffer) {
            log.info("Mic device changed — switching device");
            buffer->switch_device(after.clip_mic_device);
        }
    }

    if (after.capture_preview_background != before.capture_preview_background) {
        log.info("Background image changed — reloading");
        load_background();
    }
}

// Applies the change on the calling thread, unlike recording_ended, which has to move it to
// another one.
void CaptureManager::recording_stopped() { apply_held_back(); }

void CaptureManager::recording_ended() {
    // Not on the caller's thread: a change may stop the OBS client whose thread tells of the end.
    run_in_background("capture-reconfig", [this] { apply_held_back(); });
}

// Reads the configuration as it is now, not as it was when the change was held back. If a
// recording is still running or a new one has begun, on_config_changed holds the change back
// again, so an early call does no harm.
void CaptureManager::apply_held_back() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (change_held_back_) on_config_changed(config_.snapshot());
}

void CaptureManager::on_auth_changed(const AuthState& state) {
    std::lock_guard lock(components_mutex_);
    in_game_name_ = state.eu_name;
}

std::optional<std::string> CaptureManager::in_game_name() const {
    std::lock_guard lock(components_mutex_);
    return in_game_name_;
}

// Compares without regard to letter case, and either the signed-in name or the configured
// character name is enough. Empty names are ruled out on both sides, so an event without a player
// never counts as the user's own.
bool CaptureManager::is_own_global(const std::string& player_name) const {
    if (player_name.empty()) return false;
    const std::string name = lower(player_name);
    if (auto signed_in = in_game_name(); signed_in && !signed_in->empty() && lower(*signed_in) == name) return true;
    const std::string character = config_.get(&AppConfig::character_name);
    return !character.empty() && lower(character) == name;
}

// Runs for each frame of the subscription, so locks are held only to copy or exchange pointers.
// The retry for game audio comes before the null check and therefore happens even when no picture
// arrived.
void CaptureManager::on_capture_frame(const BgrFrame& frame, double timestamp) {
    bool retry = false;
    {
        std::lock_guard lock(components_mutex_);
        // Reading and clearing in one step gives each request a single try; try_process_audio sets
        // the flag again if the window is still missing.
        retry = std::exchange(process_audio_retry_, false);
    }
    if (retry) {
        if (auto process = try_process_audio()) {
            std::shared_ptr<CaptureAudio> device;
            {
                std::lock_guard lock(components_mutex_);
                // Game audio takes the place of the device that filled in until now. The old
                // buffer is stopped on another thread, so that frame delivery does not wait.
                device = std::exchange(audio_, std::move(process));
            }
            stop_in_background(std::move(device), "audio-stop");
        }
    }
    if (!frame) return;
    std::shared_ptr<EncodePipeline> pipeline;
    std::shared_ptr<CaptureWebcam> camera;
    {
        std::lock_guard lock(components_mutex_);
        pipeline = pipeline_;
        camera = webcam_;
    }
    const BgrFrame webcam_frame = camera ? camera->latest_frame() : nullptr;
    // A frame goes into the JPEG buffer only if there is no pipeline or the pipeline declines it,
    // so it is not stored in both. The recording below gets the frame in either case.
    if (!pipeline || !pipeline->take_frame(frame, timestamp, webcam_frame, background() != nullptr))
        frame_buffer_.push(*frame, timestamp, webcam_frame.get());
    if (recording_->running()) recording_->write_frame(frame, timestamp);
}

// Cancelling the timer alone is not enough: its callback may already have fired and be waiting for
// the mutex. Raising the generation makes such a callback return without saving.
void CaptureManager::cancel_pending_clip() {
    std::optional<std::uint64_t> pending;
    {
        std::lock_guard lock(trigger_mutex_);
        ++clip_generation_;
        pending = std::exchange(pending_clip_timer_, std::nullopt);
    }
    if (pending) timers_->cancel(*pending);
}

// Saves the clip after the post-roll, so that the seconds following the global are in it. A newer
// global replaces a waiting one: with 5 seconds, a global at 100 would save at 105, but another
// accepted at 103 moves the save to 108 and only the second event is saved. Whether OBS does the
// saving is settled now, not when the timer fires.
void CaptureManager::arm_clip_timer(const GlobalEvent& event, double global_mono, bool obs) {
    const double post_roll = config_.get(&AppConfig::clip_post_global_seconds);
    std::lock_guard lock(trigger_mutex_);
    // This cancel runs under trigger_mutex_, which the timer's callback also takes, so cancel must
    // not wait for a callback in progress.
    if (pending_clip_timer_) timers_->cancel(*pending_clip_timer_);
    // The callback keeps this number and compares it on firing. If it was armed as 7 and a cancel
    // or a new timer has made the counter 8, it gives up.
    const std::uint64_t generation = ++clip_generation_;
    pending_clip_timer_ = timers_->arm(post_roll, "clip-post-roll", [this, event, global_mono, obs, generation] {
        {
            std::lock_guard fired(trigger_mutex_);
            if (generation != clip_generation_) return;  // cancelled or superseded
            // The timer has fired, so its id is dropped and a later cancel does not aim at it. The
            // save itself runs after the lock is released, so new globals are not blocked by it.
            pending_clip_timer_.reset();
            ++clip_generation_;
        }
        if (obs) obs_->save_global_clip(event);
        else if (clips_) clips_->save_global_clip(event, global_mono);
        else save_global_clip(event, global_mono);
    });
}

// Announces the user's own globals and arms the automatic captures. Screenshot and clip have
// separate conditions and cooldowns, so one event may cause both, one or neither. Clips also
// require capture to be enabled; screenshots do not.
void CaptureManager::on_global(const GlobalEvent& event) {
    if (!is_own_global(event.player_name)) return;
    const double detect = now();
    const auto& log = capture_manager_log();
    if (event.timestamp.time_since_epoch().count() != 0) {
        const double lag = detection_lag(event.timestamp, std::chrono::system_clock::now());
        log.info("Own global detected: {} killed {} for {:.2f} PED (detection_lag={:.3f}s)", event.player_name,
                 event.target_name, event.value, lag);
    } else {
        log.info("Own global detected: {} killed {} for {:.2f} PED", event.player_name, event.target_name, event.value);
    }
    bus_.publish(EVENT_OWN_GLOBAL, event);

    const AppConfig cfg = config_.snapshot();
    if (cfg.screenshot_enabled && cfg.screenshot_auto_on_global) {
        bool take = false;
        {
            // The check and the new time belong under one lock, or two globals arriving together
            // could both pass the cooldown. The cooldown counts from detection, so it runs even if
            // the delayed screenshot later fails.
            std::lock_guard lock(trigger_mutex_);
            if (check_capture_conditions(event, screenshot_conditions(cfg), last_auto_screenshot_, detect)) {
                last_auto_screenshot_ = detect;
                take = true;
            }
        }
        if (take) {
            log.info("Screenshot timer starting (delay={:.3f}s)", cfg.screenshot_delay_s);
            // The event is captured by value, because the reference is valid only during this
            // handler and the timer fires later.
            timers_->arm(cfg.screenshot_delay_s, "screenshot-delay",
                         [this, event, detect] { take_global_screenshot(event, detect); });
        }
    }
    if (cfg.capture_enabled && cfg.clip_enabled && cfg.clip_auto_on_global) {
        bool take = false;
        const double global_mono = now();
        {
            std::lock_guard lock(trigger_mutex_);
            if (check_capture_conditions(event, clip_conditions(cfg), last_auto_clip_, global_mono)) {
                last_auto_clip_ = global_mono;
                take = true;
            }
        }
        if (take) arm_clip_timer(event, global_mono, cfg.obs_enabled);
    }
}

// Accepts the action as plain text, as a HotkeyTrigger, or as JSON, either a string or an object
// such as {"action": "save_clip"}. Anything else, and any unknown action, is ignored.
void CaptureManager::on_hotkey(const Payload& data) {
    std::optional<std::string> action;
    if (const auto* text = data.get<std::string>()) {
        action = *text;
    } else if (const auto* trigger = data.get<HotkeyTrigger>()) {
        action = trigger->action;
    } else if (const auto* json = data.get<Json>()) {
        if (json->is_string()) action = json->get<std::string>();
        else if (json->is_object() && json->contains("action") && (*json)["action"].is_string())
            action = (*json)["action"].get<std::string>();
    }
    if (!action) return;
    const AppConfig cfg = config_.snapshot();
    if (*action == "screenshot") {
        take_manual_screenshot();
    } else if (*action == "save_clip") {
        if (!cfg.clip_enabled) return;
        if (cfg.obs_enabled) obs_->save_manual_clip();
        else if (clips_) clips_->save_manual_clip();
        else save_manual_clip();
    } else if (*action == "toggle_recording") {
        if (!cfg.capture_enabled) return;
        if (cfg.obs_enabled) {
            obs_->toggle_recording();
        } else if (recording_->running()) {
            recording_->stop();  // hands the stop to a thread of its own: the GUI thread never waits
            // If the recording still counts as running here, the change is merely held back again,
            // and recording_stopped applies it later.
            apply_held_back();
        } else {
            recording_->start();
        }
    }
}

// The picture is loaded before the lock is taken, so readers wait only for the pointer exchange. A
// picture that cannot be loaded leaves the background empty rather than keeping the old one.
// Readers holding the old pointer keep a valid image.
void CaptureManager::load_background() {
    const std::string path = config_.get(&AppConfig::capture_preview_background);
    std::shared_ptr<const cv::Mat> loaded;
    const std::string ffmpeg = find_ffmpeg(config_.get(&AppConfig::ffmpeg_path)).value_or("");
    if (auto picture = load_background_image(path, ffmpeg))
        loaded = std::make_shared<const cv::Mat>(std::move(*picture));
    std::lock_guard lock(background_mutex_);
    background_ = std::move(loaded);
}

std::shared_ptr<const cv::Mat> CaptureManager::background() const {
    std::lock_guard lock(background_mutex_);
    return background_;
}

// Null means that no picture is available, also when there is no distributor; both callers then
// publish a capture error.
BgrFrame CaptureManager::grab_frame() {
    if (!frame_distributor_) return nullptr;
    return grab_game_frame(*frame_distributor_, *platform_);
}

// Called from the screenshot timer and writes the file on that thread. The frame and the settings
// are those of the moment the delay ends, while the file name is built from the event's own time,
// target and value. If no path can be reserved or the write fails, no saved event follows.
void CaptureManager::take_global_screenshot(const GlobalEvent& event, double detect_mono) {
    if (detect_mono > 0)
        capture_manager_log().info("Screenshot callback fired (total_elapsed={:.3f}s since detection)",
                                   monotonic_seconds() - detect_mono);
    const BgrFrame frame = grab_frame();
    if (!frame) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{NO_SCREENSHOT_FRAME_ERROR});
        return;
    }
    const ScreenshotSettings settings = screenshot_settings(config_, background());
    const auto path = reserve_capture_path(build_screenshot_path(settings.directory, settings.daily_subfolder,
                                                                 event.target_name, event.value, global_time(event)));
    if (!path) return;
    const bool saved = save_screenshot(*frame, *path, settings.options);
    // The claim is given back before the result is looked at, so a failed save does not keep the
    // path reserved.
    release_capture_claim(*path);
    if (!saved) return;
    CaptureSavedInfo info;
    info.path = path->string();
    // This is the time of saving, not of the global, whose record travels in global_event.
    info.timestamp = format_local_stamp(WallClock::now());
    info.target = event.target_name;
    info.value = event.value;
    info.global_event = Json(capture_global(event));
    bus_.publish(EVENT_SCREENSHOT_SAVED, std::move(info));
}

// Grabs the frame at once on the calling thread, so the picture shows the moment of the key press,
// and leaves only the writing to a save thread. With no event behind it, the saved notice carries
// just the path and time.
void CaptureManager::take_manual_screenshot() {
    BgrFrame frame = grab_frame();
    if (!frame) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{NO_SCREENSHOT_FRAME_ERROR});
        return;
    }
    ScreenshotSettings settings = screenshot_settings(config_, background());
    auto path = reserve_capture_path(build_screenshot_path(settings.directory, settings.daily_subfolder));
    if (!path) return;

    // This function returns before the save is done, so the body owns its frame, path and options.
    // It must also release the path claim itself, whether or not the save succeeds.
    auto body = [this, frame = std::move(frame), path = *path, options = std::move(settings.options)] {
        const bool saved = save_screenshot(*frame, path, options);
        release_capture_claim(path);
        if (!saved) return;
        CaptureSavedInfo info;
        info.path = path.string();
        info.timestamp = format_local_stamp(WallClock::now());
        bus_.publish(EVENT_SCREENSHOT_SAVED, std::move(info));
        capture_manager_log().info("Manual screenshot saved: {}", path.string());
    };
    start_save_thread("screenshot-save", std::move(body));
}

}  // namespace quillane
