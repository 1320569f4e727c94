/*
 * Joins finished video segments into one MP4 without re-encoding the picture. remux_clip() writes
 * the segment list and the gain-adjusted audio as temporary files, has build_remux_command() turn
 * them into FFmpeg arguments, runs the child and renames its output to the final path. Scope
 * guards delete the temporary files on success and on failure. A failed FFmpeg run or rename
 * throws ClipError, while a thumbnail that cannot be made is only logged.
 */
#include "capture/clip_remuxer.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "capture/capture_constants.h"
#include "capture/capture_paths.h"
#include "capture/video_frames.h"
#include "core/logging.h"
#include "image_io/image_file.h"
#include "platform/child_process.h"

namespace quillane {
namespace {

const Logger& remux_log() { return get_logger("ClipRemuxer"); }

// Removes the files of a run when it ends, whatever way it ends; errors are ignored.
struct FileSweeper {
    // A path is added before its file is written, so a half-written file is removed too.
    std::vector<std::filesystem::path> paths;
    ~FileSweeper() {
        for (const auto& path : paths) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
};

}  // namespace

std::string concat_list_text(const std::vector<SegmentPin>& segments) {
    std::string text;
    for (const auto& segment : segments) {
        std::string path = segment->path.string();
        std::replace(path.begin(), path.end(), '\\', '/');
        text += "file '";
        for (char c : path) {
            // A quote cannot be escaped inside a quoted string, so the string is closed, an
            // escaped quote added and a new string opened: it's.mp4 becomes it'\''s.mp4.
            if (c == '\'') text += "'\\''";
            else text += c;
        }
        text += "'\n";
    }
    return text;
}

std::vector<std::string> build_remux_command(const RemuxCommand& c) {
    std::vector<std::string> args = {c.ffmpeg_path, "-y", "-f", "concat", "-safe", "0", "-i", c.concat_list};
    // Input order fixes the stream numbers: the segment list is input 0, game audio comes next
    // when present and the microphone last. clip_audio_args() receives the same two flags, so a
    // change of order here has to be matched there.
    if (c.game_wav) args.insert(args.end(), {"-i", *c.game_wav});
    if (c.mic_wav) args.insert(args.end(), {"-i", *c.mic_wav});
    // Standing after the inputs, -ss and -t cut the output, so picture and audio lose the same
    // span. An offset of 2.5 gives "-ss 2.500", while 0.05 s or less is left out.
    if (c.trim_start > 0.05) args.insert(args.end(), {"-ss", fmt::format("{:.3f}", c.trim_start)});
    if (c.duration > 0) args.insert(args.end(), {"-t", fmt::format("{:.3f}", c.duration)});
    args.insert(args.end(), {"-c:v", "copy"});
    const auto audio = clip_audio_args(c.game_wav.has_value(), c.mic_wav.has_value(), c.mic_filter);
    args.insert(args.end(), audio.begin(), audio.end());
    args.insert(args.end(), {"-movflags", "+faststart", c.temp_output});
    return args;
}

void remux_clip(const RemuxRequest& r) {
    if (r.segments.empty()) throw ClipError("No segments to remux");
    std::error_code ec;
    if (r.output_path.has_parent_path()) std::filesystem::create_directories(r.output_path.parent_path(), ec);

    std::optional<AudioSnapshot> game;
    if (r.audio && r.audio->has_frames()) game = apply_gain(*r.audio, r.game_gain);
    std::optional<AudioSnapshot> mic;
    if (r.mic && r.mic->has_frames()) mic = apply_gain(*r.mic, r.mic_gain);

    // Offset of the clip within the joined segments: clip_start 102.5 with a first segment
    // starting at 100 gives 2.5. A clip that begins before the first segment is clamped to 0.
    const double trim_start = std::max(0.0, r.clip_start - r.segments.front()->start_time);
    const double duration = r.clip_end - r.clip_start;
    const std::filesystem::path temp_output = hidden_temp_path(r.output_path, ".remux");

    FileSweeper sweeper;
    bool moved = false;
    struct TempOutput {
        const std::filesystem::path& path;
        const bool& moved;
        ~TempOutput() {
            std::error_code ignored;
            if (!moved) std::filesystem::remove(path, ignored);
        }
    } temp_guard{temp_output, moved};

    RemuxCommand command;
    command.ffmpeg_path = r.ffmpeg_path;
    command.trim_start = trim_start;
    command.duration = duration;
    command.temp_output = temp_output.string();
    try {
        const auto folder = clip_temp_folder(r.temp_dir);
        const auto list = unique_temp_file(folder, "concat_", ".txt");
        sweeper.paths.push_back(list);
        {
            std::ofstream out(list, std::ios::binary | std::ios::trunc);
            out << concat_list_text(r.segments);
            if (!out) throw ClipError("Cannot write the segment list " + list.string());
        }
        command.concat_list = list.string();
        if (game) {
            const auto wav = unique_temp_file(folder, "clip_audio_", ".wav");
            sweeper.paths.push_back(wav);
            write_wav(*game, wav);
            command.game_wav = wav.string();
        }
        if (mic) {
            const auto wav = unique_temp_file(folder, "clip_mic_", ".wav");
            sweeper.paths.push_back(wav);
            write_wav(*mic, wav);
            command.mic_wav = wav.string();
        }
    } catch (const ClipError&) {
        throw;
    } catch (const std::exception& e) {
        throw ClipError(e.what());
    }

    MicFilterChain chain;
    if (mic) chain = resolve_mic_filter(r.mic_filters, r.find_model, "ClipRemuxer");
    command.mic_filter = chain.text;

    remux_log().info("Remuxing clip: {} segments, {:.1f}s -> {}", r.segments.size(), duration, r.output_path.string());
    const ChildResult result = run_child(build_remux_command(command), r.limit, true, chain.working_dir);
    if (!result.started) throw ClipError("Remux failed to start: " + result.error);
    if (result.timed_out)
        throw ClipError(
            fmt::format("Remux timed out after {} s", std::chrono::ceil<std::chrono::seconds>(r.limit).count()));
    if (result.exit_code != 0)
        throw ClipError("Remux failed (exit " + std::to_string(result.exit_code) +
                        "): " + text_tail(result.error_output, 500));

    // Reached only after exit code 0, so an unfinished file does not get the final name and a
    // failed run leaves an older clip as it was.
    std::filesystem::rename(temp_output, r.output_path, ec);
    if (ec) throw ClipError("Cannot move the clip into place: " + ec.message());
    moved = true;

    // The clip is already in place, so an exception here is kept from the caller, who would take
    // it for a failed save. The buffer's frame at thumb_time is tried first, then the first frame
    // of the new file.
    try {
        cv::Mat frame;
        if (r.segment_buffer && r.thumb_time > 0)
            if (auto picked = r.segment_buffer->get_thumbnail_frame(r.thumb_time, r.ffmpeg_path)) frame = *picked;
        if (frame.empty()) frame = read_first_video_frame(r.ffmpeg_path, r.output_path).value_or(cv::Mat());
        if (frame.empty()) throw std::runtime_error("no frame to show");
        if (!write_thumbnail(frame, thumbnail_path(r.output_path))) throw std::runtime_error("not written");
    } catch (const std::exception& e) {
        remux_log().debug("Thumbnail generation failed: {}", e.what());
    }
}

std::filesystem::path thumbnail_path(const std::filesystem::path& output_path) {
    auto path = output_path;
    path.replace_extension(".thumb.jpg");
    return path;
}

cv::Size thumbnail_size(int width, int height) {
    // 1280 × 722 gives the factor 0.25 and 320 × 180, the half pixel dropped. For 6400 × 10 the
    // factor 0.05 would leave a height of 0, which the lower bound of 1 prevents. Width and height
    // must be above 0.
    const double factor = std::min({320.0 / width, 200.0 / height, 1.0});
    if (factor >= 1.0) return {width, height};
    return {std::max(1, static_cast<int>(width * factor)), std::max(1, static_cast<int>(height * factor))};
}

bool write_thumbnail(const cv::Mat& frame, const std::filesystem::path& path) {
    if (frame.empty()) return false;
    const cv::Size size = thumbnail_size(frame.cols, frame.rows);
    cv::Mat scaled = frame;
    if (size != frame.size()) cv::resize(frame, scaled, size, 0, 0, cv::INTER_AREA);
    return write_image(path, scaled, 80);
}

}  // namespace quillane
