#pragma once
// The constants and small pure functions shared by every media-capture component: output sizes,
// quality levels, scaling, FFmpeg child-process options and encoder threads, segments, default
// folders, audio format, webcam overlay limits, microphone filter reset values, the capture
// file-name time format and the condition set of automatic captures.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillane {

// One output size of the video settings: its clip_resolution key, label and size.
struct ResolutionPreset {
    std::string_view key;
    std::string_view label;
    int width = 0;
    int height = 0;
};

struct ResolutionGroup {
    std::string_view name;
    std::array<ResolutionPreset, 6> presets;  // the first count entries
    std::size_t count = 0;
};

// The four groups of the video settings, in order; the list there starts with "Source".
extern const std::array<ResolutionGroup, 4> RESOLUTION_GROUPS;

// The size of a clip_resolution key (the group keys and the older "1080p", "720p", "480p"); none
// for "source" and for any key in neither list, which keep the captured size.
std::optional<std::pair<int, int>> resolution_preset(std::string_view key);

// clip_bitrate key to its constant-quality value (CQP on hardware encoders, CRF on the CPU ones).
struct QualityLevel {
    std::string_view key;
    int cqp = 0;
};
inline constexpr std::array<QualityLevel, 4> QUALITY_CQP{{{"low", 28}, {"medium", 23}, {"high", 18}, {"ultra", 16}}};
inline constexpr int DEFAULT_CQP = 23;
// The picture size the bit-rate estimates are given for (1920 by 1080).
inline constexpr double BITRATE_REFERENCE_PIXELS = 2'073'600.0;

// clip_scaling key to OpenCV interpolation, label, description and the FFmpeg scaler flag.
struct ScalingAlgorithm {
    std::string_view key;
    int interpolation = 0;
    std::string_view label;
    std::string_view description;
    std::string_view ffmpeg_flag;
};
extern const std::array<ScalingAlgorithm, 5> SCALING_ALGORITHMS;
inline constexpr std::string_view DEFAULT_SCALING_ALGORITHM = "cubic";

inline constexpr int SEGMENT_DURATION_S = 2;
inline constexpr std::string_view SEGMENT_FORMAT = "mpegts";
inline constexpr std::string_view SEGMENT_TEMP_PREFIX = "quillane_segments_";
inline constexpr int JPEG_QUALITY = 70;
inline constexpr int DEFAULT_BUFFER_SECONDS = 15;
inline constexpr int DEFAULT_POST_GLOBAL_SECONDS = 5;
inline constexpr double DEFAULT_SCREENSHOT_DELAY_S = 1.0;
inline constexpr int DEFAULT_CAPTURE_FPS = 30;

inline constexpr int AUDIO_SAMPLE_RATE = 48000;
inline constexpr int AUDIO_CHANNELS = 2;
inline constexpr std::string_view AUDIO_DTYPE = "float32";
// The newest seconds of audio that the audio buffers keep.
inline constexpr double MAX_AUDIO_BUFFER_S = 65.0;

// "2025-03-07_18-04-59": local time, 24 hours, zero-padded (a strftime format).
inline constexpr std::string_view FILENAME_TIMESTAMP_FMT = "%Y-%m-%d_%H-%M-%S";

inline constexpr double WEBCAM_OVERLAY_SCALE = 0.2;
inline constexpr double WEBCAM_MIN_SCALE = 0.05;
inline constexpr double WEBCAM_MAX_SCALE = 0.6;
inline constexpr int WEBCAM_OVERLAY_MARGIN = 10;
inline constexpr double WEBCAM_DEFAULT_POS_X = 0.88;
inline constexpr double WEBCAM_DEFAULT_POS_Y = 0.85;
inline constexpr int WEBCAM_SNAP_THRESHOLD = 15;
inline constexpr int WEBCAM_MIN_CROP_PX = 20;

// What the microphone dialog's reset restores.
inline constexpr double DEFAULT_NS_MIX = 1.0;
inline constexpr double DEFAULT_GATE_THRESHOLD = 0.01;
inline constexpr double DEFAULT_GATE_RATIO = 10.0;
inline constexpr double DEFAULT_GATE_ATTACK = 5.0;       // ms
inline constexpr double DEFAULT_GATE_RELEASE = 200.0;    // ms
inline constexpr double DEFAULT_COMP_THRESHOLD = -20.0;  // dB
inline constexpr double DEFAULT_COMP_RATIO = 4.0;
inline constexpr double DEFAULT_COMP_ATTACK = 5.0;     // ms
inline constexpr double DEFAULT_COMP_RELEASE = 100.0;  // ms
inline constexpr double DEFAULT_GAIN = 1.0;
inline constexpr double MAX_GAIN = 3.0;

// Windows process creation flags: no console window, and the two lowered priority classes.
inline constexpr std::uint32_t CREATE_NO_WINDOW_FLAG = 0x0800'0000;
inline constexpr std::uint32_t BELOW_NORMAL_PRIORITY_CLASS_FLAG = 0x4000;
inline constexpr std::uint32_t IDLE_PRIORITY_CLASS_FLAG = 0x40;
// The options of short FFmpeg queries (version, encoders, probes, audio checks).
#ifdef _WIN32
inline constexpr std::uint32_t SUBPROCESS_FLAGS = CREATE_NO_WINDOW_FLAG;
#else
inline constexpr std::uint32_t SUBPROCESS_FLAGS = 0;
#endif

// "Quillane Screenshots" in the user's Pictures folder, "Quillane Clips" in the Videos folder;
// used when screenshot_directory or clip_directory is empty.
std::filesystem::path default_screenshot_dir();
std::filesystem::path default_clip_dir();

// The creation flags of an FFmpeg run at a clip_encode_priority ("normal", "below_normal",
// "idle"; anything else is normal). 0 off Windows: there are no such options.
std::uint32_t get_ffmpeg_flags(std::string_view priority = "normal");

// Threads for the CPU encoders: configured 0 or less is automatic (a quarter of the cores, at
// least 1), else the configured value within 1..cores. cores: the logical processors (4 when
// unknown); tests give it.
int get_encode_thread_count(int configured, std::optional<int> cores = std::nullopt);

int get_cqp(std::string_view quality);

// An average bit rate for disk-space estimates only.
double estimate_bitrate_bps(std::string_view resolution_key, std::string_view quality);

// The interpolation of a scaling key; that of "cubic" for an unlisted key.
int get_interpolation(std::string_view key);

// The FFmpeg scaler flag of a scaling key; "bicubic" for an unlisted key.
std::string_view get_ffmpeg_scale_flag(std::string_view key);

// One condition set of automatic captures (screenshot or clip), as the settings dialog edits it.
struct CaptureConditions {
    double min_ped = 0;
    std::vector<std::string> global_types;  // empty: every type
    bool hof_only = false;
    double cooldown_s = 0;
};

}  // namespace quillane
