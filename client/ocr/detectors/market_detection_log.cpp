/*
 * Writes time-stamped lines to a rotating file that is opened once, in the constructor; the
 * outcome decides for good whether info writes or returns at once.
 */
#include "ocr/detectors/market_detection_log.h"

#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

#include "core/paths.h"

namespace quillane {

MarketDetectionLog::MarketDetectionLog(const std::filesystem::path& folder, std::uintmax_t max_bytes)
    : file_(folder / FILE_NAME, max_bytes) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    open_ = !error && file_.open();
}

std::shared_ptr<MarketDetectionLog> MarketDetectionLog::shared() {
    static std::mutex mutex;
    static std::shared_ptr<MarketDetectionLog> instance;
    // The lock covers both the check and the creation, so callers on several threads get the same
    // instance.
    std::lock_guard lock(mutex);
    if (!instance) instance = std::make_shared<MarketDetectionLog>(user_data_dir());
    return instance;
}

void MarketDetectionLog::info(std::string_view message) {
    if (!open_) return;
    std::string line = format_local_time(std::time(nullptr));
    line += ' ';
    line += message;
    file_.write(line);
}

}  // namespace quillane
