/*
 * Locates the FFmpeg program and the noise model, finds out which video encoders work on this
 * machine, and builds the encoder part of a command line. The searches take their folders as a
 * parameter, with overloads that fill in the real ones, and report a miss as an empty optional.
 * Encoder detection runs FFmpeg to list what it contains, tries the GPU encoders in practice and
 * remembers the result per path in a cache shared between threads.
 */
#include "capture/ffmpeg_discovery.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "capture/capture_constants.h"
#include "core/assets_dir.h"
#include "core/logging.h"
#include "core/paths.h"
#include "platform/child_process.h"

namespace quillane {
namespace {

const Logger& ffmpeg_log() { return get_logger("FFmpeg"); }

// The limits passed to run_child. Detection makes one listing and up to six GPU probes in
// sequence, so a first call allows for 10 + 6 × 10 = 70 seconds and does not belong on a thread
// that must stay responsive.
constexpr auto VERSION_LIMIT = std::chrono::seconds(5);
constexpr auto LISTING_LIMIT = std::chrono::seconds(10);
constexpr auto PROBE_LIMIT = std::chrono::seconds(10);

// Text of nothing but white space gives an empty string. The carriage return is in the set because
// Windows output cut at "\n" still ends in one.
std::string trim_line(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

bool ends_with_exe(const std::string& name) {
    // Without this check size() - 4 would wrap around for a short name and substr would throw.
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can hold. "FFMPEG.EXE" passes as well.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".exe";
}

// The error_code overload turns a missing or unreadable path into false where the other overload
// would throw. Windows has no execute permission bit to ask for through access, so there the
// extension decides; elsewhere the file must be executable by the current user.
bool is_executable_file(const std::filesystem::path& path, bool windows) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    if (windows) return ends_with_exe(path.filename().string());
#ifdef _WIN32
    return false;  // only a Windows search runs on Windows
#else
    return access(path.c_str(), X_OK) == 0;
#endif
}

// Returns the first match, so the order of the entries decides. For "/a::/b" the steps are "/a" (0
// to 2), an empty entry at 3 that is skipped, and "/b" (4 to 6); at then becomes 7 and the loop
// ends. Skipping empty entries also keeps the current directory out of the search.
std::optional<std::string> on_search_path(const std::string& name, const std::string& search_path, bool windows) {
    const char separator = windows ? ';' : ':';
    std::size_t at = 0;
    while (at <= search_path.size()) {
        std::size_t end = search_path.find(separator, at);
        if (end == std::string::npos) end = search_path.size();
        std::string folder = search_path.substr(at, end - at);
        at = end + 1;
        if (folder.empty()) continue;
        auto candidate = std::filesystem::path(folder) / name;
        if (is_executable_file(candidate, windows)) return candidate.string();
    }
    return std::nullopt;
}

// The encoders found usable per FFmpeg path; the lock is never held while FFmpeg runs.
std::mutex encoder_cache_mutex;  // guards encoder_cache
// An empty set is a valid entry too: it records that the path was examined and nothing usable was
// found, so that path is not examined again while the program runs.
std::map<std::string, std::set<std::string>> encoder_cache;

// A listing shows what FFmpeg was built with, not whether the driver and the hardware are there,
// so this really encodes a picture. The source lasts 0.04 s at 25 fps, which is exactly one frame,
// and the null format discards the result.
bool probe_encoder(const std::string& path, std::string_view encoder) {
#ifdef _WIN32
    const std::string null_device = "NUL";
#else
    const std::string null_device = "/dev/null";
#endif
    auto result =
        run_child({path, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=black:s=256x256:d=0.04:r=25",
                   "-frames:v", "1", "-c:v", std::string(encoder), "-f", "null", null_device},
                  PROBE_LIMIT, true);
    if (result.ok()) return true;
    std::string rc = result.timed_out ? "timeout" : std::to_string(result.exit_code);
    ffmpeg_log().debug("Probe {} failed (rc={}): {}", encoder, rc,
                       text_tail(result.error_output.empty() ? result.error : result.error_output, 500));
    return false;
}

std::set<std::string> usable_encoders(const std::string& path) {
    std::set<std::string> usable;
    auto listing = run_child({path, "-hide_banner", "-encoders"}, LISTING_LIMIT);
    if (!listing.ok()) {
        ffmpeg_log().debug("Encoder listing failed: {}", listing.error);
        return usable;
    }
    auto names = parse_encoder_listing(listing.output);
    std::set<std::string> listed(names.begin(), names.end());
    for (const auto& row : ENCODERS) {
        std::string name(row.ffmpeg_name);
        if (!listed.count(name)) continue;
        // CPU encoders need no driver, so being listed is enough; this saves a child process for
        // each of them.
        if (!row.gpu) {
            usable.insert(name);
        } else if (probe_encoder(path, name)) {
            ffmpeg_log().info("Encoder {}: available", name);
            usable.insert(name);
        } else {
            ffmpeg_log().info("Encoder {}: listed but failed probe (driver too old?)", name);
        }
    }
    return usable;
}

}  // namespace

// The order is the order in which detect_encoders returns its rows, GPU encoders before CPU ones.
// The gpu flag decides whether an encoder is probed. Adding a row means raising the array's size
// as well.
const std::array<EncoderInfo, 8> ENCODERS{{
    {"h264_nvenc", "h264_nvenc", "NVIDIA NVENC H.264", true},
    {"h264_amf", "h264_amf", "AMD AMF H.264", true},
    {"h264_qsv", "h264_qsv", "Intel QuickSync H.264", true},
    {"hevc_nvenc", "hevc_nvenc", "NVIDIA NVENC H.265", true},
    {"hevc_amf", "hevc_amf", "AMD AMF H.265", true},
    {"hevc_qsv", "hevc_qsv", "Intel QuickSync H.265", true},
    {"libx264", "libx264", "x264 H.264 (CPU)", false},
    {"libx265", "libx265", "x265 H.265 (CPU, slow)", false},
}};

FfmpegPlaces default_ffmpeg_places() {
    FfmpegPlaces places;
    places.user_bin = user_data_dir() / "bin";
    // An unknown program folder leaves program_bin empty, which the searches skip; joining it
    // anyway would give a path relative to the current directory.
    auto exe = executable_dir();
    if (!exe.empty()) places.program_bin = exe / "client" / "bin";
    if (const char* path = std::getenv("PATH")) places.search_path = path;
#ifdef _WIN32
    places.windows = true;
#endif
    return places;
}

std::string ffmpeg_executable_name(bool windows) { return windows ? "ffmpeg.exe" : "ffmpeg"; }

std::optional<std::string> find_ffmpeg(const std::string& config_path) {
    return find_ffmpeg(config_path, default_ffmpeg_places());
}

// The configured path wins, then the search path, the user's folder and the program's folder. A
// configured path that is not an executable file is no error: the search simply goes on, so the
// result can differ from what was configured.
std::optional<std::string> find_ffmpeg(const std::string& config_path, const FfmpegPlaces& places) {
    if (!config_path.empty()) {
        std::string expanded = expand_user(config_path);
        if (is_executable_file(expanded, places.windows)) return expanded;
    }
    const std::string name = ffmpeg_executable_name(places.windows);
    if (auto found = on_search_path(name, places.search_path, places.windows)) return found;
    for (const auto& folder : {places.user_bin, places.program_bin}) {
        if (folder.empty()) continue;
        if (is_executable_file(folder / name, places.windows)) return (folder / name).string();
    }
    return std::nullopt;
}

// A search and nothing more: if FFmpeg is absent it stays absent, and the caller gets an empty
// optional.
std::optional<std::string> ensure_ffmpeg(const std::string& config_path) { return find_ffmpeg(config_path); }

std::optional<std::string> get_version(const std::string& path) {
    auto result = run_child({path, "-version"}, VERSION_LIMIT);
    if (!result.ok()) {
        ffmpeg_log().debug("Failed to get FFmpeg version: {}", result.error);
        return std::nullopt;
    }
    std::string_view output = result.output;
    // Output without a line break is taken whole, since find then returns npos. A successful run
    // that prints nothing gives an empty string, not an empty optional.
    return trim_line(output.substr(0, output.find('\n')));
}

std::optional<std::filesystem::path> find_rnnoise_model() { return find_rnnoise_model(default_ffmpeg_places()); }

// The user's folder comes first, so a model placed there replaces the program's own.
std::optional<std::filesystem::path> find_rnnoise_model(const FfmpegPlaces& places) {
    for (const auto& folder : {places.user_bin, places.program_bin}) {
        if (folder.empty()) continue;
        std::error_code error;
        auto candidate = folder / RNNOISE_MODEL_NAME;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

// Takes the second word of each line: " V....D libx264 ..." gives "libx264". Heading lines of one
// word are skipped, while a legend line such as "V..... = Video" yields "=". That does no harm,
// because usable_encoders looks up just the names in ENCODERS.
std::vector<std::string> parse_encoder_listing(std::string_view listing) {
    std::vector<std::string> names;
    std::istringstream lines{std::string(listing)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string flags, name;
        if (fields >> flags >> name) names.push_back(name);
    }
    return names;
}

// The lock is taken three times for short steps and released while FFmpeg runs, so a slow probe of
// one path does not block a thread asking about a cached one.
std::vector<EncoderInfo> detect_encoders(const std::string& path) {
    bool cached = false;
    {
        std::lock_guard lock(encoder_cache_mutex);
        cached = encoder_cache.count(path) > 0;
    }
    if (!cached) {
        // Two threads detecting the same path at once may both probe; the last result stays.
        auto usable = usable_encoders(path);
        std::lock_guard lock(encoder_cache_mutex);
        encoder_cache[path] = std::move(usable);
    }
    std::vector<EncoderInfo> rows;
    // The guards above have left their scopes by now, which matters because std::mutex cannot be
    // locked twice by one thread. The entry exists on both paths, and walking ENCODERS restores
    // the table's order that the sorted set lost.
    std::lock_guard lock(encoder_cache_mutex);
    const auto& usable = encoder_cache[path];
    for (const auto& row : ENCODERS)
        if (usable.count(std::string(row.ffmpeg_name))) rows.push_back(row);
    return rows;
}

// One quality number is mapped to the option each encoder family understands: -qp for NVENC, three
// -qp_ values for AMF, -global_quality for QuickSync and -crf on the CPU. The threads and cores
// arguments affect the CPU branch alone, and QuickSync gets the same arguments with or without
// realtime.
std::vector<std::string> get_encoder_args(std::string_view encoder, int cqp, int threads, bool realtime,
                                          std::optional<int> cores) {
    const std::string q = std::to_string(cqp);
    const std::string key(encoder);
    if (key == "h264_nvenc" || key == "hevc_nvenc")
        return {"-c:v", key,       "-preset", "p5", "-tune",    realtime ? "ll" : "hq",
                "-rc",  "constqp", "-qp",     q,    "-pix_fmt", "yuv420p"};
    if (key == "h264_amf" || key == "hevc_amf")
        return {"-c:v",     key,      "-quality", realtime ? "speed" : "quality",
                "-rc",      "cqp",    "-qp_i",    q,
                "-qp_p",    q,        "-qp_b",    q,
                "-pix_fmt", "yuv420p"};
    if (key == "h264_qsv" || key == "hevc_qsv")
        return {"-c:v", key, "-preset", "faster", "-global_quality", q, "-pix_fmt", "yuv420p"};
    // An unknown name falls back to libx264, so a mistyped setting still gives a usable command.
    const std::string cpu = key == "libx265" ? "libx265" : "libx264";
    std::vector<std::string> args{"-c:v",     cpu,
                                  "-preset",  realtime ? "superfast" : "fast",
                                  "-crf",     q,
                                  "-pix_fmt", "yuv420p",
                                  "-threads", std::to_string(get_encode_thread_count(threads, cores))};
    // The zerolatency tuning turns off lookahead and B-frames, so pictures leave the encoder
    // without being held back. With realtime the CPU arguments are "superfast" plus this tuning;
    // without it they are "fast" and no tuning.
    if (realtime) {
        args.push_back("-tune");
        args.push_back("zerolatency");
    }
    return args;
}

}  // namespace quillane
