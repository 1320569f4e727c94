#pragma once
// Finding the outside FFmpeg program and what it can do: the find order, its version, the video
// encoders that are listed and really work on this machine (hardware ones are probed with one
// frame, once per path and run), and the encoder arguments of every FFmpeg command line. Nothing
// here downloads: fetching FFmpeg or the noise model is media_download.h, started only by the
// user. No function raises; failures give none or an empty list and are logged under "FFmpeg".
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

// Where FFmpeg and the noise model may lie. default_ffmpeg_places() is this machine's; tests
// give their own folders and the platform.
struct FfmpegPlaces {
    std::filesystem::path user_bin;     // ~/.quillane/bin, where downloads go
    std::filesystem::path program_bin;  // client/bin in the installation folder (read only)
    std::string search_path;            // the system search path ($PATH)
    bool windows = false;               // Windows names ("ffmpeg.exe") and executable test (".exe")
};
FfmpegPlaces default_ffmpeg_places();

inline constexpr std::string_view RNNOISE_MODEL_NAME = "bd.rnnn";
std::string ffmpeg_executable_name(bool windows);

// The first usable executable of: the configured path (a leading "~" expanded; passed over
// without a message when unusable), "ffmpeg" on the search path, the user bin folder's, the
// program's bin folder's.
std::optional<std::string> find_ffmpeg(const std::string& config_path = "");
std::optional<std::string> find_ffmpeg(const std::string& config_path, const FfmpegPlaces& places);

// Only finds: a capture or GUI thread never fetches the archive (about 100 MB) unasked; the
// download dialog runs download_ffmpeg on a worker after the user agreed.
std::optional<std::string> ensure_ffmpeg(const std::string& config_path = "");

// The first line of "ffmpeg -version", trimmed; none when it does not answer with status 0 in 5 s.
std::optional<std::string> get_version(const std::string& path);

// "bd.rnnn" in the user bin folder, then in the program's bin folder.
std::optional<std::filesystem::path> find_rnnoise_model();
std::optional<std::filesystem::path> find_rnnoise_model(const FfmpegPlaces& places);

// One encoder the program knows; the key is what clip_video_encoder stores.
struct EncoderInfo {
    std::string_view key;
    std::string_view ffmpeg_name;
    std::string_view label;
    bool gpu = false;
};
extern const std::array<EncoderInfo, 8> ENCODERS;

// The ENCODERS rows, in table order, that the FFmpeg at path lists and (for hardware encoders)
// that encode a probe frame. The result is kept per path for the life of the process.
std::vector<EncoderInfo> detect_encoders(const std::string& path);

// The names of "ffmpeg -encoders" output (the second field of each line of two or more fields).
std::vector<std::string> parse_encoder_listing(std::string_view listing);

// The encoder arguments: constant quality cqp, 4:2:0 output, the real-time presets when realtime;
// threads (0 = automatic, get_encode_thread_count) for the CPU encoders only. An unknown key
// gives libx264's. cores: for tests, as get_encode_thread_count takes it.
std::vector<std::string> get_encoder_args(std::string_view encoder, int cqp, int threads = 0, bool realtime = false,
                                          std::optional<int> cores = std::nullopt);

}  // namespace quillane
