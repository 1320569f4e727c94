/*
 * Gives the settings page a working function for the service members its caller left empty.
 * Filling only stores functions; the prompts, device lists, meters and OBS test run when they are
 * called later. Both meters start their source in the constructor, are then polled through peak()
 * and end with stop(). Small adapters turn what the capture layer returns into the plain strings
 * and pairs the page works with.
 */
#include "ui/settings/settings_defaults.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "capture/audio_backend.h"
#include "capture/audio_buffer.h"
#include "capture/audio_check.h"
#include "capture/ffmpeg_discovery.h"
#include "capture/obs_connection.h"
#include "capture/process_audio_buffer.h"
#include "platform/autostart.h"
#include "ui/shell/tos_dialog.h"
#include "updater/install_info.h"

#ifdef _WIN32
#include "capture/win32_process_audio.h"
#endif

namespace quillane {

namespace {

// Seconds. The page reads a meter every 50 ms, so a window of the same length makes consecutive
// reads cover adjoining stretches; a shorter one would miss peaks between them.
constexpr double METER_WINDOW_S = 0.05;
// Given to the opening and to the request separately, so each step has 5 s of its own.
constexpr std::chrono::milliseconds OBS_TEST_TIMEOUT{5000};

// A monotonic clock, in seconds: a change of the system time cannot move the metering window.
double meter_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// System audio: the loopback buffer's largest sample of the last 50 ms.
class SystemAudioMeter : public LevelSource {
public:
    explicit SystemAudioMeter(const std::string& device) {
        AudioBufferOptions options;
        if (!device.empty()) options.device = device;
        options.loopback = true;
        // peak() asks for a window in meter_seconds() time, so the buffer has to run on the same
        // clock or the window would not fit its samples.
        options.clock = meter_seconds;
        buffer_ = std::make_unique<AudioBuffer>(portaudio_backend(), options);
        buffer_->start();
    }
    double peak() override {
        const double now = meter_seconds();
        const auto snapshot = buffer_->snapshot(now - METER_WINDOW_S, now);
        // No snapshot for the window reads as silence, not as an error.
        if (!snapshot) return 0.0;
        float largest = 0.0F;
        // The absolute value counts the negative half of the wave too: samples 0.2, -0.7 and 0.5
        // give a peak of 0.7.
        for (float sample : snapshot->samples) largest = std::max(largest, std::abs(sample));
        return largest;
    }
    void stop() override { buffer_->stop(); }

private:
    std::unique_ptr<AudioBuffer> buffer_;
};

// The microphone through the recording's filters, at unit gain: the page applies its slider.
class MicrophoneMeter : public LevelSource {
public:
    explicit MicrophoneMeter(const MicMeterRequest& request) {
        MicPreviewOptions options;
        options.mic_device = request.device;
        options.mic_gain = 1.0;
        options.filters = request.filters;
        options.ffmpeg_path = request.ffmpeg_path;
        options.find_ffmpeg = [](const std::string& configured) { return find_ffmpeg(configured); };
        meter_ = std::make_unique<FilteredMicMeter>(options);
        meter_->start();
    }
    double peak() override { return meter_->peak(); }
    void stop() override { meter_->stop(); }

private:
    std::unique_ptr<FilteredMicMeter> meter_;
};

// Keeps the order of the devices. One without a name is listed by its index, so index 3 becomes
// "Device 3" and no entry is blank.
std::vector<std::string> device_names(const std::vector<AudioDeviceEntry>& devices) {
    std::vector<std::string> names;
    for (const auto& device : devices)
        names.push_back(device.name.empty() ? "Device " + std::to_string(device.index) : device.name);
    return names;
}

}  // namespace

bool ask_wgc_warning(QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, "WGC Resource Warning",
                    "On this version of Windows, WGC runs continuously at your display's refresh rate and cannot be "
                    "throttled by the OS.\n\nThis causes significant CPU and GPU usage even when only a few frames "
                    "per second are needed (e.g. OCR-only mode).\n\nBitBlt is recommended as a lightweight "
                    "alternative.\nIt works well for most setups unless your game window renders black with it.",
                    QMessageBox::NoButton, parent);
    QPushButton* bitblt = box.addButton("Switch to BitBlt", QMessageBox::AcceptRole);
    box.addButton("Keep WGC", QMessageBox::RejectRole);
    box.setDefaultButton(bitblt);
    box.exec();
    // Leaving the box by Escape or its close button is not a click on this button, so it gives
    // false and keeps WGC.
    return box.clickedButton() == bitblt;
}

