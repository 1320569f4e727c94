/*
 * Records continuously by piping raw pictures to an FFmpeg child while sound is spooled to files
 * beside the video. write_frame draws the effects and queues a picture; the writer thread places
 * it on a fixed frame grid and pipes it, a second thread drains the audio buffers and a third
 * reads FFmpeg's error output. One shared Session holds this state, and each thread keeps it alive
 * through its own shared pointer. Ending a recording means taking current_ under mutex_, so just
 * one of stop, exit or a broken pipe gets to run finish. After that the order is writer, audio
 * drain, last drain, then finalize on its own thread.
 */
#include "capture/continuous_recording.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <system_error>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "capture/capture_constants.h"
#include "capture/capture_events.h"
#include "capture/capture_paths.h"
#include "capture/capture_picture.h"
#include "capture/encode_first_pipeline.h"
#include "capture/ffmpeg_discovery.h"
#include "capture/frame_effects.h"
#include "capture/segment_encoder.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "core/threads.h"
#include "platform/child_process.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const Logger& recording_log() { return get_logger("CaptureManager"); }

constexpr std::chrono::milliseconds ENCODER_KILL_WAIT{5'000};

// The picture as the encoder's scale and pad filters show it: shrunk (never enlarged) to fit
// width × height with its aspect kept, centred on black.
cv::Mat fit_on_black(const cv::Mat& picture, int width, int height, std::string_view scaling) {
    // A picture already at the target size is returned as a header on the same pixels, so the
    // caller must not draw on the result.
    if (picture.cols == width && picture.rows == height) return picture;
    // The 1.0 in the minimum is what forbids enlarging. A 2560x1080 picture for 1280x720 gets
    // min(1, 0.5, 0.667) = 0.5, becomes 1280x540 and sits 90 rows down. A 640x360 one keeps its
    // size and sits at 320, 180.
    const double scale =
        std::min({1.0, static_cast<double>(width) / picture.cols, static_cast<double>(height) / picture.rows});
    // The lower bound of 1 keeps a very thin picture from shrinking to zero columns or rows, which
    // resize would reject.
    const int w = std::clamp(static_cast<int>(picture.cols * scale), 1, width);
    const int h = std::clamp(static_cast<int>(picture.rows * scale), 1, height);
    // Starts as a header on the source's pixels. When resize runs, the size differs, so OpenCV
    // allocates new memory and the source stays unchanged.
    cv::Mat fitted = picture;
    if (w != picture.cols || h != picture.rows)
        cv::resize(picture, fitted, cv::Size(w, h), 0, 0, get_interpolation(scaling));
    cv::Mat canvas = cv::Mat::zeros(height, width, picture.type());
    fitted.copyTo(canvas(cv::Rect((width - w) / 2, (height - h) / 2, w, h)));
    return canvas;
}

}  // namespace

// Everything that belongs to one recording; its threads and its finalisation share it.
struct ContinuousRecording::Session {
    // One queued picture with its capture time: the captured frame itself when nothing was drawn
    // on it, else the recording's own finished picture.
    struct QueuedFrame {
        double timestamp = 0;
        BgrFrame picture;
    };

    std::string ffmpeg_path;
    fs::path output;
    int width = 0;  // every queued picture has this size
    int height = 0;
    int fps = 30;
    bool compose = false;
    // Empty when the recording composes its own pictures, because those already have the preset
    // size.
    std::optional<std::pair<int, int>> fit;  // the encoder's scale and pad target
    double start_time = 0;
    ClipSaveSettings settings;
    std::shared_ptr<const cv::Mat> background;
    std::unique_ptr<ChildProcess> encoder;
    // Atomic because finish and finalize read it even when the writer has not ended within its
    // wait.
    std::atomic<std::int64_t> frames{0};  // written by the writer alone

    std::mutex queue_mutex;  // guards queue, ended, discard and writer_done
    std::condition_variable queue_cv;
    std::deque<QueuedFrame> queue;
    // Set by the writer and read by finalize under queue_mutex, as the writer may still be running
    // then. It stays null when no picture was written.
    BgrFrame first_frame;  // the first picture written, for the thumbnail
    bool ended = false;    // the end marker: the writer ends once the queue is empty
    bool discard = false;  // the exit: what is still queued is dropped
    bool writer_done = false;

