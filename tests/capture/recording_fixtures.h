#pragma once
// What the recording tests share: the events a recording publishes, collected and waited for; a
// small video made by the real FFmpeg; a stand-in FFmpeg that notes every command line; and the
// audio stream count of a file.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_events.h"
#include "core/event_bus.h"
#include "core/json.h"
#include "platform/child_process.h"
#include "support/fake_ffmpeg.h"
#include "support/temp_dir.h"

namespace quillane::testing {

inline const std::string REAL_FFMPEG = "/usr/bin/ffmpeg";

class RecordingEvents {
public:
    explicit RecordingEvents(EventBus& bus) {
        bus.subscribe(EVENT_RECORDING_STARTED, [this](const Json& info) { add(started_, info); });
        bus.subscribe(EVENT_RECORDING_STOPPED, [this](const Json& info) { add(stopped_, info); });
        bus.subscribe(EVENT_CAPTURE_ERROR, [this](const CaptureErrorInfo& info) { add(errors_, Json(info.error)); });
    }
    std::vector<Json> started() const { return copy(started_); }
    std::vector<Json> stopped() const { return copy(stopped_); }
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& e : copy(errors_)) out.push_back(e.get<std::string>());
        return out;
    }
    // Waits until a stop or an error has been published (a generous bound for a loaded machine).
    bool wait_for_outcome(std::size_t count = 1) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return stopped_.size() + errors_.size() >= count; });
    }

private:
    void add(std::vector<Json>& list, Json info) {
        {
            std::lock_guard lock(mutex_);
            list.push_back(std::move(info));
        }
        changed_.notify_all();
    }
    std::vector<Json> copy(const std::vector<Json>& list) const {
        std::lock_guard lock(mutex_);
        return list;
    }
    mutable std::mutex mutex_;  // guards the lists
    mutable std::condition_variable changed_;
    std::vector<Json> started_;
    std::vector<Json> stopped_;
    std::vector<Json> errors_;
};

// Polls done until it holds, for at most a minute (a bound for a loaded machine, not a pace).
inline bool wait_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::yield();
    }
    return true;
}

// A short H.264 test picture of width × height at 30 frames per second.
inline void make_test_video(const std::filesystem::path& path, int width, int height, double seconds) {
    const auto run =
        run_child({REAL_FFMPEG, "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                   "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                       ":rate=30:duration=" + std::to_string(seconds),
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mp4", path.string()},
                  std::chrono::seconds(60), true);
    if (!run.ok()) throw std::runtime_error("test video: " + run.error_output);
}

// An FFmpeg that appends each command line to "<path>.args" and runs the real one.
inline std::string fake_ffmpeg_noting(const std::filesystem::path& path) {
    return write_script(path, "echo \"$*\" >> \"$0.args\"\necho $$ >> \"$0.pids\"\nexec " + REAL_FFMPEG + " \"$@\"");
}

inline std::vector<std::string> noted_lines(const std::string& script, const std::string& suffix = ".args") {
    std::vector<std::string> lines;
    std::string text;
    try {
        text = read_file(script + suffix);
    } catch (...) {
        return lines;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// The audio streams of a media file, as ffprobe lists them.
inline int audio_streams(const std::filesystem::path& file) {
    const auto run = run_child({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=index",
                                "-of", "csv=p=0", file.string()},
                               std::chrono::seconds(30));
    int count = 0;
    for (char c : run.output)
        if (c == '\n') ++count;
    return count;
}

inline double probed_duration(const std::filesystem::path& file) {
    const auto run =
        run_child({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()},
                  std::chrono::seconds(30));
    try {
        return std::stod(run.output);
    } catch (...) {
        return 0;
    }
}

}  // namespace quillane::testing
