/*
 * Runs FFmpeg as a child process and turns the bytes it writes to its output pipe into OpenCV
 * pictures. ppm_frames_command builds the arguments, start_ffmpeg launches the child, and
 * PpmStreamReader cuts the bytes into frames wherever the block boundaries fall. The one-shot
 * readers do this on the calling thread through stream_video_frames and differ in their options
 * and in the callback that keeps a frame. LoopingVideo runs a similar loop on its own thread and
 * passes frames through a short queue guarded by mutex_. Measuring a length works without
 * pictures: it parses FFmpeg's progress report and stream description.
 */
#include "capture/video_frames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "core/logging.h"
#include "core/threads.h"
#include "platform/child_process.h"

namespace quillane {
namespace {

const Logger& frames_log() { return get_logger("VideoFrames"); }

// Most bytes collected before a stream without a complete header counts as not PPM; "P6", "1920
// 1080" and "255" with single separators take 17.
constexpr std::size_t PPM_HEADER_MAX = 64;
constexpr std::size_t FRAME_READ_BLOCK = 1 << 20;
// Bounds the memory of a loop: with this many frames waiting, the thread stops reading and FFmpeg
// blocks on its full pipe.
constexpr std::size_t LOOP_FRAMES_AHEAD = 2;
constexpr std::chrono::milliseconds LENGTH_PROBE_LIMIT{60'000};
constexpr std::chrono::milliseconds FFMPEG_EXIT_WAIT{5'000};

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Starts FFmpeg with its output piped and nothing on its input or error stream.
std::unique_ptr<ChildProcess> start_ffmpeg(const std::vector<std::string>& argv) {
    ChildOptions options;
    options.argv = argv;
    options.pipe_input = false;
    options.pipe_error = false;
    std::string error;
    auto child = ChildProcess::start(options, &error);
    if (!child) frames_log().debug("FFmpeg did not start for video frames: {}", error);
    return child;
}

// The frame rate FFmpeg shows for the first video stream of its input: "…, 29.97 fps, …" in the
// line "Stream #0:0…: Video: …"; 0 when it shows none.
double stream_frame_rate(std::string_view description) {
    // Lines come in the order FFmpeg prints them, the input's before the output's. The first video
    // line decides, even when it shows no rate.
    for (std::size_t at = description.find("Stream #"); at != std::string_view::npos;
         at = description.find("Stream #", at + 1)) {
        const auto end = description.find('\n', at);
        const std::string_view line = description.substr(at, end == std::string_view::npos ? end : end - at);
        if (line.find(": Video: ") == std::string_view::npos) continue;
        const auto unit = line.find(" fps");
        if (unit == std::string_view::npos) return 0;
        // unit is the space in front of "fps", so the search starts one before it and finds the
        // space before the number: ", 29.97 fps" gives "29.97".
        const auto start = line.rfind(' ', unit - 1);
        if (start == std::string_view::npos) return 0;
        std::string number(line.substr(start + 1, unit - start - 1));
        double scale = 1;
        // FFmpeg shortens round thousands: "1k fps" is read as 1 times 1000.
        if (!number.empty() && number.back() == 'k') {
            number.pop_back();
            scale = 1000;
        }
        return std::strtod(number.c_str(), nullptr) * scale;
    }
    return 0;
}

}  // namespace

// Reads the three numbers after "P6" from header_ and allocates picture_ for them; "640 480" and
// "255" give 480 rows of 640 pixels, 921600 bytes to fill. False leaves picture_ empty, and feed
// then gives up on the stream.
bool PpmStreamReader::parse_header() {
    // "P6", width, height, the largest sample value, each after white space, then one white space.
    std::size_t at = 2;
    long fields[3] = {0, 0, 0};
    for (long& field : fields) {
        const std::size_t start = at;
        while (at < header_.size() && is_space(header_[at])) ++at;
        if (at == start) return false;
        const std::size_t digits = at;
        while (at < header_.size() && std::isdigit(static_cast<unsigned char>(header_[at]))) ++at;
        // Six digits at most keep the value at 999999 or below, which fits the int that the matrix
        // takes.
        if (at == digits || at - digits > 6) return false;
        field = std::strtol(header_.c_str() + digits, nullptr, 10);
    }
    // A largest value above 255 would mean two bytes per sample, which the three-byte pixels of
    // picture_ cannot hold.
    if (fields[0] <= 0 || fields[1] <= 0 || fields[2] <= 0 || fields[2] > 255) return false;
    picture_.create(static_cast<int>(fields[1]), static_cast<int>(fields[0]), CV_8UC3);
    filled_ = 0;
    return true;
}

// Works in two states, told apart by picture_: while it is empty, bytes go one by one into
// header_; afterwards they are copied into it in bulk. Both states live in members, so a header or
// a picture may be split over several calls. Once broken_ is set, every later call returns false
// without reading its data.
bool PpmStreamReader::feed(const char* data, std::size_t size, const std::function<bool(cv::Mat&&)>& on_frame) {
    while (size > 0 && !broken_) {
        if (picture_.empty()) {
            // The header ends with the white space after its fourth field.
            const char c = *data++;
            --size;
            header_.push_back(c);
            if (header_.size() <= 2) {
                // Checking each byte as it comes refuses other output at its first wrong
                // character.
                if (header_[header_.size() - 1] != "P6"[header_.size() - 1]) broken_ = true;
                continue;
            }
            if (header_.size() > PPM_HEADER_MAX) {
                broken_ = true;
                continue;
            }
            if (!is_space(c)) continue;
            // Complete once the fourth field has been followed by a white space.
            std::size_t fields = 0;
            // A field is counted where a character is followed by white space. Starting at 2
            // leaves out "P6", so three are needed here.
            for (std::size_t i = 2; i + 1 < header_.size(); ++i)
                if (!is_space(header_[i]) && is_space(header_[i + 1])) ++fields;
            if (fields < 3) continue;
            if (!parse_header()) broken_ = true;
            header_.clear();
            continue;
        }
        const std::size_t total = picture_.total() * picture_.elemSize();
        // Never past the end of this picture: the bytes after it are the next header. A full
        // 1048576-byte block with a 15-byte header and 921600 bytes of samples leaves 126961 for
        // the next picture.
        const std::size_t take = std::min(size, total - filled_);
        std::memcpy(picture_.data + filled_, data, take);
        filled_ += take;
        data += take;
        size -= take;
        if (filled_ < total) continue;
        // picture_ has to be empty again, since that is what makes the next byte count as a
        // header. Each frame has its own memory, so on_frame may keep it.
        cv::Mat frame = std::move(picture_);
        picture_ = cv::Mat();
        cv::cvtColor(frame, frame, cv::COLOR_RGB2BGR);
        if (!on_frame(std::move(frame))) broken_ = true;
    }
    return !broken_;
}

std::vector<std::string> ppm_frames_command(const std::string& ffmpeg, const std::filesystem::path& video,
                                            const std::vector<std::string>& before_input,
                                            const std::vector<std::string>& output_options) {
    std::vector<std::string> argv{ffmpeg, "-nostdin", "-v", "error"};
    argv.insert(argv.end(), before_input.begin(), before_input.end());
    argv.insert(argv.end(), {"-i", video.string(), "-map", "0:v:0", "-an", "-sn"});
    argv.insert(argv.end(), output_options.begin(), output_options.end());
    // Every decoded frame once, with no frame doubled or dropped for an output rate.
    argv.insert(argv.end(), {"-vsync", "0", "-pix_fmt", "rgb24", "-c:v", "ppm", "-f", "image2pipe", "pipe:1"});
    return argv;
}

// on_frame runs on the calling thread, which is blocked until the output ends. True tells only
// that FFmpeg started: a file it cannot decode also gives true, with no picture handed over.
bool stream_video_frames(const std::vector<std::string>& argv, const std::function<bool(cv::Mat&&)>& on_frame) {
    auto ffmpeg = start_ffmpeg(argv);
    if (!ffmpeg) return false;
    PpmStreamReader reader;
    std::vector<char> block(FRAME_READ_BLOCK);
    bool whole = true;
    for (;;) {
        const auto n = ffmpeg->read_output(block.data(), block.size());
        if (n <= 0) break;
        if (!reader.feed(block.data(), static_cast<std::size_t>(n), on_frame)) {
            whole = false;
            break;
        }
    }
    // A reader that stopped early leaves FFmpeg waiting to write the rest: it is ended at once.
    if (!whole || !ffmpeg->wait_for(FFMPEG_EXIT_WAIT)) ffmpeg->kill_and_reap(FFMPEG_EXIT_WAIT);
    return true;
}

std::optional<cv::Mat> read_first_video_frame(const std::string& ffmpeg, const std::filesystem::path& video) {
    std::optional<cv::Mat> first;
    stream_video_frames(ppm_frames_command(ffmpeg, video, {}, {"-frames:v", "1"}), [&first](cv::Mat&& frame) {
        // The moved frame outlives the reader; returning false ends the reading here.
        first = std::move(frame);
        return false;
    });
    return first;
}

std::optional<cv::Mat> read_video_frame_at(const std::string& ffmpeg, const std::filesystem::path& video,
                                           double offset_seconds) {
    // The frames up to the offset, of which the last is kept.
    const std::string select = fmt::format("select='lte(t-start_t\\,{:.6f})'", std::max(0.0, offset_seconds));
    std::optional<cv::Mat> last;
    stream_video_frames(ppm_frames_command(ffmpeg, video, {}, {"-vf", select}), [&last](cv::Mat&& frame) {
        // Replacing the kept frame each time means that only the newest stays in memory, however
        // far the offset lies.
        last = std::move(frame);
        return true;
    });
    return last;
}

// The command has no "-v error", unlike ppm_frames_command, because that would suppress the
// description the rate is read from. 300 frames at 29.97 fps give about 10.01 seconds.
VideoLength probe_video_length(const std::string& ffmpeg, const std::filesystem::path& video) {
    // The input's description on standard error gives the rate; the last progress report on
    // standard output the frames copied.
    const ChildResult run = run_child({ffmpeg, "-nostdin", "-hide_banner", "-i", video.string(), "-map", "0:v:0", "-c",
                                       "copy", "-f", "null", "-progress", "pipe:1", "-nostats", "-"},
                                      LENGTH_PROBE_LIMIT, true);
    if (!run.ok()) return {};
    std::int64_t frames = 0;
    for (std::string_view text = run.output; !text.empty();) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Progress is reported repeatedly while FFmpeg runs, so each count overwrites the one
        // before and the final total remains.
        if (line.starts_with("frame=")) frames = std::strtoll(std::string(line.substr(6)).c_str(), nullptr, 10);
    }
    const double fps = stream_frame_rate(run.error_output);
    if (frames <= 0 || fps <= 0) return {};
    return {frames, static_cast<double>(frames) / fps};
}

std::unique_ptr<LoopingVideo> LoopingVideo::open(const std::string& ffmpeg, const std::filesystem::path& video,
                                                 std::chrono::milliseconds first_frame_limit) {
    std::unique_ptr<LoopingVideo> loop(new LoopingVideo());
    // Set before the thread starts, since read_frames uses ffmpeg_ without a lock. "-stream_loop"
    // is an input option and must stand in front of "-i"; -1 repeats without end.
    loop->ffmpeg_ = start_ffmpeg(ppm_frames_command(ffmpeg, video, {"-stream_loop", "-1"}));
    if (!loop->ffmpeg_) return nullptr;
    loop->reader_ = start_thread("video-loop", [raw = loop.get()] { raw->read_frames(); });
    // This takes the frame off the queue, so the caller's first next_frame continues with the one
    // after it.
    loop->first_ = loop->next_frame(first_frame_limit);
    if (loop->first_.empty()) return nullptr;  // the destructor stops FFmpeg and the thread
    return loop;
}

LoopingVideo::~LoopingVideo() {
    {
        // The thread can be waiting in two places: for room in the queue, which stopping_ and the
        // notification end, or for FFmpeg's output, which the kill ends. Both must happen before
        // the join, or it could wait forever.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Killing FFmpeg ends a read the thread may be waiting in.
    if (ffmpeg_) ffmpeg_->kill_and_reap(FFMPEG_EXIT_WAIT);
    if (reader_.joinable()) reader_.join();
}

cv::Mat LoopingVideo::next_frame(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Frames already queued are still handed out after ended_; it only spares the caller the full
    // wait once the queue is empty.
    changed_.wait_for(lock, limit, [this] { return !frames_.empty() || ended_; });
    if (frames_.empty()) return {};
    cv::Mat frame = std::move(frames_.front());
    frames_.pop_front();
    lock.unlock();
    changed_.notify_all();  // room for the next one
    return frame;
}

void LoopingVideo::read_frames() {
    PpmStreamReader reader;
    std::vector<char> block(FRAME_READ_BLOCK);
    const auto keep = [this](cv::Mat&& frame) {
        std::unique_lock lock(mutex_);
        // Runs inside feed, so waiting here also holds back the reading of further output.
        changed_.wait(lock, [this] { return frames_.size() < LOOP_FRAMES_AHEAD || stopping_; });
        if (stopping_) return false;
        frames_.push_back(std::move(frame));
        lock.unlock();
        changed_.notify_all();
        return true;
    };
    for (;;) {
        const auto n = ffmpeg_->read_output(block.data(), block.size());
        if (n <= 0 || !reader.feed(block.data(), static_cast<std::size_t>(n), keep)) break;
    }
    {
        // Reached on the end of output, a broken stream or a stop; it wakes a next_frame that
        // would otherwise wait out its limit.
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

}  // namespace quillane