    std::shared_ptr<CaptureAudio> game;
    std::shared_ptr<CaptureAudio> mic;
    std::mutex audio_mutex;  // guards last_drain, the spools and spool_failed
    // End of the window already spooled; the next drain starts here, so consecutive windows join
    // without overlap.
    double last_drain = 0;
    std::optional<AudioSpool> game_spool;
    std::optional<AudioSpool> mic_spool;
    bool spool_failed = false;

    std::mutex drain_mutex;  // guards drain_stop and drain_done
    std::condition_variable drain_cv;
    bool drain_stop = false;
    // Starts true so that finish does not wait when there is no audio and no drain thread; start
    // clears it before spawning that thread.
    bool drain_done = true;

    std::mutex error_mutex;  // guards error_chunks and errors_done
    std::condition_variable error_cv;
    std::deque<std::string> error_chunks;
    bool errors_done = false;

    // One drain of both buffers up to now.
    void drain(double now) {
        // Held for the whole drain: the drain thread and the last drain in finish can meet when
        // the wait for that thread runs out, and both move last_drain.
        std::lock_guard lock(audio_mutex);
        auto take = [&](const std::shared_ptr<CaptureAudio>& buffer, std::optional<AudioSpool>& spool) {
            if (!buffer || !spool) return;
            auto chunk = buffer->snapshot(last_drain, now);
            if (!chunk || !chunk->has_frames()) return;
            // An append that throws must not escape, since it would end the drain thread. The
            // window still moves on, so that piece is not tried again, and the flag lets one
            // warning stand for both spools.
            try {
                spool->append(*chunk);
            } catch (const std::exception& e) {
                if (!std::exchange(spool_failed, true)) recording_log().warning("Recording audio lost: {}", e.what());
            }
        };
        take(game, game_spool);
        take(mic, mic_spool);
        last_drain = now;
    }

    std::string error_text() {
        std::lock_guard lock(error_mutex);
        std::string joined;
        for (const auto& chunk : error_chunks) joined += chunk;
        return error_tail(joined);
    }
};

std::vector<std::string> build_recording_command(const RecordingCommand& c) {
    // Raw video has no headers, so the size given here must be the one the writer converts to;
    // otherwise FFmpeg would split the byte stream at the wrong places. Overwriting is agreed to
    // in advance with "-y" because standard input carries pictures and cannot answer a question.
    std::vector<std::string> argv{c.ffmpeg_path, "-y",
                                  "-f",          "rawvideo",
                                  "-pix_fmt",    "yuv420p",
                                  "-s",          fmt::format("{}x{}", even_size(c.width), even_size(c.height)),
                                  "-r",          std::to_string(c.fps),
                                  "-i",          "pipe:0"};
    if (c.fit) {
        const auto [tw, th] = *c.fit;
        argv.push_back("-vf");
        // The quotes around min(...) keep its comma from being read as the separator between two
        // filters. The minimum with iw and ih stops enlarging, and pad centres the result on
        // black; fit_on_black repeats this for the thumbnail.
        argv.push_back(
            fmt::format("scale='min({0},iw)':'min({1},ih)':force_original_aspect_ratio=decrease:flags={2},"
                        "pad={0}:{1}:(ow-iw)/2:(oh-ih)/2:color=black",
                        tw, th, get_ffmpeg_scale_flag(c.scaling)));
    }
    const auto encoder = get_encoder_args(c.video_encoder, c.cqp, c.encode_threads, true);
    argv.insert(argv.end(), encoder.begin(), encoder.end());
    // The video has no sound of its own; the audio goes to the spools instead.
    argv.push_back("-an");
    argv.push_back(c.output);
    return argv;
}

// The gap limit is computed from fps_, so fps_ has to be declared before max_gap_: members are
// initialised in order of declaration. A rate below 1 counts as 1.
FramePacer::FramePacer(double start_time, int fps)
    : start_(start_time), fps_(std::max(1, fps)), max_gap_(static_cast<std::int64_t>(fps_) * REC_MAX_GAP_SECONDS) {}

