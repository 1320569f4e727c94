#pragma once
// A file that a soak probe rewrites while the program runs (scripts/soak reads it): the newest text
// handed over is written on a thread of the file's own, beside the file and renamed over it, so a
// reader never sees half a file and a slow disk never holds the event loop being measured (on a
// busy disk a write can take a second).
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quillane {

class ReportFile {
public:
    // Starts the writer thread of that name.
    ReportFile(std::filesystem::path path, const char* thread_name);
    // Writes the text handed over last, then ends the thread.
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Any thread: this text is the next to be written; a text still waiting is dropped for it.
    void hand_over(std::string text);

    const std::filesystem::path& path() const { return path_; }

private:
    void write_newest(std::stop_token stop);
    void write_file(const std::string& text);

    std::filesystem::path path_;
    std::mutex mutex_;  // guards waiting_
    std::condition_variable_any wake_;
    std::optional<std::string> waiting_;  // the newest text not written yet
    bool write_failed_ = false;           // the writer's own: a failure is logged once
    std::jthread writer_;
};

}  // namespace quillane
