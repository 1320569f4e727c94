#include "capture/segment_encoder.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <charconv>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "capture/ffmpeg_discovery.h"
#include "core/file_system.h"
#include "core/logging.h"
#include "core/threads.h"
#include "platform/child_process.h"
#include "platform/text_decoding.h"

namespace quillane {
namespace {

const Logger& encoder_log() { return get_logger("SegmentEncoder"); }

constexpr int MAX_RESTARTS = 3;
constexpr auto WRITER_WAIT = std::chrono::seconds(10);
constexpr auto EXIT_WAIT = std::chrono::seconds(10);
constexpr auto KILL_WAIT = std::chrono::seconds(5);
constexpr auto READER_WAIT = std::chrono::seconds(5);
constexpr auto RESTART_PAUSE = std::chrono::milliseconds(200);
constexpr auto MISSING_FILE_PAUSE = std::chrono::milliseconds(50);
constexpr std::uintmax_t TS_PACKET_BYTES = 188;  // MPEG-TS, the segment format
constexpr std::size_t STDERR_BLOCK = 4096;
constexpr std::size_t STDERR_ERROR_CHARS = 2000;
constexpr std::size_t STDERR_DEBUG_CHARS = 500;

double encoder_clock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// FFmpeg stamps frames with the wall clock (-use_wallclock_as_timestamps); segment times are
// reckoned on the monotonic clock.
double wall_to_monotonic(double wall_seconds) {
    const double wall_now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return encoder_clock() - (wall_now - wall_seconds);
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

std::string trim_field(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

std::optional<double> parse_seconds(std::string_view text) {
    std::string field = trim_field(text);
    double value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
    return value;
}

// Reads FFmpeg's summary of its input on the error stream for the wall-clock stamp of the first
// frame it read ("  Duration: N/A, start: 1717171717.300000, bitrate: ..." under "Input #0").
// The summary is printed before any output is written, so it is settled by the time the first
// segment is listed; a summary without it settles on none.
class InputStartScanner {
public:
    // Feeds error-stream text; the stamp once found, or nullopt inside an optional once it is
    // known that none will come.
    std::optional<std::optional<double>> feed(std::string_view text) {
        if (done_) return std::nullopt;
        line_.append(text);
        std::size_t at = 0;
        for (auto end = line_.find_first_of("\r\n"); end != std::string::npos; end = line_.find_first_of("\r\n", at)) {
            auto result = scan(std::string_view(line_).substr(at, end - at));
            at = end + 1;
            if (result) {
                done_ = true;
                line_.clear();
                return result;
            }
        }
        line_.erase(0, at);
        if (line_.size() > 4096) line_.clear();  // not FFmpeg's summary
        return std::nullopt;
    }

private:
    std::optional<std::optional<double>> scan(std::string_view line) {
        if (line.starts_with("Input #")) {
            in_input_ = true;
            return std::nullopt;
        }
        if (line.starts_with("Output #") || line.starts_with("Stream mapping:"))
            return std::optional<std::optional<double>>(std::optional<double>());
        if (!in_input_) return std::nullopt;
        const auto key = line.find("start: ");
        if (key == std::string_view::npos) return std::nullopt;
        std::string_view value = line.substr(key + 7);
        value = value.substr(0, value.find(','));
        return std::optional<std::optional<double>>(parse_seconds(value));
    }

    std::string line_;
    bool in_input_ = false;
    bool done_ = false;
};

// CPU seconds (user and system) of a process so far, from /proc; none when unreadable (always on
// Windows, which has no /proc: the debug log's column stays empty there).
std::optional<double> process_cpu_seconds(int pid) {
#ifdef _WIN32
    (void)pid;
    return std::nullopt;
#else
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    // The command name in parentheses may hold blanks: fields are counted after its end.
    auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return std::nullopt;
    return static_cast<double>(utime + stime) / static_cast<double>(ticks);
#endif
}

}  // namespace

// Outside the anonymous namespace: the launch record, a member of a named class, holds one.
// The write queue of one launch: at most capacity frames; closing it lets the writer take what
// is left and then end, so stopping never waits for room in a full queue.
class SegmentFrameQueue {
public:
    explicit SegmentFrameQueue(std::size_t capacity) : capacity_(capacity) {}

    bool push(const BgrFrame& frame) {
        std::lock_guard lock(mutex_);
        if (closed_ || frames_.size() >= capacity_) return false;
        frames_.push_back(frame);
        cv_.notify_one();
        return true;
    }
    std::optional<BgrFrame> pop() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return closed_ || !frames_.empty(); });
        if (frames_.empty()) return std::nullopt;
        BgrFrame frame = std::move(frames_.front());
        frames_.pop_front();
        return frame;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }
    std::size_t depth() const {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;  // guards frames_ and closed_
    std::condition_variable cv_;
    std::deque<BgrFrame> frames_;
    bool closed_ = false;
};

struct SegmentEncoder::Launch {
    int number = 0;
    int encoder_run = 0;
    std::shared_ptr<const SegmentFolder> folder;
    std::unique_ptr<ChildProcess> process;
    std::shared_ptr<SegmentFrameQueue> queue;
    // Monotonic seconds just before the first frame went to this process; negative until then.
    std::atomic<double> time_base{-1.0};
    // When FFmpeg read that first frame, as it reports it: the zero of its segment times, which
    // lies later than time_base by FFmpeg's start-up (frames wait in the pipe meanwhile).
    std::mutex anchor_mutex;  // guards anchor and anchor_known
    std::condition_variable anchor_cv;
    std::optional<double> anchor;
    bool anchor_known = false;          // set once the report came, or can no longer come
    std::optional<double> cpu_seconds;  // the child's CPU time at the last debug row (writer only)
    double cpu_wall = 0;