// Turns a capture time into a slot on the grid and says how often the last picture must be
// repeated first. At 30 fps with next_ = 10, a picture at 0.5 s has target 15: five repeats fill
// slots 10 to 14, it takes 15, and next_ becomes 16. One at 0.3 s would be slot 9, is raised to 10
// and follows without repeats.
FramePacer::Step FramePacer::place(double timestamp, bool have_last) {
    Step step;
    const auto target = std::max(next_, static_cast<std::int64_t>(std::nearbyint((timestamp - start_) * fps_)));
    step.gap = target - next_;
    // Without a last picture there is nothing to repeat, so next_ stays behind on purpose. If the
    // first picture comes at 0.5 s at 30 fps it takes slot 0; one for slot 16 then reports a gap
    // of 15, and the first picture is repeated over the late start.
    if (step.gap > 0 && have_last) {
        step.repeats = step.gap;
        if (step.gap > max_gap_) {
            step.capped = true;
            step.repeats = max_gap_;
        }
        // Moves to the target even when the repeats were capped, so the slots left out are not
        // filled by later pictures.
        next_ = target;
    }
    ++next_;
    return step;
}

ContinuousRecording::ContinuousRecording(SharedConfig& config, EventBus& bus, RecordingHost& host,
                                         ContinuousRecordingOptions options)
    : config_(config), bus_(bus), host_(host), options_(std::move(options)) {}

// Threads made by spawn capture this, so they must all be joined before the members go.
ContinuousRecording::~ContinuousRecording() {
    stop_for_exit();
    wait_finished();
}

// Turns false as soon as a stop takes the session, although its finalisation may still run; a new
// recording can start meanwhile.
bool ContinuousRecording::running() const {
    std::lock_guard lock(mutex_);
    return current_ != nullptr;
}

