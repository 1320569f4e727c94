/*
 * Turns captured frames into a rolling set of encoded segments, so that a clip can be made without
 * compressing stored pictures again. Options come from a configuration snapshot; a launch then
 * builds the segment buffer, the encoder and the effects processor in that order. Frames enter
 * through take_frame, go to the encoder directly or by way of the processor, and come back as
 * finished segments through a callback that files them and reports the fill level. A false from
 * take_frame tells the caller to keep the frame itself. mutex_ guards the life cycle and may be
 * held while buffer_mutex_ is taken, not the other way round.
 */
#include "capture/encode_first_pipeline.h"

#include <algorithm>

#include "capture/capture_events.h"
#include "capture/ffmpeg_discovery.h"
#include "capture/segment_encoder.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/logging.h"

namespace quillane {
namespace {

const Logger& pipeline_log() { return get_logger("CaptureManager"); }

}  // namespace

// The percentage is rounded down and capped: 2 segments of 3 give 200 / 3 = 66, and 4 of 3 give
// 100. A capacity of zero counts as full, which also avoids the division by zero. The seconds are
// not capped, so they can exceed max_seconds when the buffer holds more than it needs.
ClipBufferProgress clip_buffer_progress(std::size_t held, std::size_t capacity, int max_seconds, int segment_duration) {
    ClipBufferProgress progress;
    progress.fill_pct = capacity == 0 ? 100 : static_cast<int>(std::min<std::size_t>(100, held * 100 / capacity));
    progress.seconds = static_cast<int>(held) * segment_duration;
    progress.max_seconds = max_seconds;
    return progress;
}

// The order of the tests matters: without a live encoder nothing else counts. A 1920x1080 frame
// for a 1280x720 encoder takes the effects route even with no webcam or background, because the
// processor does the scaling. Without a processor the frame goes to the encoder whatever its size.
FrameRoute route_frame(bool encoder_live, bool has_processor, bool webcam, bool background, cv::Size frame,
                       cv::Size encoder) {
    if (!encoder_live) return FrameRoute::jpeg;
    if (has_processor && (webcam || background || frame != encoder)) return FrameRoute::effects;
    return FrameRoute::encoder;
}

EncodeFirstOptions encode_first_options(const AppConfig& cfg, int fps, std::string ffmpeg_path,
                                        std::shared_ptr<const cv::Mat> background) {
    EncodeFirstOptions options;
    options.ffmpeg_path = std::move(ffmpeg_path);
    // A zero or negative rate becomes 1, so the encoder is not launched with a rate it cannot use.
    options.fps = std::max(1, fps);
    options.resolution = cfg.clip_resolution;
    options.target = resolution_preset(cfg.clip_resolution);
    options.cqp = get_cqp(cfg.clip_bitrate);
    options.encode_priority = cfg.clip_encode_priority;
    options.encode_threads = static_cast<int>(cfg.clip_encode_threads);
    options.video_encoder = cfg.clip_video_encoder;
    options.buffer_seconds = static_cast<int>(cfg.clip_buffer_seconds);

    EffectsSettings effects;
    effects.background = std::move(background);
    effects.blur_regions = blur_regions_from_json(cfg.capture_blur_regions);
    effects.scaling = cfg.clip_scaling;
    effects.webcam_position_x = cfg.clip_webcam_position_x;
    effects.webcam_position_y = cfg.clip_webcam_position_y;
    effects.webcam_scale = cfg.clip_webcam_scale;
    effects.webcam_crop =
        WebcamCrop{cfg.clip_webcam_crop_x, cfg.clip_webcam_crop_y, cfg.clip_webcam_crop_w, cfg.clip_webcam_crop_h};
    effects.webcam_chroma = ChromaKey{cfg.clip_webcam_chroma_enabled, cfg.clip_webcam_chroma_color,
                                      static_cast<double>(cfg.clip_webcam_chroma_threshold),
                                      static_cast<int>(cfg.clip_webcam_chroma_smoothing)};
    // Validation takes the finished settings, so a new effects field has to be filled in above
    // this line to be covered.
    options.effects = validated_effects(std::move(effects));
    return options;
}

EncodeFirstPipeline::EncodeFirstPipeline(EncodeFirstOptions options)
    : options_(std::move(options)), buffer_seconds_(options_.buffer_seconds) {}

// The encoder's callbacks hold a bare this, so the encoder must be shut down before the members
// go. After an earlier stop this call finds null pointers and does nothing more.
EncodeFirstPipeline::~EncodeFirstPipeline() { stop(); }

// pending_ has to be set before launch, which returns at once without it. With a preset the
// encoder is opened at the preset's size, and frames of another size are scaled on their way to
// it.
void EncodeFirstPipeline::start() {
    std::lock_guard lock(mutex_);
    pending_ = true;
    if (options_.target) {
        launch(options_.target->first, options_.target->second);
    } else {
        pipeline_log().info("Encode-first deferred: waiting for first frame to determine dimensions");
    }
}

// Clearing pending_ first makes this a single attempt: after a failure later frames do not try
// again, and the JPEG fallback stays in use.
void EncodeFirstPipeline::launch(int frame_w, int frame_h) {
    if (!pending_) return;
    pending_ = false;
    const std::pair<int, int> target = options_.target.value_or(std::pair{frame_w, frame_h});
    try {
        {
            // The buffer exists before the encoder starts, because on_segment_complete drops a
            // segment that finds no buffer. Reading buffer_seconds_ under this lock pairs with
            // resize: either the new length is read here, or resize finds the new buffer and
            // adjusts it.
            std::lock_guard buffer_lock(buffer_mutex_);
            buffer_ = std::make_shared<SegmentBuffer>(buffer_seconds_.load(), SEGMENT_DURATION_S);
        }
        SegmentEncoderOptions encoder;
        encoder.ffmpeg_path = options_.ffmpeg_path;
        encoder.width = frame_w;
        encoder.height = frame_h;
        encoder.fps = options_.fps;
        encoder.cqp = options_.cqp;
        // The callback leads to code that takes buffer_mutex_ but not mutex_, so it can run while
        // a launch or a failure holds mutex_. Taking mutex_ there could deadlock with a clean-up
        // that waits for the encoder's reader.
        encoder.on_segment = [this](const std::string& path, double start, double end, int run,
                                    const std::shared_ptr<const SegmentFolder>& folder) {
            on_segment_complete(path, start, end, run, folder);
        };
        encoder.encode_priority = options_.encode_priority;
        encoder.encode_threads = options_.encode_threads;
        encoder.segment_duration = SEGMENT_DURATION_S;
        encoder.video_encoder = options_.video_encoder;
        encoder.on_error = [this](const std::string& message) {
            if (options_.on_error) options_.on_error(message);
        };
        encoder.blur_regions = options_.effects.blur_regions;
        encoder.temp_root = options_.temp_root;
        encoder_ = std::make_shared<SegmentEncoder>(std::move(encoder));
        encoder_size_ = cv::Size(frame_w, frame_h);

        EffectsSettings effects = options_.effects;
        effects.target_res = target;
        // A weak reference keeps the processor from prolonging the encoder's life: a frame that
        // leaves the processor after the encoder is gone is dropped.
        std::weak_ptr<SegmentEncoder> sink = encoder_;
        processor_ = std::make_shared<EffectsProcessor>(std::move(effects), [sink](const BgrFrame& f, double t) {
            if (auto encoder_ref = sink.lock()) encoder_ref->write_frame(f, t);
        });

        // The encoder comes first so that the processor's output has somewhere to go. A start that
        // returns without a running process is turned into an exception, so it shares the catch
        // below with the other failures, and active_ is set once both have started.
        encoder_->start();
        if (!encoder_->running()) throw std::runtime_error("FFmpeg process failed to start — check logs");
        processor_->start();
        active_ = true;
        pipeline_log().info("Encode-first pipeline active: {}x{} @{}fps CQP {}", target.first, target.second,
                            options_.fps, options_.cqp);
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

// Undoes a partial launch, so each of the three pointers may still be null. The processor stops
// before the encoder it feeds is cleaned up, and the buffer's clean-up comes last.
void EncodeFirstPipeline::fail(const std::string& why) {
    pipeline_log().error("Encode-first pipeline failed to start — using JPEG fallback: {}", why);
    auto processor = std::exchange(processor_, nullptr);
    auto encoder = std::exchange(encoder_, nullptr);
    auto buffer = take_buffer();
    active_ = false;
    if (processor) processor->stop();
    if (encoder) encoder->cleanup();
    if (buffer) buffer->cleanup();
    report_error();
}

// The flag is not reset, so one pipeline reports this error at most once, even if it is started
// again. Both callers hold mutex_, so the on_error callback must not call back into methods that
// lock it, such as active() or stop().
void EncodeFirstPipeline::report_error() {
    if (std::exchange(error_reported_, true)) return;
    if (options_.on_error) options_.on_error(ENCODE_FIRST_FAILED_ERROR);
}

bool EncodeFirstPipeline::take_frame(const BgrFrame& frame, double timestamp, const BgrFrame& webcam, bool background) {
    if (!frame) return false;
    std::shared_ptr<SegmentEncoder> encoder;
    std::shared_ptr<EffectsProcessor> processor;
    cv::Size size;
    {
        std::lock_guard lock(mutex_);
        // For "source" the first frame fixes the encoder's size, and if the launch succeeds that
        // same frame is encoded below.
        if (pending_ && !active_) launch(frame->cols, frame->rows);
        // Giving up changes the route only: the encoder and the buffer stay in place until stop,
        // so segments already finished can still be reached through segment_buffer().
        if (active_ && encoder_ && encoder_->gave_up()) {
            pipeline_log().error("Segment encoder gave up — clips use the JPEG buffer from now on");
            active_ = false;
            report_error();
        }
        if (!active_) return false;
        // The copies keep both objects alive after the lock is released, so a concurrent stop
        // cannot destroy them during the push or write below, and a slow write does not hold up
        // other users of mutex_.
        encoder = encoder_;
        processor = processor_;
        size = encoder_size_.value_or(cv::Size());
    }
    switch (route_frame(encoder != nullptr, processor != nullptr, webcam != nullptr, background, frame->size(), size)) {
        case FrameRoute::effects:
            ++via_effects_;
            processor->push(frame, timestamp, webcam);
            return true;
        case FrameRoute::encoder:
            ++direct_;
            encoder->write_frame(frame, timestamp);
            return true;
        case FrameRoute::jpeg: break;
    }
    return false;
}

void EncodeFirstPipeline::stop() {
    std::shared_ptr<EffectsProcessor> processor;
    std::shared_ptr<SegmentEncoder> encoder;
    std::shared_ptr<SegmentBuffer> buffer;
    {
        std::lock_guard lock(mutex_);
        // Clearing pending_ as well cancels a deferred launch; otherwise a frame arriving after
        // the stop would start a new encoder.
        pending_ = false;
        active_ = false;
        processor = std::exchange(processor_, nullptr);
        encoder = std::exchange(encoder_, nullptr);
    }
    // Outside the lock: the encoder's reader reports its last segment while it stops, into the
    // buffer, whose clean-up then deletes it with every other segment no save holds.
    if (processor) processor->stop();
    if (encoder) encoder->cleanup();
    buffer = take_buffer();
    if (buffer) buffer->cleanup();
}

void EncodeFirstPipeline::resize(int buffer_seconds) {
    // Stored before the buffer is looked up, so a change from 15 to 30 seconds made before the
    // first frame still counts: there is no buffer to resize yet, and the launch reads 30.
    buffer_seconds_ = buffer_seconds;
    if (auto buffer = segment_buffer()) buffer->resize(buffer_seconds);
}

// Works on its own reference to the buffer, so a stop that takes the member away meanwhile does
// not destroy the buffer in use. Progress is reported after the segment is handed over, so the
// count reflects the buffer's state with it.
void EncodeFirstPipeline::on_segment_complete(const std::string& path, double start, double end, int run,
                                              std::shared_ptr<const SegmentFolder> folder) {
    auto buffer = segment_buffer();
    if (!buffer) return;
    buffer->on_segment_complete(path, start, end, run, std::move(folder));
    if (options_.on_progress)
        options_.on_progress(clip_buffer_progress(buffer->segment_count(), buffer->max_segments(), buffer_seconds_));
}

bool EncodeFirstPipeline::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

bool EncodeFirstPipeline::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

std::shared_ptr<SegmentBuffer> EncodeFirstPipeline::segment_buffer() const {
    std::lock_guard lock(buffer_mutex_);
    return buffer_;
}

// Empties the member in one step, so of two competing callers one gets the buffer to clean up and
// the other gets null.
std::shared_ptr<SegmentBuffer> EncodeFirstPipeline::take_buffer() {
    std::lock_guard lock(buffer_mutex_);
    return std::exchange(buffer_, nullptr);
}

std::optional<cv::Size> EncodeFirstPipeline::encoder_size() const {
    std::lock_guard lock(mutex_);
    return encoder_size_;
}

MediaCaptureComponents::MediaCaptureComponents(SharedConfig& config, EventBus& bus,
                                               std::shared_ptr<FrameDistributor> frames,
                                               std::shared_ptr<CredentialStore> credentials,
                                               std::filesystem::path temp_root)
    : config_(config),
      bus_(bus),
      frames_(std::move(frames)),
      credentials_(std::move(credentials)),
      temp_root_(std::move(temp_root)) {}

// Null means that FFmpeg was not found. A pipeline whose launch failed is still returned, and its
// take_frame then answers false, so callers have to handle both cases.
std::shared_ptr<EncodePipeline> MediaCaptureComponents::start_encode_pipeline(
    int fps, std::shared_ptr<const cv::Mat> background) {
    const AppConfig cfg = config_.snapshot();
    auto path = ensure_ffmpeg(cfg.ffmpeg_path);
    if (!path) {
        pipeline_log().warning("FFmpeg not available — falling back to JPEG buffer");
        return nullptr;
    }
    auto options = encode_first_options(cfg, fps, *path, std::move(background));
    options.temp_root = temp_root_;
    // The callbacks capture the bus and not this, so the pipeline may outlive this factory, but
    // not the bus.
    EventBus* bus = &bus_;
    options.on_error = [bus](const std::string& error) { bus->publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{error}); };
    options.on_progress = [bus](const ClipBufferProgress& progress) {
        bus->publish(EVENT_CLIP_BUFFER_PROGRESS, progress);
    };
    auto pipeline = std::make_shared<EncodeFirstPipeline>(std::move(options));
    pipeline->start();
    return pipeline;
}

}  // namespace quillane