    std::thread writer;
    std::thread reader;
    std::thread drain;
    std::mutex done_mutex;  // guards the three done flags
    std::condition_variable done_cv;
    bool writer_done = false;
    bool reader_done = false;
    bool drain_done = false;

    void settle_anchor(std::optional<double> seconds) {
        std::lock_guard lock(anchor_mutex);
        if (anchor_known) return;
        anchor = seconds;
        anchor_known = true;
        anchor_cv.notify_all();
    }
    // The monotonic time of FFmpeg's zero, waiting for its report; the first write's time when
    // FFmpeg gave none.
    double zero() {
        std::unique_lock lock(anchor_mutex);
        anchor_cv.wait(lock, [&] { return anchor_known; });
        return anchor.value_or(std::max(0.0, time_base.load()));
    }

    void mark(bool Launch::*flag) {
        std::lock_guard lock(done_mutex);
        this->*flag = true;
        done_cv.notify_all();
    }
    bool wait(bool Launch::*flag, std::chrono::milliseconds limit) {
        std::unique_lock lock(done_mutex);
        return done_cv.wait_for(lock, limit, [&] { return this->*flag; });
    }
};

namespace {

// FFmpeg refuses a box blur whose radius exceeds half the shorter side of a plane, and the chroma
// planes of 4:2:0 are half the size: a radius of 20 needs a region of at least 80 pixels each
// way. Smaller regions get the largest radii their planes allow, so a small region still blurs
// instead of failing every launch.
std::string box_blur(int width, int height) {
    constexpr int RADIUS = 20;
    const int luma = std::min(RADIUS, std::min(width, height) / 2);
    const int chroma = std::min(luma, std::min((width + 1) / 2, (height + 1) / 2) / 2);
    if (luma == RADIUS && chroma == RADIUS) return "boxblur=luma_radius=20:luma_power=3";
    return fmt::format("boxblur=luma_radius={}:luma_power=3:chroma_radius={}", luma, chroma);
}

}  // namespace

std::string build_blur_graph(int width, int height, const std::vector<BlurRegion>& regions) {
    std::vector<std::string> pieces;
    std::string previous = "[0:v]";
    std::string last_label;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const auto& r = regions[i];
        int rx = std::max(0, static_cast<int>(r.x * width));
        int ry = std::max(0, static_cast<int>(r.y * height));
        int rw = std::max(2, static_cast<int>(r.w * width));
        int rh = std::max(2, static_cast<int>(r.h * height));
        rw = std::min(rw, width - rx);
        rh = std::min(rh, height - ry);
        if (rw < 2 || rh < 2) continue;
        std::string blurred = fmt::format("[bb{}]", i);
        std::string output = fmt::format("[bo{}]", i);
        pieces.push_back(fmt::format("{}split[base{}][src{}]", previous, i, i));
        pieces.push_back(fmt::format("[src{}]crop={}:{}:{}:{},{}{}", i, rw, rh, rx, ry, box_blur(rw, rh), blurred));
        pieces.push_back(fmt::format("[base{}]{}overlay={}:{}{}", i, blurred, rx, ry, output));
        previous = output;
        last_label = output;
    }
    if (pieces.empty()) return {};
    std::string graph;
    for (const auto& piece : pieces) {
        if (!graph.empty()) graph += ';';
        graph += piece;
    }
    // The last overlay's output stays unlabelled: FFmpeg sends it to the encoder.
    graph.resize(graph.size() - last_label.size());
    return graph;
}

