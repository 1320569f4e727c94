/*
 * Keeps a file up to date through a one-slot mailbox between callers and a single writer thread.
 * hand_over fills the slot and wakes the writer, which empties it under the mutex but writes with
 * the mutex released, so callers never wait for the disk. The destructor's stop request ends the
 * loop after a last look in the slot.
 */
#include "app/report_file.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "core/logging.h"
#include "core/threads.h"

namespace quillane {

ReportFile::ReportFile(std::filesystem::path path, const char* thread_name) : path_(std::move(path)) {
    writer_ = start_jthread(thread_name, [this](std::stop_token stop) { write_newest(stop); });
}

ReportFile::~ReportFile() {
    writer_.request_stop();
    if (writer_.joinable()) writer_.join();
}

void ReportFile::hand_over(std::string text) {
    {
        const std::lock_guard lock(mutex_);
        waiting_ = std::move(text);
    }
    wake_.notify_one();
}

void ReportFile::write_newest(std::stop_token stop) {
    for (;;) {
        std::optional<std::string> text;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, stop, [this] { return waiting_.has_value(); });
            // A plain move would leave the optional engaged, and the next wait would return at
            // once.
            text = std::exchange(waiting_, std::nullopt);
        }
        if (text) write_file(*text);
        if (stop.stop_requested()) {
            // A text handed over with the stop is the last one.
            std::optional<std::string> last;
            {
                const std::lock_guard lock(mutex_);
                // If B arrives while A is being written and the stop follows, B is still waiting
                // here.
                last = std::exchange(waiting_, std::nullopt);
            }
            if (last) write_file(*last);
            return;
        }
    }
}

void ReportFile::write_file(const std::string& text) {
    std::filesystem::path part = path_;
    part += ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        out << text << '\n';
        if (!out.flush()) {
            if (!std::exchange(write_failed_, true))
                get_logger("ReportFile").warning("Cannot write the report {}", part.string());
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(part, path_, error);
    // Shares its flag with the failed write above; nothing resets it, so later failures stay
    // silent.
    if (error && !std::exchange(write_failed_, true))
        get_logger("ReportFile").warning("Cannot write the report {}: {}", path_.string(), error.message());
}

}  // namespace quillane
