/*
 * Turns what a finished or interrupted recording left on disk, a hidden video and up to two audio
 * spools, into the final file. The spools become temporary WAVs, which FFmpeg joins to the video
 * while correcting its time scale; without audio the video is only retimed or renamed. A failure
 * of the audio part keeps the video without sound, while other failures discard it. Either way the
 * outcome is published on the event bus and the working files are removed. Leftover recordings are
 * found by the hidden video's name, from which their final path is worked out.
 */
#include "capture/recording_finalizer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "capture/capture_events.h"
#include "capture/capture_paths.h"
#include "capture/clip_remuxer.h"
#include "capture/ffmpeg_discovery.h"
#include "capture/video_frames.h"
#include "core/event_bus.h"
#include "core/logging.h"
#include "platform/child_process.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

const Logger& finalize_log() { return get_logger("CaptureManager"); }

// Bounds the memory for copying a spool however long a record is: 16,384 stereo frames are 131,072
// bytes.
constexpr std::size_t BLOCK_FRAMES = 16'384;

// One spool record's header, as written by AudioSpool::append.
struct SpoolHeader {
    // These fields are written and read as raw bytes, 4 + 4 + 8 = 16 in this order, so changing a
    // type or the order makes existing spools unreadable.
    std::int32_t sample_rate = 0;
    std::int32_t channels = 0;
    std::uint64_t frames = 0;
};

struct SpoolRecord {
    SpoolHeader header;
    std::streamoff data = 0;  // offset of the samples
};

// The complete records of a spool; a record cut short by a crash keeps its whole frames.
std::vector<SpoolRecord> read_spool_index(std::ifstream& in) {
    std::vector<SpoolRecord> records;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    std::streamoff at = 0;
    while (at + static_cast<std::streamoff>(sizeof(SpoolHeader)) <= size) {
        in.seekg(at);
        SpoolRecord record;
        in.read(reinterpret_cast<char*>(&record.header), sizeof(SpoolHeader));
        // Without a positive rate and channel count neither the length of this record nor the
        // start of the next can be known, so the index ends here and keeps what came before.
        if (!in || record.header.sample_rate <= 0 || record.header.channels <= 0) break;
        record.data = at + static_cast<std::streamoff>(sizeof(SpoolHeader));
        const auto frame_bytes = static_cast<std::uint64_t>(record.header.channels) * sizeof(float);
        const auto available = static_cast<std::uint64_t>(size - record.data) / frame_bytes;
        // Example: a stereo header promises 1,000 frames but 4,004 bytes follow. At 8 bytes a
        // frame, 500 whole frames are kept, and the 4 bytes left over are too few for another
        // header, which ends the loop.
        record.header.frames = std::min(record.header.frames, available);
        if (record.header.frames > 0) records.push_back(record);
        at = record.data + static_cast<std::streamoff>(record.header.frames * frame_bytes);
    }
    return records;
}

