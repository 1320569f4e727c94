#pragma once
// Capture folders made at test time: pictures written with OpenCV's own image module, clips made
// by Debian's FFmpeg from its test sources, files of the names capture leaves (hidden unfinished
// outputs, clip previews) and others a scan must pass over, and modification times set by hand.
// Header-only; the test programs that include it link opencv_imgcodecs.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/child_process.h"

namespace quillane::testing {

inline const std::string GALLERY_FFMPEG = "/usr/bin/ffmpeg";

// The seconds since the epoch of a local time (12:00 unless given).
inline double local_time(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<double>(std::mktime(&t));
}

inline void set_mtime(const std::filesystem::path& path, double seconds) {
#ifdef _WIN32
    const std::chrono::sys_time<std::chrono::nanoseconds> since_1970{
        std::chrono::nanoseconds(static_cast<long long>(std::llround(seconds * 1e9)))};
    std::error_code ec;
    std::filesystem::last_write_time(
        path,
        std::chrono::file_clock::from_sys(
            std::chrono::time_point_cast<std::filesystem::file_time_type::duration>(since_1970)),
        ec);
#else
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(std::floor(seconds));
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
#endif
}

// A picture of width by height in two colours (left half, right half); the extension picks the format.
inline std::filesystem::path write_picture(const std::filesystem::path& path, int width, int height,
                                           cv::Scalar left = {200, 80, 40}, cv::Scalar right = {40, 160, 220}) {
    std::filesystem::create_directories(path.parent_path());
    cv::Mat picture(height, width, CV_8UC3, left);
    if (width > 1) picture(cv::Rect(width / 2, 0, width - width / 2, height)).setTo(right);
    cv::imwrite(path.string(), picture);
    return path;
}

inline std::filesystem::path write_bytes(const std::filesystem::path& path, std::size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(size, '\x01');
    return path;
}

// A clip of a moving test pattern from FFmpeg's own source; the container follows the extension.
inline bool make_clip(const std::filesystem::path& path, double seconds = 1, int rate = 25,
                      const std::string& size = "320x200") {
    std::filesystem::create_directories(path.parent_path());
    std::vector<std::string> argv{
        GALLERY_FFMPEG,
        "-v",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        "testsrc=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds)};
    const std::string ext = path.extension().string();
    if (ext == ".webm") {
        argv.insert(argv.end(), {"-c:v", "libvpx", "-b:v", "200k", "-deadline", "realtime"});
    } else {
        argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    }
    argv.push_back(path.string());
    return run_child(argv, std::chrono::seconds(60)).ok() && std::filesystem::exists(path);
}

// The folders of a user who captured over three months.
//   shots/                      SHOT.PNG (1920x1080, 2025-03-07 12:00), notes.txt, .unfinished.png
//   shots/2025-01-10/a1.png     100x50  (2025-01-10 12:00)
//   shots/2025-02-14/b.jpg      1x400   (2025-02-14 09:00)
//   shots/2025-03-07/c.jpeg     320x200 (2025-03-07 12:00, the time of clips/a.mp4)
//   clips/a.mp4 + a.thumb.jpg   (2025-03-07 12:00; preview 320x200)
//   clips/2025-02-14/b.mkv      (2025-02-14 10:00), c.webm (2025-01-10 08:00)
//   clips/small.mp4             9,999 bytes (2025-03-07 13:00)
//   clips/clip.avi, clips/.a.remux.mp4
struct CaptureFolders {
    std::filesystem::path shots;
    std::filesystem::path clips;
};

inline CaptureFolders make_capture_folders(const std::filesystem::path& root, bool with_clips = true) {
    CaptureFolders f{root / "shots", root / "clips"};
    const double march = local_time(2025, 3, 7);
    set_mtime(write_picture(f.shots / "SHOT.PNG", 1920, 1080), march);
    write_bytes(f.shots / "notes.txt", 10);
    write_picture(f.shots / ".unfinished.png", 20, 20);
    set_mtime(write_picture(f.shots / "2025-01-10" / "a1.png", 100, 50), local_time(2025, 1, 10));
    set_mtime(write_picture(f.shots / "2025-02-14" / "b.jpg", 1, 400), local_time(2025, 2, 14, 9));
    set_mtime(write_picture(f.shots / "2025-03-07" / "c.jpeg", 320, 200), march);
    std::filesystem::create_directories(f.clips);
    if (with_clips) {
        make_clip(f.clips / "a.mp4");
        write_picture(f.clips / "a.thumb.jpg", 320, 200, {10, 200, 10}, {10, 200, 10});
        set_mtime(f.clips / "a.mp4", march);
        make_clip(f.clips / "2025-02-14" / "b.mkv");
        set_mtime(f.clips / "2025-02-14" / "b.mkv", local_time(2025, 2, 14, 10));
        make_clip(f.clips / "2025-02-14" / "c.webm");
        set_mtime(f.clips / "2025-02-14" / "c.webm", local_time(2025, 1, 10, 8));
    }
    set_mtime(write_bytes(f.clips / "small.mp4", 9'999), local_time(2025, 3, 7, 13));
    write_bytes(f.clips / "clip.avi", 20'000);
    write_bytes(f.clips / ".a.remux.mp4", 20'000);
    return f;
}

}  // namespace quillane::testing
