/*
 * Writes recognition steps to a shared log and debug images to a folder while tracing is on.
 * Enabled tracers count as users of one process-wide sink, which opens its file for the first and
 * closes it after the last. The sink's mutex guards the file, each tracer's own mutex guards
 * switching, and the atomic flag lets log and save_image return early without a lock.
 */
#include "ocr/common/ocr_tracer.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <opencv2/core.hpp>

#include "core/civil_time.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/rotating_log_file.h"
#include "image_io/image_file.h"

namespace quillane {
namespace {

const Logger& tracer_log() {
    static const Logger& log = get_logger("OCR");
    return log;
}

std::int64_t system_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The one trace log of the process, shared by every enabled tracer: opened at the folder of the
// tracer that enables first, closed when the last enabled tracer is disabled.
struct TraceSink {
    std::mutex mutex;  // guards file and users; held while a line is written, so lines stay whole
    std::unique_ptr<RotatingLogFile> file;
    int users = 0;
};

TraceSink& sink() {
    static TraceSink instance;
    return instance;
}

void sink_acquire(const std::filesystem::path& path) {
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    // The user is counted even if opening fails, so each acquire still pairs with one release. The
    // file then stays null, lines are dropped, and the next tracer to enable tries again with its
    // own path.
    ++s.users;
    if (s.file) return;
    auto file = std::make_unique<RotatingLogFile>(path, OcrTracer::LOG_MAX_BYTES);
    if (file->open()) s.file = std::move(file);
    else tracer_log().warning("OCR trace log could not be opened: {}", path.string());
}

void sink_release() {
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.users > 0 && --s.users == 0) s.file.reset();
}

void sink_write(std::string_view line) {
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.file) s.file->write(line);
}

std::string format_line(std::int64_t epoch_ms, std::string_view step, std::string_view message) {
    const std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
    const std::tm local = local_parts(seconds);
    // The remainder is padded to three digits: 61005 ms ends in ".005".
    return fmt::format("{:02}:{:02}:{:02}.{:03} [{}] {}", local.tm_hour, local.tm_min, local.tm_sec,
                       static_cast<int>(epoch_ms % 1000), step, message);
}

}  // namespace

std::string trace_image_name(std::int64_t epoch_ms, std::string_view step, std::string_view suffix) {
    std::string name = fmt::format("{}_{}", epoch_ms, step);
    if (!suffix.empty()) {
        name += '_';
        // Separators would otherwise be read as folders in the path. For 1500, "BAR" and "left
        // half" the name is "1500_BAR_left_half.png"; the step is used unchanged.
        for (char c : suffix) name += (c == ' ' || c == '/' || c == '\\') ? '_' : c;
    }
    return name + ".png";
}

OcrTracer::OcrTracer() : OcrTracer(user_data_dir() / "ocr_trace", {}) {}

OcrTracer::OcrTracer(std::filesystem::path trace_dir, Clock clock)
    : dir_(std::move(trace_dir)), clock_(clock ? std::move(clock) : Clock(system_now_ms)) {}

// Disabling here gives back this tracer's share of the sink, without which the log would stay
// open.
OcrTracer::~OcrTracer() { set_enabled(false); }

void OcrTracer::set_enabled(bool enabled) {
    // The lock makes the comparison and the switch one step; two threads enabling at once would
    // otherwise count this tracer twice.
    std::lock_guard lock(enable_mutex_);
    if (enabled == enabled_.load()) return;
    if (enabled) {
        std::error_code error;
        // The images folder lies inside the trace folder, so this creates both before the log is
        // opened there. A failure only logs a warning.
        std::filesystem::create_directories(images_dir(), error);
        if (error) tracer_log().warning("OCR trace folder could not be created: {}", error.message());
        sink_acquire(log_path());
        // log() drops lines while the flag is off, so the opening line must follow this store and
        // the closing line below must precede its own.
        enabled_.store(true);
        log("TRACE", "OCR trace enabled");
    } else {
        log("TRACE", "OCR trace disabled");
        enabled_.store(false);
        sink_release();
    }
}

void OcrTracer::log(std::string_view step, std::string_view message) {
    if (!enabled_.load()) return;
    sink_write(format_line(clock_(), step, message));
}

void OcrTracer::save_image(std::string_view step, const cv::Mat& image, std::string_view suffix) {
    if (!enabled_.load() || image.empty()) return;
    const std::int64_t now_ms = clock_();
    clean_up_images(now_ms);
    try {
        write_image(images_dir() / trace_image_name(now_ms, step, suffix), image);
    } catch (const cv::Exception&) {
        // A trace image that cannot be written is skipped; tracing never interrupts a reader.
    }
}

void OcrTracer::clean_up_images(std::int64_t now_ms) {
    std::int64_t last = last_cleanup_ms_.load();
    if (now_ms - last < 1000) return;
    // When several threads save at once, only the one whose exchange succeeds scans the folder;
    // the others go on to write their images.
    if (!last_cleanup_ms_.compare_exchange_strong(last, now_ms)) return;
    const auto cutoff = std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)) -
                        std::chrono::seconds(MAX_IMAGE_AGE_S);
    std::error_code error;
    std::filesystem::directory_iterator it(images_dir(), error);
    // The error_code overloads keep a missing or unreadable folder from throwing; the scan just
    // ends.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto& path = it->path();
        if (path.extension() != ".png") continue;
        std::error_code file_error;
        const auto written = std::filesystem::last_write_time(path, file_error);
        if (file_error) continue;  // removed meanwhile by another clean-up
        // File times use their own clock and must be converted before they can be compared with
        // the cutoff.
        if (std::chrono::file_clock::to_sys(written) < cutoff) std::filesystem::remove(path, file_error);
    }
}

}  // namespace quillane
