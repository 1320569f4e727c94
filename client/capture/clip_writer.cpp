/*
 * Encodes buffered JPEG frames into a clip by piping raw pictures to FFmpeg. write_clip() fixes a
 * FrameRecipe and a command line, then a FramePool decodes and finishes frames in parallel while
 * the calling thread writes them to the child's input in their original order; another thread
 * drains the child's error output. Audio goes through temporary WAV files. The output is built
 * under a temporary name and renamed after exit code 0, and a thumbnail is attempted last. A bad
 * frame after the first is replaced by black, whereas a failed encode throws ClipError.
 */
#include "capture/clip_writer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "capture/capture_constants.h"
#include "capture/capture_paths.h"
#include "capture/clip_remuxer.h"
#include "capture/ffmpeg_discovery.h"
#include "capture/segment_encoder.h"
#include "core/logging.h"
#include "core/threads.h"
#include "image_io/jpeg_codec.h"
#include "platform/child_process.h"

namespace quillane {
namespace {

const Logger& writer_log() { return get_logger("ClipWriter"); }

// How each frame is processed, fixed for the whole clip.
struct FrameRecipe {
    int width = 0;  // the output size W × H
    int height = 0;
    // Requires a background that is set and not empty, since process_frame() dereferences it
    // without a check.
    bool compose = false;  // onto the background at W × H
    std::shared_ptr<const cv::Mat> background;
    std::vector<BlurRegion> blur_regions;
    double webcam_x = WEBCAM_DEFAULT_POS_X;
    double webcam_y = WEBCAM_DEFAULT_POS_Y;
    double webcam_scale = WEBCAM_OVERLAY_SCALE;
    std::optional<WebcamCrop> crop;
    std::optional<ChromaKey> chroma;
    std::string scaling;
};

// Raw video has no frame boundaries, so a replacement must have exactly the byte count of a real
// frame.
cv::Mat black_frame(const FrameRecipe& recipe) { return cv::Mat::zeros(recipe.height, recipe.width, CV_8UC3); }

// Background, blur, webcam, size: a webcam picture over a blur region stays sharp. A JPEG that
// does not decode becomes a black frame.
cv::Mat process_frame(const BufferedFrame& entry, const FrameRecipe& recipe) {
    cv::Mat frame = decode_jpeg(entry.jpeg.data(), entry.jpeg.size());
    if (frame.empty()) return black_frame(recipe);
    // The clone gives the frame pixels of its own before blur and webcam are drawn into it; the
    // background is shared by all workers.
    if (recipe.compose)
        frame = compose_on_background(frame, *recipe.background, recipe.width, recipe.height, recipe.scaling).clone();
    apply_blur_regions(frame, recipe.blur_regions);
    if (entry.webcam) {
        cv::Mat webcam = decode_jpeg(entry.webcam->data(), entry.webcam->size());
        if (!webcam.empty()) {
            try {
                composite_webcam(frame, webcam, recipe.webcam_x, recipe.webcam_y, recipe.crop ? &*recipe.crop : nullptr,
                                 recipe.chroma ? &*recipe.chroma : nullptr, recipe.webcam_scale, recipe.scaling);
            } catch (const std::exception& e) {
                writer_log().debug("Webcam overlay skipped: {}", e.what());
            }
        }
    }
    // Frames can differ in size from the first one, which set the recipe. FFmpeg was told one size
    // for the whole stream, so any other frame is scaled to it here.
    if (frame.cols != recipe.width || frame.rows != recipe.height) {
        cv::Mat sized;
        cv::resize(frame, sized, cv::Size(recipe.width, recipe.height), 0, 0, get_interpolation(recipe.scaling));
        frame = std::move(sized);
    }
    // write_clip() sends the pixels as one block from frame.data, which is right only without gaps
    // between rows.
    if (!frame.isContinuous()) frame = frame.clone();
    return frame;
}

// A fixed set of named worker threads taking jobs in order; joined by its destructor after the
// jobs not yet begun are dropped.
class FramePool {
public:
    explicit FramePool(int workers) {
        for (int i = 0; i < workers; ++i)
            threads_.push_back(start_jthread("clip-frame", [this](std::stop_token) { run(); }));
    }
    ~FramePool() {
        {
            std::lock_guard lock(mutex_);
            // The flag is set and the queue emptied under one lock, so a woken worker finds
            // nothing to do and returns. Without the wake-up the join would wait forever for idle
            // workers.
            stopping_ = true;
            jobs_.clear();
        }
        cv_.notify_all();
        threads_.clear();  // joins
    }
    // The packaged task stores an exception thrown by the job in the future, so it surfaces in
    // get() on the calling thread and does not end the worker.
    std::future<cv::Mat> submit(std::function<cv::Mat()> job) {
        std::packaged_task<cv::Mat()> task(std::move(job));
        auto future = task.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(task));
        }
        cv_.notify_one();
        return future;
    }
    // Jobs not yet begun are dropped (their futures report a broken promise).
    void cancel_pending() {
        std::lock_guard lock(mutex_);
        jobs_.clear();
    }

private:
    void run() {
        for (;;) {
            std::packaged_task<cv::Mat()> task;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                task = std::move(jobs_.front());
                jobs_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;  // guards jobs_ and stopping_
    std::condition_variable cv_;
    std::deque<std::packaged_task<cv::Mat()>> jobs_;
    bool stopping_ = false;
    std::vector<std::jthread> threads_;  // last: joined before the queue goes
};

// A configured 0 or negative count becomes 1. Otherwise 2 cores give 2 workers and 16 give 4; when
// the core count is unknown (reported as 0) the result is 2.
int pool_size(const std::optional<int>& configured) {
    if (configured) return std::max(1, *configured);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 2 : static_cast<int>(std::min(4u, cores));
}

}  // namespace

// The rate that makes the frames last as long as they took to capture: 61 frames span 60
// intervals, so over 3 s they give 20 per second with fps at 30. The result is held between 1 and
// twice fps, here 60. fps itself is used for a single frame or when the timestamps do not advance.
std::string clip_frame_rate(const std::vector<BufferedFrame>& frames, int fps) {
    fps = std::max(1, fps);
    if (frames.size() >= 2) {
        const double span = frames.back().timestamp - frames.front().timestamp;
        if (span > 0) {
            const double rate =
                std::clamp(static_cast<double>(frames.size() - 1) / span, 1.0, 2.0 * static_cast<double>(fps));
            return fmt::format("{}", rate);
        }
    }
    return std::to_string(fps);
}

std::vector<std::string> build_clip_command(const ClipCommand& c) {
    std::vector<std::string> args = {c.ffmpeg_path, "-y",    "-f", "rawvideo",
                                     "-pix_fmt",    "bgr24", "-s", fmt::format("{}x{}", c.width, c.height),
                                     "-r",          c.rate,  "-i", "pipe:0"};
    if (c.game_wav) args.insert(args.end(), {"-i", *c.game_wav});
    if (c.mic_wav) args.insert(args.end(), {"-i", *c.mic_wav});
    if (c.scale_to) {
        // The picture is shrunk to fit but not enlarged, then centred on black. For a 1280x720
        // target, 1600x1200 becomes 960x720 with 160 pixels at each side, and 800x600 keeps its
        // size with 240 at the sides and 60 above and below. The quotes keep the commas inside
        // min() from ending the filter.
        const auto [tw, th] = *c.scale_to;
        args.insert(args.end(), {"-vf", fmt::format("scale='min({0},iw)':'min({1},ih)':force_original_aspect_ratio="
                                                    "decrease:flags={2},pad={0}:{1}:(ow-iw)/2:(oh-ih)/2:color=black",
                                                    tw, th, get_ffmpeg_scale_flag(c.scaling))});
    }
    const auto encoder = get_encoder_args(c.video_encoder, c.cqp, c.encode_threads, false);
    args.insert(args.end(), encoder.begin(), encoder.end());
    const auto audio = clip_audio_args(c.game_wav.has_value(), c.mic_wav.has_value(), c.mic_filter);
    args.insert(args.end(), audio.begin(), audio.end());
    args.push_back(c.temp_output);
    return args;
}

// Scans for the nearest timestamp. The strict comparison keeps the earlier frame on a tie: with
// frames at 10.5 and 11.0, a thumb_time of 10.75 picks 10.5. A time of 0 or less means the first
// frame.
std::size_t thumbnail_index(const std::vector<BufferedFrame>& frames, double thumb_time) {
    if (thumb_time <= 0 || frames.empty()) return 0;
    std::size_t best = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (std::abs(frames[i].timestamp - thumb_time) < std::abs(frames[best].timestamp - thumb_time)) best = i;
    return best;
}

void write_clip(const ClipWriteRequest& r) {
    if (r.frames.empty()) throw ClipError("No frames to encode");
    const auto ffmpeg = ensure_ffmpeg(r.ffmpeg_path);
    if (!ffmpeg) throw ClipError("FFmpeg not found. Please install FFmpeg or configure its path in Settings.");
    std::error_code ec;
    if (r.output_path.has_parent_path()) std::filesystem::create_directories(r.output_path.parent_path(), ec);

    // The first frame sets the size for the whole clip, so here a failed decode ends the save,
    // whereas a later one becomes black.
    const cv::Mat first = decode_jpeg(r.frames.front().jpeg.data(), r.frames.front().jpeg.size());
    if (first.empty()) throw ClipError("Failed to decode first frame");

    FrameRecipe recipe;
    // The encoders' 4:2:0 output needs even sizes: an odd capture loses its last row or column.
    recipe.width = even_size(first.cols);
    recipe.height = even_size(first.rows);
    const auto target = resolution_preset(r.resolution);
    // Composing needs both a background and a preset size. Frames then already have the preset's
    // size, which is why scale_to stays unset below in that case.
    recipe.compose = r.background && !r.background->empty() && target;
    if (recipe.compose) {
        recipe.background = r.background;
        recipe.width = target->first;
        recipe.height = target->second;
    }
    recipe.blur_regions = r.blur_regions;
    recipe.webcam_x = r.webcam_position_x;
    recipe.webcam_y = r.webcam_position_y;
    recipe.webcam_scale = r.webcam_scale;
    recipe.crop = r.webcam_crop;
    recipe.chroma = r.webcam_chroma;
    recipe.scaling = r.scaling;

    std::optional<AudioSnapshot> game;
    if (r.audio && r.audio->has_frames()) game = apply_gain(*r.audio, r.game_gain);
    std::optional<AudioSnapshot> mic;
    if (r.mic && r.mic->has_frames()) mic = apply_gain(*r.mic, r.mic_gain);
    const int q = get_cqp(r.quality);

    ClipCommand command;
    command.ffmpeg_path = *ffmpeg;
    command.width = recipe.width;
    command.height = recipe.height;
    command.rate = clip_frame_rate(r.frames, r.fps);
    if (target && !recipe.compose) command.scale_to = target;
    command.scaling = r.scaling;
    command.cqp = q;
    command.encode_threads = r.encode_threads;
    command.video_encoder = r.video_encoder;
    const std::filesystem::path temp_output = hidden_temp_path(r.output_path, ".encoding");
    command.temp_output = temp_output.string();

    std::vector<std::filesystem::path> wavs;
    std::unique_ptr<ChildProcess> child;
    std::thread reader;
    bool moved = false;
    // Always at the end: no child left running, no WAV file, no temporary output unless moved.
    struct Cleanup {
        std::vector<std::filesystem::path>& wavs;
        std::unique_ptr<ChildProcess>& child;
        std::thread& reader;
        const std::filesystem::path& temp_output;
        const bool& moved;
        // Order matters: the reader blocks until the error pipe closes, so a running child is
        // killed before the join, and the files are removed once the child no longer has them
        // open.
        ~Cleanup() {
            if (child && !child->exited()) child->kill_and_reap(std::chrono::seconds(10));
            if (reader.joinable()) reader.join();
            std::error_code ignored;
            for (const auto& wav : wavs) std::filesystem::remove(wav, ignored);
            if (!moved) std::filesystem::remove(temp_output, ignored);
        }
    } cleanup{wavs, child, reader, temp_output, moved};

    try {
        const auto folder = clip_temp_folder(r.temp_dir);
        if (game) {
            wavs.push_back(unique_temp_file(folder, "clip_audio_", ".wav"));
            write_wav(*game, wavs.back());
            command.game_wav = wavs.back().string();
        }
        if (mic) {
            wavs.push_back(unique_temp_file(folder, "clip_mic_", ".wav"));
            write_wav(*mic, wavs.back());
            command.mic_wav = wavs.back().string();
        }
    } catch (const std::exception& e) {
        throw ClipError(e.what());
    }
    MicFilterChain chain;
    if (mic) chain = resolve_mic_filter(r.mic_filters, r.find_model, "ClipWriter");
    command.mic_filter = chain.text;

    const int total = static_cast<int>(r.frames.size());
    writer_log().info("Encoding clip: {} frames, {}, CQP {} -> {}", total, r.resolution, q, r.output_path.string());

    ChildOptions options;
    options.argv = build_clip_command(command);
    options.working_dir = chain.working_dir;
    options.pipe_output = false;
    std::string start_error;
    child = ChildProcess::start(options, &start_error);
    if (!child) throw ClipError("FFmpeg could not start: " + start_error);

    TailBuffer errors(8192);
    std::mutex errors_mutex;  // guards errors
    auto reader_done = std::make_shared<std::promise<void>>();
    auto reader_finished = reader_done->get_future();
    ChildProcess* process = child.get();
    // FFmpeg's error output has to be drained while frames are written; a full pipe would block
    // FFmpeg, and then the writes to its input.
    reader = start_thread("clip-stderr", [process, &errors, &errors_mutex, reader_done] {
        char block[4096];
        for (;;) {
            const auto n = process->read_error(block, sizeof block);
            if (n <= 0) break;
            std::lock_guard lock(errors_mutex);
            errors.append(std::string_view(block, static_cast<std::size_t>(n)));
        }
        reader_done->set_value();
    });

    {
        const int workers = pool_size(r.workers);
        FramePool pool(workers);
        // Bounds the memory held by finished frames. With 4 workers at most 8 frames are in
        // flight, which at 1920x1080 and 3 bytes per pixel is about 50 MB.
        const std::size_t in_flight_limit = static_cast<std::size_t>(2 * workers);
        std::deque<std::future<cv::Mat>> in_flight;
        std::size_t next = 0;
        auto submit_next = [&] {
            if (next >= r.frames.size()) return;
            const BufferedFrame* entry = &r.frames[next++];
            in_flight.push_back(pool.submit([entry, &recipe] { return process_frame(*entry, recipe); }));
        };
        while (in_flight.size() < in_flight_limit && next < r.frames.size()) submit_next();
        int written = 0;
        while (!in_flight.empty()) {
            // Futures are taken in the order of submission, so a frame that finishes early waits
            // for those before it.
            auto result = std::move(in_flight.front());
            in_flight.pop_front();
            cv::Mat frame;
            try {
                // On a timeout the frame stays empty and is replaced below; the late result is
                // dropped with its future.
                if (result.wait_for(r.frame_wait) == std::future_status::ready) frame = result.get();
            } catch (const std::exception&) {
                frame.release();
            }
            // A black frame is written instead of skipping, since FFmpeg derives time from the
            // frame count: a missing one would shorten the picture against the audio.
            if (frame.empty()) {
                writer_log().warning("Frame {} processing failed, inserting black frame", written);
                frame = black_frame(recipe);
            }
            if (!child->write_input(frame.data, frame.total() * frame.elemSize())) {
                writer_log().error("FFmpeg pipe broke after {} frames — process likely crashed", written);
                // Drops the queued work and goes on to the exit handling, where the exit code
                // decides whether the clip failed.
                pool.cancel_pending();
                in_flight.clear();
                break;
            }
            ++written;
            if (r.on_progress) {
                try {
                    r.on_progress(written, total);
                } catch (...) {
                    // A listener's failure never stops the clip.
                }
            }
            submit_next();
        }
    }

    // End of input tells FFmpeg to finish the file, so it must be closed before waiting. The error
    // pipe ends when the child does; the two waits are limited separately and can together take
    // twice exit_wait.
    child->close_input();
    reader_finished.wait_for(r.exit_wait);
    auto code = child->wait_for(r.exit_wait);
    if (!code) {
        writer_log().warning("FFmpeg did not exit in time — killing process");
        child->kill_and_reap(std::chrono::seconds(10));
        code = child->exit_code_now();
    }
    if (reader.joinable()) reader.join();
    std::string error_text;
    {
        std::lock_guard lock(errors_mutex);
        error_text = errors.bytes();
    }
    if (!code || *code != 0) {
        const int status = code.value_or(-1);
        writer_log().debug("FFmpeg stderr: {}", text_tail(error_text, 1000));
        throw ClipError("FFmpeg exited with code " + std::to_string(status) + ": " + text_tail(error_text, 500));
    }

    std::filesystem::rename(temp_output, r.output_path, ec);
    if (ec) throw ClipError("Cannot move the clip into place: " + ec.message());
    moved = true;

    // Goes through process_frame() again, so the thumbnail shows the same blur and webcam overlay
    // as the clip. The clip is already in place, so a failure is just logged.
    try {
        const cv::Mat thumb = process_frame(r.frames[thumbnail_index(r.frames, r.thumb_time)], recipe);
        if (!write_thumbnail(thumb, thumbnail_path(r.output_path))) throw std::runtime_error("not written");
    } catch (const std::exception& e) {
        writer_log().debug("Thumbnail generation failed: {}", e.what());
    }
}

}  // namespace quillane