void ContinuousRecording::start() {
    // Serialises whole starts, so two callers cannot both pass the running check. It is separate
    // from mutex_, which stays free for write_frame during the slow steps.
    std::lock_guard starting(start_mutex_);
    if (running()) return;
    const auto& log = recording_log();
    host_.ensure_recording_inputs();
    const BgrFrame frame = host_.grab_frame();
    if (!frame || frame->empty()) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{NO_RECORDING_FRAME_ERROR});
        return;
    }
    const AppConfig cfg = config_.snapshot();
    auto s = std::make_shared<Session>();
    s->settings = clip_save_settings(cfg);
    s->width = frame->cols;
    s->height = frame->rows;
    const auto preset = resolution_preset(cfg.clip_resolution);
    s->background = host_.background();
    // With a background and a preset, pictures are composed here at the preset size. With a preset
    // alone they are piped as captured and FFmpeg scales them. With no preset the captured size
    // stays.
    s->compose = s->background && preset;
    if (s->compose) std::tie(s->width, s->height) = *preset;

    s->ffmpeg_path = options_.find_ffmpeg ? options_.find_ffmpeg(cfg.ffmpeg_path).value_or("")
                                          : ensure_ffmpeg(cfg.ffmpeg_path).value_or("");
    if (s->ffmpeg_path.empty()) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{NO_RECORDING_FFMPEG_ERROR});
        return;
    }
    // The target text gives the "_recording" part of "{time}_recording.mp4".
    const auto claimed = reserve_capture_path(build_capture_path(
        s->settings.directory, default_clip_dir(), s->settings.daily_subfolder, "recording", 0, std::nullopt, ".mp4"));
    if (!claimed) {
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{"Cannot create the recording file in its folder"});
        return;
    }
    s->output = *claimed;
    s->fps = std::max(1, static_cast<int>(cfg.clip_fps));

    RecordingCommand command;
    command.ffmpeg_path = s->ffmpeg_path;
    command.width = s->width;
    command.height = s->height;
    command.fps = s->fps;
    command.cqp = get_cqp(cfg.clip_bitrate);
    if (preset && !s->compose) command.fit = preset;
    s->fit = command.fit;
    command.scaling = cfg.clip_scaling;
    command.video_encoder = cfg.clip_video_encoder;
    command.encode_threads = static_cast<int>(cfg.clip_encode_threads);
    command.output = recording_temp_video(s->output).string();
    ChildOptions child;
    child.argv = build_recording_command(command);
    child.pipe_output = false;
    std::string error;
    s->encoder = ChildProcess::start(child, &error);
    if (!s->encoder) {
        // The claim on the output path was made before the encoder started, so it has to be given
        // back here.
        release_capture_claim(s->output);
        bus_.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{"Failed to start FFmpeg: " + error});
        return;
    }
    // Zero of the frame grid and of the audio windows alike; taking both from one reading keeps
    // picture and sound aligned.
    s->start_time = host_.now();
    s->last_drain = s->start_time;
    s->game = host_.game_audio();
    s->mic = host_.microphone();
    if (s->game) s->game_spool.emplace(recording_spool(s->output, "game"));
    if (s->mic) s->mic_spool.emplace(recording_spool(s->output, "mic"));

    // Must run for as long as FFmpeg does: a full error pipe would block it, and the writer with
    // it. Only the newest chunks are kept, which bounds memory on a long recording.
    spawn("rec-stderr-drain", [s] {
        char buffer[REC_STDERR_CHUNK_BYTES];
        for (;;) {
            const auto n = s->encoder->read_error(buffer, sizeof buffer);
            if (n <= 0) break;
            std::lock_guard lock(s->error_mutex);
            s->error_chunks.emplace_back(buffer, static_cast<std::size_t>(n));
            while (s->error_chunks.size() > REC_STDERR_CHUNKS) s->error_chunks.pop_front();
        }
        std::lock_guard lock(s->error_mutex);
        s->errors_done = true;
        s->error_cv.notify_all();
    });
    spawn("rec-writer", [this, s] { writer_loop(s); });
    if (s->game || s->mic) {
        s->drain_done = false;
        spawn("rec-audio-drain", [this, s] { drain_loop(s); });
    }
    {
        // Published last. write_frame can queue nothing before this, so the writer cannot hit a
        // broken pipe and look for a current_ that is not yet set.
        std::lock_guard lock(mutex_);
        current_ = s;
    }
    bus_.publish(EVENT_RECORDING_STARTED, Json{{"path", s->output.string()}});
    log.info("Recording started: {} ({}x{} @ {}fps)", s->output.string(), s->width, s->height, s->fps);
}

// Draws in a fixed order: background, blur, webcam, then size. The work is done on the caller's
// thread and outside the locks, which cover only the lookup of the session and the push.
void ContinuousRecording::write_frame(const BgrFrame& frame, double timestamp) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(mutex_);
        s = current_;
    }
    if (!s || !frame || frame->empty()) return;
    const ClipSaveSettings& settings = s->settings;
    // The captured frame is shared with every other subscriber: drawing starts on a copy, and a
    // frame that needs nothing is queued as it is.
    cv::Mat picture = *frame;
    bool own = false;
    auto make_own = [&] {
        if (!own) picture = picture.clone();
        own = true;
    };
    if (s->compose && s->background) {
        picture = compose_on_background(*frame, *s->background, s->width, s->height, settings.scaling);
        // Compares the pixel pointers because the composed result may still be the captured
        // frame's own memory; in that case a later drawing step has to clone it first.
        own = picture.data != frame->data;
    }
    if (!settings.blur_regions.empty()) {
        make_own();
        apply_blur_regions(picture, settings.blur_regions);
    }
    if (auto camera = host_.webcam()) {
        if (const BgrFrame shot = camera->latest_frame(); shot && !shot->empty()) {
            const EffectsSettings& cam = settings.webcam;
            make_own();
            // A webcam picture that cannot be drawn costs only the overlay; the frame itself is
            // still queued.
            try {
                composite_webcam(picture, *shot, cam.webcam_position_x, cam.webcam_position_y,
                                 cam.webcam_crop ? &*cam.webcam_crop : nullptr,
                                 cam.webcam_chroma ? &*cam.webcam_chroma : nullptr, cam.webcam_scale, settings.scaling);
            } catch (const std::exception& e) {
                recording_log().debug("Webcam left out of a recording frame: {}", e.what());
            }
        }
    }
    // The pipe has one frame size for the whole recording. A source that changes from 1920x1080 to
    // 1280x720 midway is stretched back to 1920x1080 here.
    if (picture.cols != s->width || picture.rows != s->height) {
        cv::Mat sized;
        cv::resize(picture, sized, cv::Size(s->width, s->height), 0, 0, get_interpolation(settings.scaling));
        picture = std::move(sized);
        own = true;
    }
    const BgrFrame queued = own ? share_frame(std::move(picture)) : frame;
    {
        std::lock_guard lock(s->queue_mutex);
        // A caller may have fetched the session just before a stop took it; this check keeps its
        // late picture out of a queue that is ending.
        if (s->ended) return;
        // Dropping keeps the capture from waiting for a slow encoder. The video's length does not
        // suffer: the pacer sees the hole at the next picture and repeats the last one over it.
        if (s->queue.size() >= REC_QUEUE_SIZE) {
            dropped_.fetch_add(1);
            recording_log().debug("Recording frame dropped (queue full)");
            return;
        }
        s->queue.push_back({timestamp, queued});
    }
    s->queue_cv.notify_all();
}

