#pragma once
// The two modal dialogs that fetch missing media components after the user agreed: the
// updater's optional file group "video" (MediaDownloadDialog) and the FFmpeg program
// (FFmpegDownloadDialog). Both ask their questions in work-queue jobs ("group-size" on the
// service queue, "ffmpeg-download" on the long one) that share what they use and report to the GUI thread through queued calls
// guarded by a weak reference, so a dialog that closes early is never touched again. Cancel,
// Escape and the close button do nothing while a download runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QMetaObject>

#include "capture/media_download.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillane {

class AppSignals;
class EventBus;
class Payload;
class SharedConfig;
class UpdateChecker;

// The optional file group that video capture needs.
inline constexpr const char* MEDIA_GROUP = "video";

// The updater's group operations the media dialog relies on: UpdateChecker's, or a test's.
class GroupUpdater {
public:
    virtual ~GroupUpdater() = default;
    virtual bool is_group_installed(const std::string& group) const = 0;
    // May block on the network; 0 when nothing is to fetch or the server is unreachable.
    virtual std::uint64_t get_group_download_size(const std::string& group) = 0;
    // Returns at once; progress, completion and errors come as the group-download events.
    virtual void download_group(const std::string& group) = 0;
    // Ends the network calls and the bus subscription; any thread, any number of times.
    virtual void stop() = 0;
};

// A second UpdateChecker of its own, never started, for one media check.
class UpdateCheckerGroups final : public GroupUpdater {
public:
    UpdateCheckerGroups(SharedConfig& config, EventBus& bus);
    ~UpdateCheckerGroups() override;
    bool is_group_installed(const std::string& group) const override;
    std::uint64_t get_group_download_size(const std::string& group) override;
    void download_group(const std::string& group) override;
    void stop() override;

private:
    std::unique_ptr<UpdateChecker> checker_;
};

// Accepted when the "video" group is installed.
class MediaDownloadDialog : public QDialog {
    Q_OBJECT

public:
    MediaDownloadDialog(std::shared_ptr<GroupUpdater> updater, AppSignals& app_signals, QWidget* parent = nullptr);
    ~MediaDownloadDialog() override;

    bool downloading() const { return downloading_; }
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void on_size(std::uint64_t size);
    void start_download();
    void on_progress(const Payload& payload);
    void on_complete(const Payload& payload);
    void on_error(const Payload& payload);
    void disconnect_signals();

    std::shared_ptr<GroupUpdater> updater_;
    AppSignals& app_signals_;
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* file_ = nullptr;
    QPushButton* download_ = nullptr;
    bool downloading_ = false;
    bool size_asked_ = false;
    QMetaObject::Connection progress_connection_;
    QMetaObject::Connection complete_connection_;
    QMetaObject::Connection error_connection_;
};

// Whether an FFmpeg download can work here: the pinned archive holds Windows programs only.
#ifdef _WIN32
inline constexpr bool FFMPEG_DOWNLOADABLE = true;
#else
inline constexpr bool FFMPEG_DOWNLOADABLE = false;
#endif

// How the FFmpeg dialog fetches; the defaults are this platform's.
struct FfmpegDownloadOptions {
    bool downloadable = FFMPEG_DOWNLOADABLE;
    // Runs on "ffmpeg-download"; the installed path, or none. Empty: download_ffmpeg.
    std::function<std::optional<std::string>(const DownloadProgress&)> download;
};

// Accepted when FFmpeg was downloaded. Where no download can work it only explains how to get
// FFmpeg and offers Cancel.
class FFmpegDownloadDialog : public QDialog {
    Q_OBJECT

public:
    explicit FFmpegDownloadDialog(QWidget* parent = nullptr, FfmpegDownloadOptions options = {});

    bool downloading() const { return downloading_; }
    void reject() override;

private:
    void start_download();
    void on_progress(std::uint64_t downloaded, std::uint64_t total);
    void on_finished(const std::string& path);
    void on_failed(const QString& text);

    FfmpegDownloadOptions options_;
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* download_ = nullptr;
    bool downloading_ = false;
};

}  // namespace quillane