// Failures, a missing file among them, are ignored, so this can run in error handling and for
// files that were perhaps never made.
void discard_file(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Moves from over to (an older file of that name replaced).
void move_over(const fs::path& from, const fs::path& to) { fs::rename(from, to); }

// Callers use two tolerances. A scale of 1.005 passes 0.001, so the audio pass corrects it, but
// not 0.01, so a recording without audio is just renamed and spared an FFmpeg run.
bool beyond(double scale, double tolerance) { return std::abs(scale - 1.0) > tolerance; }

// The audio pass's failure: the encoder finished cleanly, so the silent video is kept.
class AudioPassError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the joined file under a hidden name and renames it only after FFmpeg succeeded, so the
// final name does not show a half-written file. The source video is left in place, because the
// caller still needs it when this throws.
void mux_audio(const FinalizeJob& job, const fs::path& video, const std::optional<fs::path>& game_wav,
               const std::optional<fs::path>& mic_wav, double scale) {
    const auto& log = finalize_log();
    MicFilterChain filter;
    // The filters are resolved only when there is microphone sound to apply them to.
    if (mic_wav) filter = resolve_mic_filter(job.settings.mic_filters, job.find_model, "CaptureManager");
    const fs::path hidden = hidden_temp_path(job.output, ".audio");
    AudioPassCommand command;
    command.ffmpeg_path = job.ffmpeg_path;
    command.scale = scale;
    command.video = video.string();
    if (game_wav) command.game_wav = game_wav->string();
    if (mic_wav) command.mic_wav = mic_wav->string();
    command.mic_filter = filter.text;
    command.output = hidden.string();
    if (beyond(scale, 0.001)) log.info("Applying video time-scale correction: {:.4f}", scale);
    const ChildResult run =
        run_child(build_audio_pass_command(command), job.limits.audio_pass, true, filter.working_dir);
    // The time-out is told apart first, then a child that never started, which has no output to
    // quote; the rest report the end of FFmpeg's error output.
    if (!run.ok()) {
        discard_file(hidden);
        if (run.timed_out)
            throw AudioPassError(fmt::format("Audio mux timed out after {} s", job.limits.audio_pass.count() / 1000));
        if (!run.started) throw AudioPassError("Audio mux failed: " + run.error);
        throw AudioPassError("Audio mux failed: " + error_tail(run.error_output));
    }
    move_over(hidden, job.output);
}

// Rescales the timestamps by stream copy, without encoding again. If FFmpeg fails, the uncorrected
// video takes the final name: wrong timing is preferred to losing the recording.
void remux_timing(const FinalizeJob& job, const fs::path& video, double scale) {
    const fs::path hidden = hidden_temp_path(job.output, ".remux");
    const std::vector<std::string> argv{job.ffmpeg_path, "-y", "-itsscale", itsscale_text(scale), "-i",
                                        video.string(),  "-c", "copy",      hidden.string()};
    const ChildResult run = run_child(argv, job.limits.timing_remux, true);
    if (run.ok()) {
        move_over(hidden, job.output);
        discard_file(video);
        return;
    }
    discard_file(hidden);
    if (run.started && !run.timed_out) finalize_log().warning("Timing remux failed, using uncorrected video");
    move_over(video, job.output);
}

// The FFmpeg that reads pictures and lengths out of a finished video.
std::string picture_reader(const FinalizeJob& job) {
    if (!job.picture_ffmpeg.empty()) return job.picture_ffmpeg;
    return find_ffmpeg().value_or("");
}

// From the first picture the recording fed its encoder when it kept one, else from the video.
void write_recording_thumbnail(const FinalizeJob& job) {
    // A thumbnail is optional, so an exception here is only logged and the recording still counts
    // as saved.
    try {
        cv::Mat frame;
        if (job.first_frame && !job.first_frame->empty()) frame = *job.first_frame;
        else if (const std::string reader = picture_reader(job); !reader.empty())
            frame = read_first_video_frame(reader, job.output).value_or(cv::Mat());
        if (!frame.empty()) write_thumbnail(frame, thumbnail_path(job.output));
    } catch (const std::exception& e) {
        finalize_log().debug("Recording thumbnail failed: {}", e.what());
    }
}

// Frames and seconds of a finished video, for a leftover whose counts were lost with its run.
std::pair<std::int64_t, double> probe_length(const FinalizeJob& job, const fs::path& video) {
    const std::string reader = picture_reader(job);
    // Without an FFmpeg the length stays at zero frames and seconds, and the leftover is still
    // finalized.
    if (reader.empty()) return {0, 0.0};
    const VideoLength length = probe_video_length(reader, video);
    return {length.frames, length.seconds};
}

// A WAV of a spool in the temporary folder, or none when the spool holds no samples.
std::optional<fs::path> wav_of(const fs::path& spool, double gain, const fs::path& temp_dir,
                               std::vector<fs::path>& made) {
    std::error_code ec;
    if (!fs::exists(spool, ec)) return std::nullopt;
    const fs::path wav = unique_temp_file(clip_temp_folder(temp_dir), "quillane_rec_", ".wav");
    // Noted before anything is written, so the caller deletes the file even when the conversion
    // throws or finds no samples.
    made.push_back(wav);
    if (!spool_to_wav(spool, wav, gain)) return std::nullopt;
    return wav;
}

}  // namespace