void ContinuousRecording::writer_loop(const std::shared_ptr<Session>& s) {
    const auto& log = recording_log();
    FramePacer pacer(s->start_time, s->fps);
    // The last picture as it went down the pipe: a repeat writes the same bytes again.
    cv::Mat last;
    const int width = even_size(s->width);
    const int height = even_size(s->height);
    auto write = [&s, &last] {
        // Sends one whole I420 picture, width x height x 1.5 bytes: 3,110,400 for 1920x1080.
        if (!s->encoder->write_input(last.data, last.total() * last.elemSize())) return false;
        s->frames.fetch_add(1);
        return true;
    };
    bool broken = false;
    for (;;) {
        Session::QueuedFrame item;
        {
            std::unique_lock lock(s->queue_mutex);
            s->queue_cv.wait(lock, [&] { return !s->queue.empty() || s->ended; });
            // After an ordinary stop the queue is written out before the loop ends; on exit it is
            // emptied and the loop ends at once.
            if (s->discard) s->queue.clear();
            if (s->queue.empty()) break;
            item = std::move(s->queue.front());
            s->queue.pop_front();
        }
        const FramePacer::Step step = pacer.place(item.timestamp, !last.empty());
        if (step.capped)
            log.warning("Frame gap too large ({} frames, {:.1f}s) — capping repeat at {} frames", step.gap,
                        static_cast<double>(step.gap) / s->fps, pacer.max_gap());
        else if (step.repeats > 2 * s->fps)
            log.warning("Large frame gap: {} frames ({:.1f}s) — repeating last frame to fill", step.gap,
                        static_cast<double>(step.gap) / s->fps);
        for (std::int64_t i = 0; i < step.repeats && !broken; ++i) broken = !write();
        if (broken) {
            log.error("Recording pipe broken during gap fill — stopping");
            break;
        }
        const bool first = last.empty();
        // Overwrites last only after the repeats are written, since they need the previous
        // picture.
        bgr_to_i420(*item.picture, width, height, last);
        if (!write()) {
            broken = true;
            log.error("Recording pipe broken — stopping");
            break;
        }
        if (first) {
            std::lock_guard lock(s->queue_mutex);
            s->first_frame = item.picture;
        }
    }
    // End of input is what makes FFmpeg complete the file and exit, so this runs on a broken pipe
    // too.
    s->encoder->close_input();
    {
        std::lock_guard lock(s->queue_mutex);
        s->writer_done = true;
    }
    s->queue_cv.notify_all();
    // A failure after a stop began (the stop holds the recording already) ends only the writer.
    if (broken && take_if_current(s)) {
        const double stop_time = host_.now();
        // The writer has already finished, so finish is told not to wait for it. The host gets
        // recording_ended only on this path, the one end that it did not ask for.
        spawn("rec-pipe-break-stop", [this, s, stop_time] {
            finish(s, stop_time, false, "Recording emergency stop");
            host_.recording_ended();
        });
    }
}

