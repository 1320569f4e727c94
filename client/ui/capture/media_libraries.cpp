/*
 * Checks three things in order: the updater's file group, then FFmpeg, then the noise model. A
 * cancelled dialog ends the call at once, so later parts are not looked at; a missing model does
 * not fail it, because its download is only queued.
 */
#include "ui/capture/media_libraries.h"

#include <atomic>
#include <utility>

#include "capture/ffmpeg_discovery.h"
#include "capture/media_download.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/work_queue.h"
#include "core/work_queues.h"

namespace quillane {
namespace {

const Logger& media_download_log() {
    static const Logger& log = get_logger("MediaDownloadDialog");
    return log;
}

// One model download at a time: two would write the same temporary file.
void download_noise_model_once() {
    static std::atomic<bool> running{false};
    // exchange sets the flag and returns its old value in one step, so of two jobs arriving
    // together one downloads and the other returns.
    if (running.exchange(true)) return;
    download_rnnoise_model();
    running = false;
}

// The group step of a release build; false when the user cancelled.
bool ensure_media_group(const std::shared_ptr<GroupUpdater>& updater, AppSignals& app_signals, QWidget* parent) {
    // Stops the updater on each return below. Releasing the pointer alone would not do, since the
    // dialog's size job may still share the updater and be waiting on the network.
    struct StopOnExit {
        GroupUpdater& updater;
        ~StopOnExit() { updater.stop(); }
    } stop_on_exit{*updater};
    if (updater->is_group_installed(MEDIA_GROUP)) return true;
    MediaDownloadDialog dialog(updater, app_signals, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace

bool ensure_media_libraries(SharedConfig& config, EventBus& event_bus, AppSignals& app_signals, QWidget* parent,
                            MediaLibraryHooks hooks) {
    if (!hooks.dev_build) {
        std::shared_ptr<GroupUpdater> updater =
            hooks.make_updater ? hooks.make_updater() : std::make_shared<UpdateCheckerGroups>(config, event_bus);
        if (!ensure_media_group(updater, app_signals, parent)) return false;
    }

    const std::string ffmpeg_path = config.get(&AppConfig::ffmpeg_path);
    const bool has_ffmpeg =
        hooks.find_ffmpeg ? hooks.find_ffmpeg(ffmpeg_path).has_value() : find_ffmpeg(ffmpeg_path).has_value();
    if (!has_ffmpeg) {
        FFmpegDownloadDialog dialog(parent, std::move(hooks.ffmpeg_download));
        if (dialog.exec() != QDialog::Accepted) return false;
    }

    const bool has_model = hooks.has_noise_model ? hooks.has_noise_model() : find_rnnoise_model().has_value();
    if (!has_model) {
        media_download_log().info("Pre-downloading RNNoise model...");
        std::function<void()> download =
            hooks.download_noise_model ? std::move(hooks.download_noise_model) : download_noise_model_once;
        // The job owns the callable, because hooks is gone once this function has returned.
        work_queue(WorkKind::Long)->post("rnnoise-download", [download = std::move(download)](std::stop_token) {
            download();
        });
    }
    return true;
}

}  // namespace quillane
