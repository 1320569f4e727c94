/*
 * Holds the tables of output resolutions and scaling algorithms, and the lookups that turn stored
 * setting keys into sizes, process flags, thread counts, CQP values and bitrate estimates. The
 * tables are constant and are searched from the front. An unknown quality or scaling key falls
 * back to a default, while an unknown resolution key yields nullopt and leaves the choice to the
 * caller. estimate_bitrate_bps combines the quality and resolution lookups.
 */
#include "capture/capture_constants.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "core/paths.h"

namespace quillane {

// The number closing each group is how many presets it lists, and lookups stop there. It must
// change with the list: a preset added without raising it would never be found.
const std::array<ResolutionGroup, 4> RESOLUTION_GROUPS{{
    {"16:9",
     {{{"3840x2160", "4K", 3840, 2160},
       {"2560x1440", "1440p", 2560, 1440},
       {"1920x1080", "1080p", 1920, 1080},
       {"1600x900", "900p", 1600, 900},
       {"1280x720", "720p", 1280, 720},
       {"854x480", "480p", 854, 480}}},
     6},
    {"21:9",
     {{{"5120x2160", "UW-4K", 5120, 2160}, {"3440x1440", "UW-QHD", 3440, 1440}, {"2560x1080", "UW-FHD", 2560, 1080}}},
     3},
    {"16:10",
     {{{"2560x1600", "WQXGA", 2560, 1600},
       {"1920x1200", "WUXGA", 1920, 1200},
       {"1680x1050", "WSXGA+", 1680, 1050},
       {"1440x900", "WXGA+", 1440, 900},
       {"1280x800", "WXGA", 1280, 800}}},
     5},
    {"4:3",
     {{{"1600x1200", "UXGA", 1600, 1200},
       {"1280x960", "SXGA", 1280, 960},
       {"1024x768", "XGA", 1024, 768},
       {"800x600", "SVGA", 800, 600}}},
     4},
}};

// Each row pairs OpenCV's interpolation constant with FFmpeg's name for the same method, which can
// differ from the key: "linear" is "bilinear" there and "nearest" is "neighbor".
const std::array<ScalingAlgorithm, 5> SCALING_ALGORITHMS{{
    {"lanczos", cv::INTER_LANCZOS4, "Lanczos", "Lanczos 8×8 — sharpest, used by OBS", "lanczos"},
    {"linear", cv::INTER_LINEAR, "Bilinear", "Bilinear — fast, slightly soft", "bilinear"},
    {"cubic", cv::INTER_CUBIC, "Bicubic", "Bicubic 4×4 — balanced sharpness", "bicubic"},
    {"area", cv::INTER_AREA, "Area", "Pixel-area averaging — best for downscaling", "area"},
    {"nearest", cv::INTER_NEAREST, "Nearest", "Nearest neighbor — pixelated, fastest", "neighbor"},
}};

namespace {

// Keys stored by earlier versions of the settings.
constexpr std::array<ResolutionPreset, 3> LEGACY_RESOLUTIONS{
    {{"1080p", "1080p", 1920, 1080}, {"720p", "720p", 1280, 720}, {"480p", "480p", 854, 480}}};

// CQP to the average bits per second of a 1920 by 1080 picture.
constexpr std::array<std::pair<int, double>, 4> BITRATE_BY_CQP{
    {{28, 3'000'000.0}, {23, 6'000'000.0}, {18, 12'000'000.0}, {16, 20'000'000.0}}};
// Used when no row of the table has the CQP; it equals the row for 23.
constexpr double DEFAULT_REFERENCE_BPS = 6'000'000.0;

const ScalingAlgorithm* find_scaling(std::string_view key) {
    for (const auto& algorithm : SCALING_ALGORITHMS)
        if (algorithm.key == key) return &algorithm;
    return nullptr;
}

}  // namespace

std::optional<std::pair<int, int>> resolution_preset(std::string_view key) {
    for (const auto& group : RESOLUTION_GROUPS)
        for (std::size_t i = 0; i < group.count; ++i)
            if (group.presets[i].key == key) return std::pair{group.presets[i].width, group.presets[i].height};
    // The groups use keys such as "1920x1080", so an old "1080p" is matched only here and gives
    // 1920 by 1080.
    for (const auto& legacy : LEGACY_RESOLUTIONS)
        if (legacy.key == key) return std::pair{legacy.width, legacy.height};
    return std::nullopt;
}

std::filesystem::path default_screenshot_dir() { return home_dir() / "Pictures" / "Quillane Screenshots"; }

std::filesystem::path default_clip_dir() { return home_dir() / "Videos" / "Quillane Clips"; }

std::uint32_t get_ffmpeg_flags([[maybe_unused]] std::string_view priority) {
#ifdef _WIN32
    // Keeps a console window from appearing for the child process. Any priority text other than
    // the two below adds no flag.
    std::uint32_t flags = CREATE_NO_WINDOW_FLAG;
    if (priority == "below_normal") flags |= BELOW_NORMAL_PRIORITY_CLASS_FLAG;
    else if (priority == "idle") flags |= IDLE_PRIORITY_CLASS_FLAG;
    return flags;
#else
    return 0;
#endif
}

int get_encode_thread_count(int configured, std::optional<int> cores) {
    int count = cores.value_or(static_cast<int>(std::thread::hardware_concurrency()));
    // hardware_concurrency() may return 0 when the count is unknown; 4 is assumed then.
    if (count <= 0) count = 4;
    // Automatic mode takes a quarter of the cores but at least one: 16 cores give 4 threads, 2
    // cores give 1. A configured 32 on 8 cores is cut to 8.
    if (configured <= 0) return std::max(1, count / 4);
    return std::clamp(configured, 1, count);
}

int get_cqp(std::string_view quality) {
    for (const auto& level : QUALITY_CQP)
        if (level.key == quality) return level.cqp;
    return DEFAULT_CQP;
}

double estimate_bitrate_bps(std::string_view resolution_key, std::string_view quality) {
    const int cqp = get_cqp(quality);
    double reference = DEFAULT_REFERENCE_BPS;
    for (const auto& [value, bps] : BITRATE_BY_CQP)
        if (value == cqp) reference = bps;
    const auto size = resolution_preset(resolution_key);
    // Without a known size the figure for a 1920 by 1080 picture is returned unscaled.
    if (!size) return reference;
    const double pixels = static_cast<double>(size->first) * static_cast<double>(size->second);
    // The exponent makes the rate grow more slowly than the picture: four times the reference
    // pixels need about 2.83 times the bits, so 6 Mbit/s becomes about 17 Mbit/s.
    return reference * std::pow(pixels / BITRATE_REFERENCE_PIXELS, 0.75);
}

int get_interpolation(std::string_view key) {
    const ScalingAlgorithm* algorithm = find_scaling(key);
    // The default key must stay in the table, because the result of this second lookup is
    // dereferenced directly.
    return (algorithm ? algorithm : find_scaling(DEFAULT_SCALING_ALGORITHM))->interpolation;
}

std::string_view get_ffmpeg_scale_flag(std::string_view key) {
    const ScalingAlgorithm* algorithm = find_scaling(key);
    return algorithm ? algorithm->ffmpeg_flag : "bicubic";
}

}  // namespace quillane
