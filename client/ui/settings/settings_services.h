#pragma once
// What the settings page is built with: the shared configuration, the bus and its bridge, the
// sign-in, the store and the credential store, kept and never owned, and the actions of other
// features and of the platform as plain functions. Start-up's page factory fills the dialogs of
// the other features (the page links none of them); every other empty member takes the real one,
// so tests replace what they need with fakes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "capture/audio_utils.h"
#include "core/build_info.h"

class QWidget;

namespace quillane {

class AppSignals;
class CredentialStore;
class Database;
class EventBus;
class SharedConfig;
class ShellAuth;

// The three detector region editors of the OCR section.
enum class RoiDialogKind { TARGET_LOCK, PLAYER_STATUS, MARKET_PRICE };

// The dialogs of other features the page opens. An empty opener leaves its button disabled.
struct SettingsDialogs {
    std::function<void(QWidget* parent)> scan_roi;  // modal; saves itself
    std::function<void(RoiDialogKind kind, QWidget* parent)> roi_offsets;
    std::function<void(int tab, QWidget* parent)> capture_conditions;  // tab 0 screenshots, 1 clips
    std::function<void(QWidget* parent)> blur_regions;
    // Non-modal: opens the one video configuration dialog, or raises it when it is open.
    std::function<void(QWidget* parent)> video_config;
    // Modal; true when the user saved.
    std::function<bool(QWidget* parent)> mic_filter;
    // The check before video capture is switched on (components, FFmpeg); false: the user
    // cancelled or a download failed. Empty: nothing to check.
    std::function<bool(QWidget* parent)> ensure_media_libraries;
    // The changelog; empty: the About section has no changelog button.
    std::function<void()> changelog;
    // The terms of use, read-only and modal; empty: the shell's terms dialog.
    std::function<void(QWidget* parent)> terms;
};

// The questions and choosers the page shows; empty: Qt's.
struct SettingsPrompts {
    // A yes-or-no question; true for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text, bool yes_default)> question;
    // The warning about Windows Graphics Capture on older Windows; true: "Switch to BitBlt".
    std::function<bool(QWidget* parent)> wgc_warning;
    // The chosen path, or empty when the user cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& start, const QString& filter)>
        open_file;
    std::function<QString(QWidget* parent, const QString& title, const QString& start)> open_directory;
    std::function<void(const QString& address)> open_url;
};

// A running level meter the page reads every 50 ms: its latest peak, 0..1 before any gain.
class LevelSource {
public:
    virtual ~LevelSource() = default;
    virtual double peak() = 0;
    // Closes its stream; may block, so the page calls it on a worker.
    virtual void stop() = 0;
};

// What the microphone meter is opened with (read on the GUI thread, handed to the worker).
struct MicMeterRequest {
    std::string device;  // empty: the system default
    std::string ffmpeg_path;
    MicFilterSettings filters;  // as configured
};

// The media layer: FFmpeg, encoders and audio. Every member may block and runs on a worker.
struct SettingsMedia {
    std::function<std::optional<std::string>(const std::string& configured)> find_ffmpeg;
    std::function<std::optional<std::string>(const std::string& path)> ffmpeg_version;
    // The working encoders as (key, label), in the program's encoder order.
    std::function<std::vector<std::pair<std::string, std::string>>(const std::string& path)> detect_encoders;
    // Device names ("Device <index>" for one without a name).
    std::function<std::vector<std::string>()> output_devices;
    std::function<std::vector<std::string>()> input_devices;
    // Opened and started, or throws. The microphone meter runs at unit gain: the page scales it.
    std::function<std::shared_ptr<LevelSource>(const std::string& device)> open_system_meter;
    std::function<std::shared_ptr<LevelSource>(const MicMeterRequest& request)> open_mic_meter;
    // Whether game-only audio can be captured here (Windows 10 2004 and later).
    std::function<bool()> process_audio_supported;
};

// The OBS connection test's answer.
struct ObsVersions {
    std::string obs = "?";
    std::string websocket = "?";
};

struct SettingsPlatform {
    std::function<void(bool enabled, bool minimized)> set_autostart;
    // The Windows build number; none off Windows.
    std::function<std::optional<int>()> windows_build;
    // The version text shipped with the program ("0.0.0" without it).
    std::function<std::string()> local_version;
    // Connects, identifies, asks GetVersion and disconnects within the time-out; throws with the
    // reason on any failure. Runs on a worker.
    std::function<ObsVersions(const std::string& host, int port, const std::string& password)> obs_test;
    // The logical processors of this machine; 0 when unknown.
    std::function<int()> logical_processors;
};

struct SettingsServices {
    SharedConfig& config;
    std::string config_path;
    EventBus& event_bus;
    AppSignals& app_signals;
    ShellAuth* auth = nullptr;  // login and logout; without it both buttons stay disabled
    Database* db = nullptr;     // the historical import; without it the import does nothing
    // The OBS password's store; without one the password cannot be kept.
    std::shared_ptr<CredentialStore> credentials;
    bool dev_build = is_dev_build();
    // The makers' donation page; opened only when it is an https address.
    std::string donation_url = quillane::donation_url();
    SettingsDialogs dialogs;
    SettingsPrompts prompts;
    SettingsMedia media;
    SettingsPlatform platform;
};

}  // namespace quillane
