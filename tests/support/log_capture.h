#pragma once
// Collects every log record while it lives, for tests that check what was logged.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/logging.h"

namespace quillane::testing {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Messages at the given level or above.
    std::vector<std::string> messages(LogLevel at_least = LogLevel::Debug) const;
    // Whether some message contains the text.
    bool contains(const std::string& text, LogLevel at_least = LogLevel::Debug) const;
    std::size_t count(const std::string& text) const;
    // Waits until some message contains the text, at most limit (a broken test fails rather than
    // hangs); whether it came.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

private:
    mutable std::mutex mutex_;  // guards records_
    mutable std::condition_variable added_;
    std::vector<LogRecord> records_;
    std::uint64_t sink_id_ = 0;
};

}  // namespace quillane::testing
