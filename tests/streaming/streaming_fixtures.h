#pragma once
// What the streaming tests share: waiting on the event loop for a condition, a probe that finds
// Debian's libmpv and a stand-in resolver, stub streamlink programs, and a short clip.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "platform/child_process.h"
#include "streaming/playback_availability.h"
#include "support/temp_dir.h"

namespace quillane::testing {

// Runs the event loop until done() holds; false after a generous limit (a broken test fails
// rather than hangs).
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The system's libmpv, and a resolver that is present unless said otherwise.
inline void probe_with(bool resolver_present = true, std::vector<std::filesystem::path> libraries = {LINUX_LIBMPV_NAME},
                       bool windows = false) {
    set_playback_probe_setup({.windows = windows,
                              .libraries = std::move(libraries),
                              .find_resolver = [resolver_present]() -> std::optional<std::filesystem::path> {
                                  if (!resolver_present) return std::nullopt;
                                  return std::filesystem::path("/bin/true");
                              }});
}

inline void write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A 2 s clip made by Debian's FFmpeg.
inline std::filesystem::path make_clip(const TempDir& dir, const std::string& name = "clip.mp4") {
    const auto path = dir.path() / name;
    const ChildResult run = run_child({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=320x180:rate=25:duration=2", "-pix_fmt", "yuv420p", path.string()},
                                      std::chrono::seconds(120), true);
    if (!run.ok()) throw std::runtime_error("ffmpeg failed: " + run.error_output);
    return path;
}

}  // namespace quillane::testing