// Each member is tested on its own, so a caller can replace one and still get the rest, and a
// second call changes nothing. The stored functions keep no reference to services.
void fill_settings_defaults(SettingsServices& services) {
    SettingsPrompts& prompts = services.prompts;
    if (!prompts.question)
        prompts.question = [](QWidget* parent, const QString& title, const QString& text, bool yes_default) {
            // yes_default only picks the button that Enter presses; closing the box without a
            // choice counts as No.
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                         yes_default ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
        };
    if (!prompts.wgc_warning) prompts.wgc_warning = &ask_wgc_warning;
    if (!prompts.open_file)
        prompts.open_file = [](QWidget* parent, const QString& title, const QString& start, const QString& filter) {
            return QFileDialog::getOpenFileName(parent, title, start, filter);
        };
    if (!prompts.open_directory)
        prompts.open_directory = [](QWidget* parent, const QString& title, const QString& start) {
            return QFileDialog::getExistingDirectory(parent, title, start);
        };
    if (!prompts.open_url) prompts.open_url = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    if (!services.dialogs.terms)
        services.dialogs.terms = [](QWidget* parent) {
            TosDialog dialog(true, parent);
            dialog.exec();
        };

    SettingsPlatform& platform = services.platform;
    // The path is copied into the function, which may run long after this call; a later change to
    // services.config_path does not reach it.
    if (!platform.set_autostart)
        platform.set_autostart = [config_path = services.config_path](bool enabled, bool minimized) {
            autostart::set_enabled(enabled, minimized, config_path);
        };
    if (!platform.windows_build)
        platform.windows_build = []() -> std::optional<int> {
#ifdef _WIN32
            return static_cast<int>(windows_build_number());
#else
            return std::nullopt;
#endif
        };
    if (!platform.local_version) platform.local_version = &get_local_version;
    // hardware_concurrency() gives 0 when the count is unknown, and that 0 is passed on as it is.
    if (!platform.logical_processors)
        platform.logical_processors = [] { return static_cast<int>(std::thread::hardware_concurrency()); };
    if (!platform.obs_test)
        platform.obs_test = [](const std::string& host, int port, const std::string& password) {
            // The connection belongs to this one call. A throw while opening or asking goes on to
            // the caller, who then gets no versions.
            ObsConnection connection("obs-test-socket");
            connection.open(host, port, password, OBS_EVENTS_NONE, {}, OBS_TEST_TIMEOUT);
            const Json reply = connection.request("GetVersion", Json::object(), OBS_TEST_TIMEOUT);
            connection.close();
            ObsVersions versions;
            // Presence and type are checked first, so a reply without this text keeps the "?" of
            // ObsVersions and the test still succeeds.
            if (reply.contains("obsVersion") && reply["obsVersion"].is_string())
                versions.obs = reply["obsVersion"].get<std::string>();
            if (reply.contains("obsWebSocketVersion") && reply["obsWebSocketVersion"].is_string())
                versions.websocket = reply["obsWebSocketVersion"].get<std::string>();
            return versions;
        };

    SettingsMedia& media = services.media;
    if (!media.find_ffmpeg) media.find_ffmpeg = [](const std::string& configured) { return find_ffmpeg(configured); };
    if (!media.ffmpeg_version) media.ffmpeg_version = [](const std::string& path) { return get_version(path); };
    if (!media.detect_encoders)
        media.detect_encoders = [](const std::string& path) {
            std::vector<std::pair<std::string, std::string>> found;
            for (const EncoderInfo& encoder : detect_encoders(path))
                found.emplace_back(std::string(encoder.key), std::string(encoder.label));
            return found;
        };
    if (!media.output_devices)
        media.output_devices = [] {
            // Without an audio backend the list is empty; the lookup needs a backend to refer to.
            const auto backend = portaudio_backend();
            return backend ? device_names(get_output_devices(*backend)) : std::vector<std::string>{};
        };
    if (!media.input_devices)
        media.input_devices = [] {
            const auto backend = portaudio_backend();
            return backend ? device_names(get_input_devices(*backend)) : std::vector<std::string>{};
        };
    // The constructor starts the meter, so the pointer returned is to one already started; what
    // the constructor throws reaches the caller instead.
    if (!media.open_system_meter)
        media.open_system_meter = [](const std::string& device) -> std::shared_ptr<LevelSource> {
            return std::make_shared<SystemAudioMeter>(device);
        };
    if (!media.open_mic_meter)
        media.open_mic_meter = [](const MicMeterRequest& request) -> std::shared_ptr<LevelSource> {
            return std::make_shared<MicrophoneMeter>(request);
        };
    if (!media.process_audio_supported) media.process_audio_supported = &process_audio_is_supported;
}

}  // namespace quillane