// Adds one record, header then samples. The file is opened and closed for each chunk, so earlier
// chunks are already handed to the system if the program dies later.
void AudioSpool::append(const AudioSnapshot& chunk) {
    if (!chunk.has_frames()) return;
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    SpoolHeader header{chunk.sample_rate, chunk.channels, chunk.frames()};
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(chunk.samples.data()),
              static_cast<std::streamsize>(chunk.frames() * static_cast<std::size_t>(chunk.channels) * sizeof(float)));
    // Closing flushes the buffered data, so the check below also catches a write that fails only
    // at this point.
    out.close();
    if (!out) throw std::runtime_error("Cannot write audio spool " + path_.string());
}

// Gives the WAV a single format, the one that covers the most seconds of the spool. Records in
// another format become silence of the same length, so the sound after them stays in time with the
// video. False means that the spool cannot be opened or holds no samples.
bool spool_to_wav(const fs::path& spool, const fs::path& wav, double gain) {
    std::ifstream in(spool, std::ios::binary);
    if (!in) return false;
    const std::vector<SpoolRecord> records = read_spool_index(in);
    if (records.empty()) return false;

    std::map<std::pair<int, int>, double> seconds;
    for (const auto& r : records)
        seconds[{r.header.sample_rate, r.header.channels}] +=
            static_cast<double>(r.header.frames) / r.header.sample_rate;
    // On a tie the first entry in map order wins, that is the lower rate, then the fewer channels.
    const auto kept = std::max_element(seconds.begin(), seconds.end(), [](const auto& a, const auto& b) {
                          return a.second < b.second;
                      })->first;
    const auto [rate, channels] = kept;

    // Reading the index can end on a failed read, and until the state is cleared later seeks and
    // reads would do nothing.
    in.clear();
    WavStreamWriter writer(wav, channels, rate);
    std::vector<float> block;
    for (const auto& r : records) {
        if (r.header.sample_rate != rate || r.header.channels != channels) {
            finalize_log().warning(
                "Audio chunk at {} Hz with {} channels does not match the recording's {} Hz with {} channels — "
                "replaced by silence",
                r.header.sample_rate, r.header.channels, rate, channels);
            // Converts the length to the kept rate: 88,200 frames at 44,100 Hz last 2 s, so 96,000
            // silent frames are written at 48,000 Hz.
            writer.write_silence(static_cast<std::size_t>(
                std::llround(static_cast<double>(r.header.frames) * rate / r.header.sample_rate)));
            continue;
        }
        in.seekg(r.data);
        std::uint64_t left = r.header.frames;
        while (left > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, BLOCK_FRAMES));
            block.resize(n * static_cast<std::size_t>(channels));
            in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(float)));
            if (!in) throw std::runtime_error("Cannot read audio spool " + spool.string());
            // The buffer moves into the snapshot and is taken back after the gain, so its storage
            // can serve the next block.
            AudioSnapshot part{std::move(block), channels, rate};
            part = apply_gain(std::move(part), gain);
            writer.write(part.samples.data(), part.samples.size());
            block = std::move(part.samples);
            left -= n;
        }
    }
    writer.finish();
    return true;
}

// Trailing white space goes so that the text ends cleanly in a one-line error message. The cast is
// needed because isspace is undefined for negative char values.
std::string error_tail(std::string_view output) {
    std::string tail = text_tail(output, 500);
    while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
    return tail;
}

