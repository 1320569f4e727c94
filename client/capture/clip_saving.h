#pragma once
// Saving an instant-replay clip once the capture manager has taken its snapshots: the settings
// a save reads (taken on the requesting thread, so the saving thread never reads the live
// configuration), and the bodies of the "clip-remux" and "clip-encode" threads with the notices
// they publish, in order.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/audio_utils.h"
#include "capture/capture_picture.h"
#include "capture/clip_remuxer.h"
#include "capture/clip_writer.h"
#include "capture/frame_buffer.h"
#include "capture/frame_effects.h"
#include "capture/segment_buffer.h"
#include "core/json.h"

namespace quillane {

class EventBus;
struct AppConfig;

// The configuration a clip is saved with.
struct ClipSaveSettings {
    std::filesystem::path directory;  // empty: default_clip_dir()
    bool daily_subfolder = true;
    MicFilterSettings mic_filters;
    double game_gain = 1.0;
    double mic_gain = 1.0;
    std::string encode_priority = "below_normal";
    std::string ffmpeg_path;
    // The JPEG buffer's re-encode only.
    int fps = 30;
    std::string resolution = "source";
    std::string quality = "medium";
    std::string scaling = "cubic";
    int encode_threads = 0;
    std::string video_encoder = "libx264";
    std::vector<BlurRegion> blur_regions;
    EffectsSettings webcam;  // placement, crop and chroma, validated
};
ClipSaveSettings clip_save_settings(const AppConfig& config);

// What every save carries besides its pictures.
struct ClipJob {
    std::filesystem::path path;        // the reserved final name
    std::optional<Json> global_event;  // an automatic clip's CaptureGlobal
    double thumb_time = 0;
    ClipSaveSettings settings;
    std::optional<AudioSnapshot> audio;  // system or game audio of the clip's span
    std::optional<AudioSnapshot> mic;
    // ensure_ffmpeg when empty.
    std::function<std::optional<std::string>(const std::string& configured)> find_ffmpeg;
};

// The encode-first save: "clip_encoding_started" {path, frames 0}, then "clip_saved", or the
// capture error followed by the failure notice {path, error true}. The pins keep the segment
// files until the remux has ended. Either way the claim of job.path is given back at the end.
void save_remuxed_clip(EventBus& bus, const ClipJob& job, const std::vector<SegmentPin>& segments,
                       std::shared_ptr<const SegmentBuffer> segment_buffer,
                       const std::function<void(RemuxRequest&)>& adjust = {});

// The JPEG buffer's save: "clip_encoding_started" {path, frames}, progress at each new whole
// percentage, then "clip_saved", or the capture error followed by the failure notice; the claim
// of job.path is given back at the end.
void save_encoded_clip(EventBus& bus, const ClipJob& job, std::vector<BufferedFrame> frames,
                       std::shared_ptr<const cv::Mat> background,
                       const std::function<void(ClipWriteRequest&)>& adjust = {});

// Tells when a progress notice is due: each new whole percentage of written ÷ total.
class ClipProgress {
public:
    // The percentage to publish, or none when it is the last one published.
    std::optional<int> update(int written, int total);

private:
    int last_ = -1;
};

}  // namespace quillane