void ContinuousRecording::drain_loop(const std::shared_ptr<Session>& s) {
    for (;;) {
        {
            std::unique_lock lock(s->drain_mutex);
            // Waiting on the condition instead of sleeping lets a stop end the loop without
            // sitting out the interval. The last stretch of sound is left to finish.
            if (s->drain_cv.wait_for(lock, options_.drain_interval, [&] { return s->drain_stop; })) break;
        }
        s->drain(host_.now());
    }
    std::lock_guard lock(s->drain_mutex);
    s->drain_done = true;
    s->drain_cv.notify_all();
}

// Comparing with the given session keeps a late failure of an old recording from ending a newer
// one.
bool ContinuousRecording::take_if_current(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(mutex_);
    if (current_ != session) return false;
    current_.reset();
    return true;
}

void ContinuousRecording::stop() {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(mutex_);
        s = std::exchange(current_, nullptr);
    }
    if (!s) return;
    const double stop_time = host_.now();
    // The stop time is taken before the thread starts, so waiting for the writer does not lengthen
    // the recording.
    spawn("rec-stop", [this, s, stop_time] { finish(s, stop_time, true, "Recording stopped"); });
}

void ContinuousRecording::stop_for_exit() {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(mutex_);
        s = std::exchange(current_, nullptr);
    }
    if (!s) return;
    const double stop_time = host_.now();
    {
        // Both flags are set in one locked step, so the writer cannot see the end without the
        // discard and start writing out the queue.
        std::lock_guard lock(s->queue_mutex);
        s->discard = true;
        s->ended = true;
    }
    s->queue_cv.notify_all();
    finish(s, stop_time, false, "Recording stopped for exit");
}

// Expects a session already taken from current_. Each wait has a limit, and a timeout is logged
// and passed over, so a stuck thread cannot keep the recording from being finalised.
void ContinuousRecording::finish(std::shared_ptr<Session> s, double stop_time, bool wait_for_writer, const char* how) {
    const auto& log = recording_log();
    {
        std::unique_lock lock(s->queue_mutex);
        s->ended = true;
        s->queue_cv.notify_all();
        if (wait_for_writer && !s->queue_cv.wait_for(lock, options_.writer_wait, [&] { return s->writer_done; }))
            log.warning("Recording writer did not finish in time — finalizing without it");
    }
    {
        std::unique_lock lock(s->drain_mutex);
        s->drain_stop = true;
        s->drain_cv.notify_all();
        if (!s->drain_cv.wait_for(lock, options_.drain_wait, [&] { return s->drain_done; }))
            log.warning("Recording audio drain did not finish in time");
    }
    // Comes after the drain thread's end and fetches the sound between its last round and the
    // stop.
    s->drain(stop_time);
    log.info("{} ({:.1f}s, {} frames) — finalizing...", how, stop_time - s->start_time, s->frames.load());
    spawn("rec-finalize", [this, s = std::move(s), stop_time] { finalize(s, stop_time); });
}

