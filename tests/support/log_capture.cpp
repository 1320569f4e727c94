/*
 * Registers a log sink for the object's lifetime and copies each record into a list under a mutex.
 * Queries work on what has arrived so far, while wait_for() sleeps until a new record wakes it.
 */
#include "support/log_capture.h"

namespace quillane::testing {

LogCapture::LogCapture() {
    sink_id_ = add_log_sink([this](const LogRecord& record) {
        {
            std::lock_guard lock(mutex_);
            records_.push_back(record);
        }
        // Notified after the lock is released, so a woken waiter need not block on it again.
        added_.notify_all();
    });
}

LogCapture::~LogCapture() { remove_log_sink(sink_id_); }

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> LogCapture::messages(LogLevel at_least) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_)
        if (r.level >= at_least) out.push_back(r.message);
    return out;
}

bool LogCapture::contains(const std::string& text, LogLevel at_least) const {
    // messages() takes the mutex itself, so it must not be held here.
    for (const auto& m : messages(at_least))
        if (m.find(text) != std::string::npos) return true;
    return false;
}

bool LogCapture::wait_for(const std::string& text, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The list is checked before sleeping, so text logged earlier returns at once.
    return added_.wait_for(lock, limit, [&] {
        for (const auto& r : records_)
            if (r.message.find(text) != std::string::npos) return true;
        return false;
    });
}

std::size_t LogCapture::count(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& m : messages())
        if (m.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace quillane::testing
