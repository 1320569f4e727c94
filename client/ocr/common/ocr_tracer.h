#pragma once
// Trace mode of the screen readers: their recognition steps as lines of one shared log file,
// "~/.quillane/ocr_trace/trace.log", and debug images as PNG files beside it. Off until enabled;
// the log is its own sink and never reaches the console or client.log.
//
//   if (tracer.enabled()) tracer.log("BAR", fmt::format("fill={:.2f}%", percent));
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <opencv2/core/mat.hpp>

namespace quillane {

class OcrTracer {
public:
    static constexpr std::int64_t MAX_IMAGE_AGE_S = 180;
    static constexpr std::uintmax_t LOG_MAX_BYTES = 524'288;
    static constexpr int LOG_BACKUP_COUNT = 1;
    // The trace log's own logger name: lines under it go to trace.log alone.
    static constexpr std::string_view LOGGER_NAME = "Quillane.OCR.Trace";

    // Wall-clock time in milliseconds since the epoch.
    using Clock = std::function<std::int64_t()>;

    // The trace folder is "~/.quillane/ocr_trace"; nothing is created before enabling.
    OcrTracer();
    // A trace folder and clock of the caller's choosing (tests).
    OcrTracer(std::filesystem::path trace_dir, Clock clock);
    ~OcrTracer();
    OcrTracer(const OcrTracer&) = delete;
    OcrTracer& operator=(const OcrTracer&) = delete;

    bool enabled() const { return enabled_.load(); }
    // Enabling creates the folders, opens the shared log and writes "OCR trace enabled"; disabling
    // writes "OCR trace disabled" and closes the log when no other tracer is enabled. Unchanged
    // flags do nothing.
    void set_enabled(bool enabled);

    // One line "HH:MM:SS.mmm [STEP] message" while enabled.
    void log(std::string_view step, std::string_view message);
    // While enabled: prunes images older than MAX_IMAGE_AGE_S (at most once a second), then writes
    // "<ms>_<step>[_<suffix>].png" into the images folder. Failures are ignored.
    void save_image(std::string_view step, const cv::Mat& image, std::string_view suffix = {});

    std::filesystem::path log_path() const { return dir_ / "trace.log"; }
    std::filesystem::path images_dir() const { return dir_ / "images"; }

private:
    void clean_up_images(std::int64_t now_ms);

    std::filesystem::path dir_;
    Clock clock_;
    std::mutex enable_mutex_;  // serialises set_enabled
    std::atomic<bool> enabled_{false};
    std::atomic<std::int64_t> last_cleanup_ms_{0};
};

// The image file name for a step and suffix: blanks, slashes and backslashes of the suffix become
// underscores.
std::string trace_image_name(std::int64_t epoch_ms, std::string_view step, std::string_view suffix);

}  // namespace quillane