// The suffix is what find_leftover_recordings searches for and leftover_output strips, so the
// three must change together.
fs::path recording_temp_video(const fs::path& output) { return hidden_temp_path(output, "_rec_tmp"); }

// For match.mp4 and the source "game" this gives .match.game.pcm in the same folder. Being derived
// from the output alone, the spools of a leftover can be found again after a restart.
fs::path recording_spool(const fs::path& output, const std::string& source) {
    return output.parent_path() / ("." + output.stem().string() + "." + source + ".pcm");
}

// Compares the real length with the length the frame count implies. 1,500 frames at 30 fps play
// for 50 s; if recording took 60 s, the scale is 1.2 and the timestamps are stretched by it. With
// no frames or no frame rate the scale is 1, meaning no correction.
RecordingTiming recording_timing(double start, double stop, std::int64_t frames, int fps) {
    RecordingTiming t;
    t.actual = stop - start;
    t.assumed = fps > 0 ? static_cast<double>(frames) / fps : t.actual;
    t.scale = t.assumed > 0 ? t.actual / t.assumed : 1.0;
    return t;
}

// to_chars ignores the locale, so the decimal separator is a point, as FFmpeg expects, and it
// writes the shortest text that reads back as the same number.
std::string itsscale_text(double scale) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, scale);
    return std::string(buffer, result.ptr);
}

std::vector<std::string> build_audio_pass_command(const AudioPassCommand& c) {
    std::vector<std::string> argv{c.ffmpeg_path, "-y"};
    // An input option applies to the next -i, so it has to stand before the video; the WAVs
    // already run in real time and stay unscaled.
    if (beyond(c.scale, 0.001)) argv.insert(argv.end(), {"-itsscale", itsscale_text(c.scale)});
    argv.insert(argv.end(), {"-i", c.video});
    // Input order matters: the video is input 0 and the game sound 1, while the microphone is 2,
    // or 1 when there is no game sound. clip_audio_args gets the same two flags to match.
    if (c.game_wav) argv.insert(argv.end(), {"-i", *c.game_wav});
    if (c.mic_wav) argv.insert(argv.end(), {"-i", *c.mic_wav});
    argv.insert(argv.end(), {"-c:v", "copy", "-shortest"});
    const auto audio = clip_audio_args(c.game_wav.has_value(), c.mic_wav.has_value(), c.mic_filter);
    argv.insert(argv.end(), audio.begin(), audio.end());
    argv.push_back(c.output);
    return argv;
}

