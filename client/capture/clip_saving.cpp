/*
 * Carries one clip save from settings to final notice. clip_save_settings() copies the
 * configuration into a plain struct, and the two save functions announce the start, fill a request
 * from the job and its pictures, call the remuxer or the frame encoder on the current thread, and
 * publish either the saved clip or an error. Both catch std::exception from that work, so a failed
 * save ends in notices and a log line instead of an exception. The name's claim is released last,
 * after the closing notice.
 */
#include "capture/clip_saving.h"

#include <system_error>

#include "capture/capture_events.h"
#include "capture/capture_paths.h"
#include "capture/ffmpeg_discovery.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/iso_time.h"
#include "core/logging.h"

namespace quillane {
namespace {

const Logger& saving_log() { return get_logger("CaptureManager"); }

std::optional<std::string> find_ffmpeg_for(const ClipJob& job) {
    return job.find_ffmpeg ? job.find_ffmpeg(job.settings.ffmpeg_path) : ensure_ffmpeg(job.settings.ffmpeg_path);
}

// Setting duration is what marks the notice as a clip, so it is set even when it is 0.
CaptureSavedInfo saved_info(const ClipJob& job, double duration, std::int64_t frames) {
    CaptureSavedInfo info;
    info.path = job.path.string();
    info.timestamp = format_local_stamp(WallClock::now());
    info.duration = duration;
    info.frames = frames;
    info.global_event = job.global_event;
    return info;
}

// Publishes the error text before the failure notice, which carries just the path and the error
// flag once written as JSON.
void publish_failure(EventBus& bus, const ClipJob& job, const std::string& error) {
    bus.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{error});
    CaptureSavedInfo failed;
    failed.path = job.path.string();
    failed.error = true;
    bus.publish(EVENT_CLIP_SAVED, std::move(failed));
}

// Gives the name's claim back once the save ended, either way: by then the clip is in place or
// there is none.
struct ClaimRelease {
    // A reference, so the job must outlive the guard. Both save functions declare the guard first,
    // which makes it the last local destroyed.
    const std::filesystem::path& path;
    ~ClaimRelease() { release_capture_claim(path); }
};

}  // namespace

ClipSaveSettings clip_save_settings(const AppConfig& c) {
    ClipSaveSettings s;
    s.directory = c.clip_directory;
    s.daily_subfolder = c.clip_daily_subfolder;
    s.mic_filters = mic_filter_settings(c);
    s.game_gain = c.clip_audio_game_gain;
    s.mic_gain = c.clip_audio_mic_gain;
    s.encode_priority = c.clip_encode_priority;
    s.ffmpeg_path = c.ffmpeg_path;
    s.fps = static_cast<int>(c.clip_fps);
    s.resolution = c.clip_resolution;
    s.quality = c.clip_bitrate;
    s.scaling = c.clip_scaling;
    s.encode_threads = static_cast<int>(c.clip_encode_threads);
    s.video_encoder = c.clip_video_encoder;
    s.blur_regions = blur_regions_from_json(c.capture_blur_regions);
    // The webcam values pass through validated_effects() as a group, so what the encoder receives
    // is the validated form, not the raw configuration.
    EffectsSettings webcam;
    webcam.webcam_position_x = c.clip_webcam_position_x;
    webcam.webcam_position_y = c.clip_webcam_position_y;
    webcam.webcam_scale = c.clip_webcam_scale;
    webcam.webcam_crop =
        WebcamCrop{c.clip_webcam_crop_x, c.clip_webcam_crop_y, c.clip_webcam_crop_w, c.clip_webcam_crop_h};
    webcam.webcam_chroma = ChromaKey{c.clip_webcam_chroma_enabled, c.clip_webcam_chroma_color,
                                     static_cast<double>(c.clip_webcam_chroma_threshold),
                                     static_cast<int>(c.clip_webcam_chroma_smoothing)};
    s.webcam = validated_effects(std::move(webcam));
    return s;
}

// Integer division drops the fraction: of 300 frames, 1 and 2 give 0, and 3 gives 1. Since last_
// starts at -1, the first 0 is published too. The product is taken in 64 bits because written *
// 100 overflows an int above 21,474,836 frames; a total of 0 or less counts as 0 percent.
std::optional<int> ClipProgress::update(int written, int total) {
    const int pct = total > 0 ? static_cast<int>(static_cast<long long>(written) * 100 / total) : 0;
    if (pct == last_) return std::nullopt;
    last_ = pct;
    return pct;
}

