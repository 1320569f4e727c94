#pragma once
// The detection log of the market price detector, "~/.quillane/market-price-detection.log": one
// line per newly seen set of market values, each the local time ("%Y-%m-%d %H:%M:%S"), a blank
// and the message, rotated at 262,144 bytes with one backup. It is its own file and never reaches
// the program log. The first detector of a process opens the shared one; later ones reuse it.
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/rotating_log_file.h"

namespace quillane {

class MarketDetectionLog {
public:
    // The name under which its lines are known (they go to this file alone).
    static constexpr std::string_view LOGGER_NAME = "Quillane.MarketPriceDetection";
    static constexpr std::string_view FILE_NAME = "market-price-detection.log";

    // Creates the folder when missing and opens the file; a log that cannot be opened writes nowhere
    // and says nothing.
    explicit MarketDetectionLog(const std::filesystem::path& folder, std::uintmax_t max_bytes = LOG_FILE_MAX_BYTES);

    // The process's log in the per-user folder, opened at the first call.
    static std::shared_ptr<MarketDetectionLog> shared();

    bool is_open() const { return open_; }
    const std::filesystem::path& path() const { return file_.path(); }
    // One line at info level.
    void info(std::string_view message);

private:
    RotatingLogFile file_;
    bool open_ = false;
};

}  // namespace quillane
