#pragma once
// The one gate before a capture feature is switched on: the updater's "video" file group (release
// builds), the FFmpeg program and the RNNoise model. Each missing large part is offered in a modal
// download dialog; the small noise model is fetched in a job on the long queue without asking, since
// the microphone filter works without it (only without noise suppression).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/build_info.h"
#include "ui/capture/media_download_dialog.h"

class QWidget;

namespace quillane {

class AppSignals;
class EventBus;
class SharedConfig;

// What the check asks; every empty hook is the real one.
struct MediaLibraryHooks {
    bool dev_build = is_dev_build();
    // The updater of the group step; empty: an UpdateCheckerGroups of the config and bus.
    std::function<std::shared_ptr<GroupUpdater>()> make_updater;
    // find_ffmpeg with the configured ffmpeg_path.
    std::function<std::optional<std::string>(const std::string&)> find_ffmpeg;
    // Whether find_rnnoise_model finds the model.
    std::function<bool()> has_noise_model;
    // Runs as the job "rnnoise-download" on the long queue; its result does not matter.
    std::function<void()> download_noise_model;
    FfmpegDownloadOptions ffmpeg_download;
};

// On the GUI thread. True when everything needed is present, false when the user cancelled a
// dialog. The second updater of the group step lives only for this call and is stopped on every
// way out.
bool ensure_media_libraries(SharedConfig& config, EventBus& event_bus, AppSignals& app_signals,
                            QWidget* parent = nullptr, MediaLibraryHooks hooks = {});

}  // namespace quillane