std::vector<std::string> build_segment_command(const SegmentEncoderOptions& options, const std::string& video_encoder,
                                               const std::string& output_pattern) {
    const int fps = std::max(1, options.fps);
    const std::string duration = std::to_string(options.segment_duration);
    // The raw input's own rate option "-framerate" sets only the time base of the wall-clock
    // stamps. FFmpeg's "-r" before an input would number the frames at a constant rate instead
    // and drop the stamps, so a capture slower than fps, or the frames that waited while FFmpeg
    // started, would shift every later segment time against the capture clock.
    std::vector<std::string> argv{options.ffmpeg_path,
                                  "-y",
                                  "-use_wallclock_as_timestamps",
                                  "1",
                                  "-f",
                                  "rawvideo",
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-s",
                                  fmt::format("{}x{}", options.width, options.height),
                                  "-framerate",
                                  std::to_string(fps),
                                  "-i",
                                  "pipe:0"};
    std::string graph = build_blur_graph(options.width, options.height, options.blur_regions);
    if (!graph.empty()) {
        argv.push_back("-filter_complex");
        argv.push_back(graph);
    }
    for (auto& arg : get_encoder_args(video_encoder, options.cqp, options.encode_threads, true)) argv.push_back(arg);
    for (std::string arg :
         {std::string("-fps_mode"), std::string("vfr"), std::string("-g"),
          std::to_string(fps * options.segment_duration), std::string("-force_key_frames"),
          "expr:gte(t,n_forced*" + duration + ")", std::string("-f"), std::string("segment"),
          std::string("-segment_time"), duration, std::string("-segment_format"), std::string(SEGMENT_FORMAT),
          std::string("-segment_list"), std::string("pipe:1"), std::string("-segment_list_type"), std::string("csv"),
          std::string("-reset_timestamps"), std::string("1"), output_pattern})
        argv.push_back(std::move(arg));
    return argv;
}

SegmentEncoder::SegmentEncoder(SegmentEncoderOptions options) : options_(std::move(options)) {
    options_.fps = std::max(1, options_.fps);
    options_.width = even_size(options_.width);
    options_.height = even_size(options_.height);
    temp_root_ = options_.temp_root.empty() ? std::filesystem::temp_directory_path() : options_.temp_root;
    video_encoder_ = options_.video_encoder;
}

SegmentEncoder::~SegmentEncoder() { stop(); }

std::filesystem::path SegmentEncoder::debug_log_path(const std::filesystem::path& temp_root) {
    return (temp_root.empty() ? std::filesystem::temp_directory_path() : temp_root) / "quillane_segment_debug.log";
}

void SegmentEncoder::start() {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    const auto folder = make_unique_folder(temp_root_, SEGMENT_TEMP_PREFIX);
    if (!folder) {
        encoder_log().error("Failed to start segment encoder: cannot create a folder in {}", temp_root_.string());
        return;
    }
    segment_dir_ = *folder;
    folder_ = std::make_shared<const SegmentFolder>(*segment_dir_);
    running_ = true;
    restart_count_ = 0;
    frames_written_ = 0;
    {
        std::lock_guard debug_lock(debug_mutex_);
        auto path = debug_log_path(temp_root_);
        debug_file_ = open_file(path, "w");
        if (debug_file_) {
            encoder_log().info("Segment debug log: {}", path.string());
            std::fputs(
                "time,capture_fps,written_fps,queue_drops,queue_depth,tobytes_ms,write_ms,ffmpeg_cpu,frame_size\n",
                debug_file_);
            std::fflush(debug_file_);
        }
    }
    launch();
}