void finalize_recording(EventBus& bus, const FinalizeJob& job, const EncoderOutcome& encoder) {
    // The final name's claim is given back once the recording is in place or given up, also for a
    // leftover whose run ended without giving it back.
    struct ClaimRelease {
        // A reference, so job must outlive this object; as a parameter of the function it does.
        // The destructor runs on the early return as well.
        const fs::path& output;
        ~ClaimRelease() { release_capture_claim(output); }
    } const release{job.output};
    const auto& log = finalize_log();
    const fs::path temp = recording_temp_video(job.output);
    const fs::path game_spool = recording_spool(job.output, "game");
    const fs::path mic_spool = recording_spool(job.output, "mic");
    std::vector<fs::path> wavs;
    try {
        // Goes to the outer handler, which deletes the video: after an encoder failure the file is
        // not kept.
        if (encoder.failure) throw std::runtime_error(*encoder.failure);
        RecordingTiming timing = recording_timing(job.start_time, job.stop_time, job.frames, job.fps);
        // A leftover's start, stop and frame count were lost, so no scale is derived from them;
        // its length is read from the video further down.
        if (!job.timing_known) timing = {};
        if (job.timing_known && beyond(timing.scale, 0.01))
            log.warning(
                "Frame rate mismatch: configured {}fps, actual {:.1f}fps (itsscale={:.4f}, {} frames in {:.1f}s)",
                job.fps, timing.actual > 0 ? static_cast<double>(job.frames) / timing.actual : 0.0, timing.scale,
                job.frames, timing.actual);
        std::error_code ec;
        const bool has_video = fs::exists(temp, ec);
        RecordingInfo info{job.output.string(), timing.actual, job.frames};
        if (!job.timing_known && has_video) std::tie(info.frames, info.duration) = probe_length(job, temp);

        if (!has_video) throw std::runtime_error("Recording produced no video");
        try {
            std::optional<fs::path> game_wav;
            std::optional<fs::path> mic_wav;
            try {
                game_wav = wav_of(game_spool, job.settings.game_gain, job.temp_dir, wavs);
                mic_wav = wav_of(mic_spool, job.settings.mic_gain, job.temp_dir, wavs);
            } catch (const std::exception& e) {
                // Rethrown as an audio failure, so that an unreadable spool or a full temporary
                // folder costs the sound and not the video.
                throw AudioPassError(std::string("Audio mux failed: ") + e.what());
            }
            if (game_wav || mic_wav) {
                mux_audio(job, temp, game_wav, mic_wav, timing.scale);
                // Only now is the hidden video expendable: the joined file already has the final
                // name.
                discard_file(temp);
            } else if (beyond(timing.scale, 0.01)) {
                remux_timing(job, temp, timing.scale);
            } else {
                move_over(temp, job.output);
            }
        } catch (const AudioPassError& e) {
            log.error("Failed to finalize recording: {}", e.what());
            // Listeners get an error on this path and no recording-stopped event, although a video
            // without sound is kept.
            bus.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{e.what()});
            std::error_code moved;
            // The error-code form keeps a failed rename from throwing out of this handler, so the
            // clean-up below still runs.
            fs::rename(temp, job.output, moved);
            // Comes after the rename, since without a kept first picture the thumbnail is read
            // from the final file.
            write_recording_thumbnail(job);
            for (const auto& wav : wavs) discard_file(wav);
            discard_file(game_spool);
            discard_file(mic_spool);
            return;
        }
        write_recording_thumbnail(job);
        bus.publish(EVENT_RECORDING_STOPPED, Json(info));
        log.info("Recording saved: {} ({:.1f}s, {} frames)", info.path, info.duration, info.frames);
    } catch (const std::exception& e) {
        log.error("Failed to finalize recording: {}", e.what());
        bus.publish(EVENT_CAPTURE_ERROR, CaptureErrorInfo{e.what()});
        discard_file(temp);
        discard_file(job.output);
    }
    for (const auto& wav : wavs) discard_file(wav);
    discard_file(game_spool);
    discard_file(mic_spool);
}

// Looks in the folder and one level of subfolders, skipping hidden ones. A folder that cannot be
// read ends its own listing without an exception, and what was found elsewhere is kept.
std::vector<fs::path> find_leftover_recordings(const fs::path& folder) {
    std::vector<fs::path> found;
    // A lambda cannot name itself, so it receives itself as a parameter to recurse.
    auto look_in = [&found](const fs::path& dir, auto& self, int depth) -> void {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code type_ec;
            if (it->is_directory(type_ec)) {
                if (depth == 0 && !name.starts_with(".")) self(it->path(), self, depth + 1);
            } else if (name.starts_with(".") && name.ends_with("_rec_tmp.mp4")) {
                found.push_back(it->path());
            }
        }
    };
    look_in(folder, look_in, 0);
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// Undoes recording_temp_video: .match_rec_tmp.mp4 has 18 characters, of which the dot and the 12
// of the marker go, leaving match and so match.mp4. The name must be one that
// find_leftover_recordings accepts, as a shorter one would make the length wrap around.
fs::path leftover_output(const fs::path& temp_video) {
    std::string name = temp_video.filename().string();
    constexpr std::string_view marker = "_rec_tmp.mp4";
    name = name.substr(1, name.size() - 1 - marker.size());
    return temp_video.parent_path() / (name + ".mp4");
}

}  // namespace quillane