void ContinuousRecording::finalize(const std::shared_ptr<Session>& s, double stop_time) {
    const auto limit = options_.limits.encoder_exit;
    // One deadline covers both waits. With a limit of 120 s, if the error output closes after 20
    // s, the exit may take the other 100. Error output comes first so that the failure text is
    // complete.
    const auto deadline = Clock::now() + limit;
    {
        std::unique_lock lock(s->error_mutex);
        s->error_cv.wait_until(lock, deadline, [&] { return s->errors_done; });
    }
    const auto left = std::max(std::chrono::milliseconds(0),
                               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    EncoderOutcome outcome;
    const std::optional<int> code = s->encoder->wait_for(left);
    if (!code) {
        // Without this the finalisation would work on a file that FFmpeg may still be writing.
        s->encoder->kill_and_reap(ENCODER_KILL_WAIT);
        outcome.failure = fmt::format("Recording FFmpeg did not exit within {:g} s — stopped it",
                                      static_cast<double>(limit.count()) / 1000);
    } else if (*code != 0) {
        outcome.failure = "Recording FFmpeg failed: " + s->error_text();
    }
    FinalizeJob job;
    job.ffmpeg_path = s->ffmpeg_path;
    job.output = s->output;
    job.start_time = s->start_time;
    job.stop_time = stop_time;
    job.frames = s->frames.load();
    job.fps = s->fps;
    job.settings = s->settings;
    job.temp_dir = options_.temp_dir;
    job.find_model = options_.find_model;
    job.limits = options_.limits;
    {
        std::lock_guard lock(s->queue_mutex);
        job.first_frame = s->first_frame;
    }
    // The video holds the picture cut to even sizes.
    if (job.first_frame) {
        // The thumbnail source gets the same cut and fit as the video, so both show the same
        // picture. The clone gives it pixels of its own instead of a view into the larger frame.
        const cv::Rect encoded(0, 0, std::min(job.first_frame->cols, even_size(s->width)),
                               std::min(job.first_frame->rows, even_size(s->height)));
        if (encoded.size() != job.first_frame->size())
            job.first_frame = std::make_shared<const cv::Mat>((*job.first_frame)(encoded).clone());
    }
    if (job.first_frame && s->fit)
        job.first_frame = std::make_shared<const cv::Mat>(
            fit_on_black(*job.first_frame, s->fit->first, s->fit->second, s->settings.scaling));
    finalize_recording(bus_, job, outcome);
}

void ContinuousRecording::recover_leftovers() {
    const AppConfig cfg = config_.snapshot();
    const fs::path folder = cfg.clip_directory.empty() ? default_clip_dir() : fs::path(cfg.clip_directory);
    // Listed now, before a new recording of this run can lay its own temporary video beside them.
    std::vector<fs::path> leftovers = find_leftover_recordings(folder);
    if (leftovers.empty()) return;
    // Nothing is touched if FFmpeg cannot be found. The leftovers are handled one after another,
    // with timing_known false because the start and stop times were lost with the earlier session.
    spawn("rec-finalize", [this, cfg, leftovers = std::move(leftovers)] {
        const auto& log = recording_log();
        const auto ffmpeg =
            options_.find_ffmpeg ? options_.find_ffmpeg(cfg.ffmpeg_path) : ensure_ffmpeg(cfg.ffmpeg_path);
        if (!ffmpeg) {
            log.warning("Unfinished recordings wait for FFmpeg: {} found", leftovers.size());
            return;
        }
        for (const auto& temp : leftovers) {
            log.info("Finishing a recording left unfinished: {}", temp.string());
            FinalizeJob job;
            job.ffmpeg_path = *ffmpeg;
            job.picture_ffmpeg = *ffmpeg;
            job.output = leftover_output(temp);
            job.timing_known = false;
            job.settings = clip_save_settings(cfg);
            job.temp_dir = options_.temp_dir;
            job.find_model = options_.find_model;
            job.limits = options_.limits;
            finalize_recording(bus_, job, {});
        }
    });
}

// Starts a tracked thread and first joins those that have finished. A thread that calls spawn from
// its own body has not set done yet, so it cannot be asked to join itself.
void ContinuousRecording::spawn(std::string name, std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(threads_mutex_);
    threads_.remove_if([](Tracked& t) {
        if (!t.done->load()) return false;
        t.thread.join();
        return true;
    });
    threads_.push_back({done, start_thread(std::move(name), [body = std::move(body), done] {
                            body();
                            done->store(true);
                        })});
}

void ContinuousRecording::wait_finished() {
    // Repeats until the list is empty, because a joined thread may have spawned another: the stop
    // thread starts the finalisation. The list is swapped out so that no join happens under the
    // lock, where such a spawn would deadlock.
    for (;;) {
        std::list<Tracked> threads;
        {
            std::lock_guard lock(threads_mutex_);
            threads.swap(threads_);
        }
        if (threads.empty()) return;
        for (auto& t : threads) t.thread.join();
    }
}

std::shared_ptr<CaptureRecording> MediaCaptureComponents::make_recording(RecordingHost& host) {
    return std::make_shared<ContinuousRecording>(config_, bus_, host);
}

}  // namespace quillane