bool SegmentEncoder::launch() {
    const int number = ++launch_count_;
    // Each launch numbers its files from 0 under its own prefix, so no relaunch overwrites a
    // segment that the buffer still holds.
    std::string output = (*segment_dir_ / fmt::format("r{}_seg_%05d.ts", number)).string();
    auto argv = build_segment_command(options_, video_encoder_, output);
    encoder_log().info(
        "Starting segment encoder: {}x{} @{}fps, CQP {}, {} threads, {}s segments, {} blur regions -> {}",
        options_.width, options_.height, options_.fps, options_.cqp, options_.encode_threads, options_.segment_duration,
        options_.blur_regions.size(), segment_dir_->string());
    ChildOptions child;
    child.argv = argv;
    std::string error;
    auto process = ChildProcess::start(child, &error);
    if (!process) {
        encoder_log().error("Failed to start segment encoder: {}", error);
        running_ = false;
        return false;
    }
    auto next = std::make_unique<Launch>();
    next->number = number;
    next->encoder_run = encoder_run_;
    next->folder = folder_;
    next->process = std::move(process);
    next->queue = std::make_shared<SegmentFrameQueue>(static_cast<std::size_t>(options_.fps));
    Launch& launch = *next;
    if (current_) retired_.push_back(std::move(current_));
    current_ = std::move(next);
    launch.reader = start_thread("seg-list-reader", [this, &launch] {
        read_segment_list(launch);
        launch.mark(&Launch::reader_done);
    });
    launch.drain = start_thread("seg-stderr", [this, &launch] {
        drain_errors(launch);
        launch.mark(&Launch::drain_done);
    });
    launch.writer = start_thread("seg-writer", [this, &launch] {
        write_loop(launch);
        launch.mark(&Launch::writer_done);
    });
    return true;
}

bool SegmentEncoder::write_frame(const BgrFrame& frame, double /*timestamp*/) {
    if (!running_ || !frame) return false;
    std::shared_ptr<SegmentFrameQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (current_) queue = current_->queue;
    }
    if (!queue) return false;
    ++offered_;
    if (!queue->push(frame)) ++drops_;
    return true;
}

void SegmentEncoder::write_loop(Launch& launch) {
    cv::Mat i420;
    const int width = options_.width;
    const int height = options_.height;
    const std::size_t frame_size = static_cast<std::size_t>(width) * height * 3 / 2;
    while (auto frame = launch.queue->pop()) {
        if (!launch.process || !*frame || (*frame)->type() != CV_8UC3) continue;
        if (launch.time_base.load() < 0) {
            double now = encoder_clock();
            launch.time_base = now;
            launch.cpu_seconds = process_cpu_seconds(launch.process->pid());
            launch.cpu_wall = now;
            std::lock_guard lock(debug_mutex_);
            last_row_ = now;
        }
        auto convert_start = std::chrono::steady_clock::now();
        bgr_to_i420(**frame, width, height, i420);
        convert_ms_ = convert_ms_ + elapsed_ms(convert_start);
        ++converted_;
        auto write_start = std::chrono::steady_clock::now();
        bool ok = i420.isContinuous() && launch.process->write_input(i420.data, frame_size);
        if (!ok) {
            if (!running_) return;  // stopping: the process was closed under the writer
            std::uint64_t written = 0;
            {
                std::lock_guard lock(mutex_);
                written = frames_written_;
            }
            encoder_log().warning("Encoder pipe broken after {} frames", written);
            restart(launch);
            return;
        }
        write_ms_ = write_ms_ + elapsed_ms(write_start);
        ++written_;
        {
            std::lock_guard lock(mutex_);
            ++frames_written_;
        }
        double now = encoder_clock();
        bool row_due = false;
        {
            std::lock_guard lock(debug_mutex_);
            row_due = debug_file_ && now - last_row_ >= 1.0;
        }
        if (row_due) write_debug_row(launch, now, launch.queue->depth());
    }
}