void save_remuxed_clip(EventBus& bus, const ClipJob& job, const std::vector<SegmentPin>& segments,
                       std::shared_ptr<const SegmentBuffer> segment_buffer,
                       const std::function<void(RemuxRequest&)>& adjust) {
    const ClaimRelease release{job.path};
    ClipEncodingInfo started;
    started.path = job.path.string();
    started.frames = 0;
    bus.publish(EVENT_CLIP_ENCODING_STARTED, started);
    // The clip spans the whole of the pinned segments, so the remux has nothing to trim at the
    // front unless adjust changes the request. With no segments both are 0 and remux_clip()
    // throws, which ends in the failure notices.
    const double start = segments.empty() ? 0 : segments.front()->start_time;
    const double end = segments.empty() ? 0 : segments.back()->end_time;
    try {
        const auto ffmpeg = find_ffmpeg_for(job);
        if (!ffmpeg) throw ClipError("FFmpeg not found for remux");
        RemuxRequest request;
        request.segments = segments;
        request.audio = job.audio;
        request.output_path = job.path;
        request.ffmpeg_path = *ffmpeg;
        request.clip_start = start;
        request.clip_end = end;
        request.mic = job.mic;
        request.mic_filters = job.settings.mic_filters;
        request.game_gain = job.settings.game_gain;
        request.mic_gain = job.settings.mic_gain;
        request.encode_priority = job.settings.encode_priority;
        request.segment_buffer = std::move(segment_buffer);
        request.thumb_time = job.thumb_time;
        // Runs last, so it can override any field filled above.
        if (adjust) adjust(request);
        remux_clip(request);
    } catch (const std::exception& e) {
        saving_log().error("Clip remux failed: {}", e.what());
        publish_failure(bus, job, e.what());
        return;
    }
    bus.publish(EVENT_CLIP_SAVED, saved_info(job, end - start, 0));
}

void save_encoded_clip(EventBus& bus, const ClipJob& job, std::vector<BufferedFrame> frames,
                       std::shared_ptr<const cv::Mat> background,
                       const std::function<void(ClipWriteRequest&)>& adjust) {
    const ClaimRelease release{job.path};
    // Count and duration are taken here because the frames are moved into the request below.
    const int total = static_cast<int>(frames.size());
    ClipEncodingInfo started;
    started.path = job.path.string();
    started.frames = total;
    bus.publish(EVENT_CLIP_ENCODING_STARTED, started);
    // Time from the first to the last frame: timestamps 10.0 to 25.0 give 15 s. A single frame or
    // none gives 0.
    const double duration = frames.size() > 1 ? frames.back().timestamp - frames.front().timestamp : 0.0;
    try {
        const ClipSaveSettings& s = job.settings;
        std::string ffmpeg = s.ffmpeg_path;
        // Without an injected finder the configured path goes on as it is, since write_clip() runs
        // the discovery itself.
        if (job.find_ffmpeg) {
            const auto found = job.find_ffmpeg(s.ffmpeg_path);
            if (!found) throw ClipError("FFmpeg not found. Please install FFmpeg or configure its path in Settings.");
            ffmpeg = *found;
        }
        ClipWriteRequest request;
        request.frames = std::move(frames);
        request.audio = job.audio;
        request.mic = job.mic;
        request.output_path = job.path;
        request.fps = s.fps;
        request.resolution = s.resolution;
        request.quality = s.quality;
        request.blur_regions = s.blur_regions;
        request.mic_filters = s.mic_filters;
        request.webcam_position_x = s.webcam.webcam_position_x;
        request.webcam_position_y = s.webcam.webcam_position_y;
        request.webcam_scale = s.webcam.webcam_scale;
        request.webcam_crop = s.webcam.webcam_crop;
        request.webcam_chroma = s.webcam.webcam_chroma;
        request.ffmpeg_path = ffmpeg;
        request.game_gain = s.game_gain;
        request.mic_gain = s.mic_gain;
        request.background = std::move(background);
        request.thumb_time = job.thumb_time;
        request.scaling = s.scaling;
        request.encode_priority = s.encode_priority;
        request.encode_threads = s.encode_threads;
        request.video_encoder = s.video_encoder;
        // Shared because std::function copies its callable: each copy must see the same last
        // percentage, or a notice could be repeated.
        auto progress = std::make_shared<ClipProgress>();
        const std::string path = job.path.string();
        // Called on this thread from inside write_clip(), so the captured bus reference is still
        // valid.
        request.on_progress = [&bus, progress, path](int written, int all) {
            if (!progress->update(written, all)) return;
            ClipEncodingInfo info;
            info.path = path;
            info.written = written;
            info.total = all;
            bus.publish(EVENT_CLIP_ENCODING_PROGRESS, info);
        };
        if (adjust) adjust(request);
        write_clip(request);
    } catch (const std::exception& e) {
        saving_log().error("Failed to encode clip: {}", e.what());
        publish_failure(bus, job, e.what());
        return;
    }
    saving_log().info("Clip saved: {} ({:.1f}s, {} frames)", job.path.string(), duration, total);
    bus.publish(EVENT_CLIP_SAVED, saved_info(job, duration, total));
}

}  // namespace quillane