void SegmentEncoder::write_debug_row(Launch& launch, double now, std::size_t queue_depth) {
    double cpu = 0.0;
    if (auto seconds = process_cpu_seconds(launch.process->pid());
        seconds && launch.cpu_seconds && now > launch.cpu_wall) {
        cpu = (*seconds - *launch.cpu_seconds) / (now - launch.cpu_wall) * 100.0;
        launch.cpu_seconds = seconds;
        launch.cpu_wall = now;
    }
    std::lock_guard lock(debug_mutex_);
    if (!debug_file_) return;
    const double interval = std::max(1e-9, now - last_row_);
    const auto offered = offered_.exchange(0);
    const auto drops = drops_.exchange(0);
    const auto written = written_.exchange(0);
    const auto converted = converted_.exchange(0);
    const double convert_ms = convert_ms_.exchange(0);
    const double write_ms = write_ms_.exchange(0);
    const std::size_t frame_size = static_cast<std::size_t>(options_.width) * options_.height * 3 / 2;
    std::string row = fmt::format("{:.1f},{:.1f},{:.1f},{},{},{:.1f},{:.1f},{:.1f},{}\n", now - launch.time_base.load(),
                                  static_cast<double>(offered) / interval, static_cast<double>(written) / interval,
                                  drops, queue_depth, converted ? convert_ms / static_cast<double>(converted) : 0.0,
                                  written ? write_ms / static_cast<double>(written) : 0.0, cpu, frame_size);
    std::fputs(row.c_str(), debug_file_);  // a failed row is only a missing row
    std::fflush(debug_file_);
    last_row_ = now;
}

void SegmentEncoder::read_segment_list(Launch& launch) {
    std::string pending;
    char buffer[4096];
    auto handle_line = [&](std::string_view raw) {
        std::string line = trim_field(decode_utf8_lossy(raw));
        if (line.empty()) return;
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        while (true) {
            auto comma = rest.find(',');
            fields.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (fields.size() < 3) return;
        auto start = parse_seconds(fields[1]);
        auto end = parse_seconds(fields[2]);
        if (!start || !end) return;
        auto path = *segment_dir_ / trim_field(fields[0]);
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            std::this_thread::sleep_for(MISSING_FILE_PAUSE);
            if (!std::filesystem::exists(path, error)) {
                encoder_log().debug("Segment file not found: {}", path.string());
                return;
            }
        }
        // FFmpeg lists a segment even when writing it failed (a full disk): it may be empty or
        // cut inside a packet. A segment of whole transport packets is one FFmpeg wrote out.
        const auto size = std::filesystem::file_size(path, error);
        if (error || size == 0 || size % TS_PACKET_BYTES != 0) {
            encoder_log().warning("Segment {} was not written whole ({} bytes) — left out", path.string(),
                                  error ? 0 : size);
            return;
        }
        const double base = launch.zero();
        try {
            if (options_.on_segment)
                options_.on_segment(path.string(), base + *start, base + *end, launch.encoder_run, launch.folder);
        } catch (const std::exception& e) {
            encoder_log().error("on_segment callback failed for {}: {}", path.string(), e.what());
        }
    };
    while (true) {
        auto n = launch.process->read_output(buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && running_) encoder_log().debug("Segment list reader stopped");
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t at = 0;
        for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n', at)) {
            handle_line(std::string_view(pending).substr(at, newline - at));
            at = newline + 1;
        }
        pending.erase(0, at);
    }
    if (!pending.empty()) handle_line(pending);
}

void SegmentEncoder::drain_errors(Launch& launch) {
    TailBuffer tail(4 * STDERR_ERROR_CHARS * 2);
    InputStartScanner start;
    char buffer[STDERR_BLOCK];
    while (true) {
        auto n = launch.process->read_error(buffer, sizeof buffer);
        if (n <= 0) break;
        const std::string_view text(buffer, static_cast<std::size_t>(n));
        tail.append(text);
        if (auto found = start.feed(text))
            launch.settle_anchor(*found ? std::optional(wall_to_monotonic(**found)) : std::nullopt);
    }
    launch.settle_anchor(std::nullopt);
    // The error stream ends as the process exits; its status follows at once.
    auto code = launch.process->wait_for(std::chrono::seconds(1));
    if (code && *code != 0)
        encoder_log().error("FFmpeg stderr (exit {}):\n{}", *code, text_tail(tail.bytes(), STDERR_ERROR_CHARS));
    else encoder_log().debug("FFmpeg stderr:\n{}", text_tail(tail.bytes(), STDERR_DEBUG_CHARS));
}

namespace {

// Closes the input (FFmpeg finishes its open segment), waits for the exit, kills a child that
// does not end.
void close_process(ChildProcess& process, bool warn) {
    process.close_input();
    if (process.wait_for(EXIT_WAIT)) return;
    if (warn) encoder_log().warning("Segment encoder did not exit — killing");
    process.kill_and_reap(KILL_WAIT);
}

}  // namespace

void SegmentEncoder::restart(Launch& launch) {
    close_process(*launch.process, false);
    // This launch's reader and drain end with the process; the writer (this thread) is joined
    // by stop.
    if (launch.reader.joinable()) launch.reader.join();
    if (launch.drain.joinable()) launch.drain.join();
    std::unique_lock lock(mutex_);
    ++restart_count_;
    if (restart_count_ > MAX_RESTARTS) {
        if (video_encoder_ != "libx264") {
            std::string message = "Encoder " + video_encoder_ +
                                  " failed — falling back to x264 (CPU). Your GPU driver may need updating.";
            encoder_log().warning("{}", message);
            video_encoder_ = "libx264";
            restart_count_ = 0;
            ++encoder_run_;
            if (options_.on_error) {
                lock.unlock();
                try {
                    options_.on_error(message);
                } catch (const std::exception& e) {
                    encoder_log().error("on_error callback failed: {}", e.what());
                }
                lock.lock();
            }
        } else {
            encoder_log().error("Segment encoder (libx264) failed {} times — giving up", MAX_RESTARTS);
            running_ = false;
            gave_up_ = true;
            if (current_) current_->queue->close();
            return;
        }
    }
    encoder_log().warning("Restarting segment encoder (attempt {}/{}, encoder={})", restart_count_, MAX_RESTARTS,
                          video_encoder_);
    pause_cv_.wait_for(lock, RESTART_PAUSE, [&] { return !running_; });
    if (!running_) return;
    launch.queue->close();  // frames still in the old queue are lost
    this->launch();
}

void SegmentEncoder::finish_launch(Launch& launch, bool stopping) {
    launch.queue->close();
    if (!launch.wait(&Launch::writer_done, WRITER_WAIT)) {
        // A writer stuck on a full pipe of a hung FFmpeg: killing the child breaks the pipe.
        encoder_log().warning("Segment encoder did not exit — killing");
        launch.process->kill_and_reap(KILL_WAIT);
    }
    if (launch.writer.joinable()) launch.writer.join();
    close_process(*launch.process, stopping);
    // The reader still delivers the last segment during this wait.
    if (launch.reader.joinable()) {
        if (!launch.wait(&Launch::reader_done, READER_WAIT)) launch.process->kill_and_reap(KILL_WAIT);
        launch.reader.join();
    }
    if (launch.drain.joinable()) {
        launch.wait(&Launch::drain_done, READER_WAIT);
        launch.drain.join();
    }
}

void SegmentEncoder::stop() {
    std::vector<std::unique_ptr<Launch>> launches;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        pause_cv_.notify_all();
        launches = std::move(retired_);
        retired_.clear();
        if (current_) launches.push_back(std::move(current_));
    }
    {
        std::lock_guard lock(debug_mutex_);
        if (debug_file_) std::fclose(debug_file_);
        debug_file_ = nullptr;
    }
    for (auto& launch : launches) finish_launch(*launch, launch == launches.back());
    // A writer that was relaunching when stop took the launches may have made one more.
    std::unique_ptr<Launch> late;
    {
        std::lock_guard lock(mutex_);
        late = std::move(current_);
    }
    if (late) finish_launch(*late, true);
}

void SegmentEncoder::cleanup() {
    stop();
    std::shared_ptr<const SegmentFolder> folder;
    {
        std::lock_guard lock(mutex_);
        folder = std::move(folder_);
    }
    // Usually the last holder: the folder goes here, unless a save still holds segments of it.
}

std::optional<std::filesystem::path> SegmentEncoder::segment_dir() const {
    std::lock_guard lock(mutex_);
    return segment_dir_;
}

bool SegmentEncoder::running() const {
    std::lock_guard lock(mutex_);
    return running_ && current_ && current_->process && !current_->process->exited();
}

std::string SegmentEncoder::video_encoder() const {
    std::lock_guard lock(mutex_);
    return video_encoder_;
}

}  // namespace quillane
