#pragma once
// Fixtures of the clip tests: sine tracks, H.264 MPEG-TS segments as the segment encoder writes
// them (made once per test program by the real FFmpeg), folders whose names hold a blank and an
// apostrophe, and ffprobe queries. Header-only.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "capture/audio_utils.h"
#include "capture/segment_buffer.h"
#include "platform/child_process.h"
#include "support/temp_dir.h"

namespace quillane::testing {

inline AudioSnapshot sine_track(int channels, int rate, double seconds, double amplitude = 0.5) {
    AudioSnapshot s;
    s.channels = channels;
    s.sample_rate = rate;
    const auto frames = static_cast<int>(seconds * rate);
    s.samples.reserve(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.samples.push_back(static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 440.0 * i / rate)));
    return s;
}

// A folder under dir whose name a shell or a list file could misread.
inline std::filesystem::path awkward_folder(const std::filesystem::path& dir, const std::string& name = "it's a clip") {
    auto folder = dir / name;
    std::filesystem::create_directories(folder);
    return folder;
}

// count segments of 2 s, width × height at 30 fps with a key frame at each start, libx264 4:2:0
// in MPEG-TS, as the segment encoder writes them; named seg_000.ts ... in folder.
inline std::vector<std::filesystem::path> make_segments(const std::filesystem::path& folder, int count,
                                                        int width = 1280, int height = 720) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto result = run_child({"ffmpeg",
                             "-v",
                             "error",
                             "-y",
                             "-f",
                             "lavfi",
                             "-i",
                             "testsrc2=s=" + size + ":r=30:d=" + std::to_string(2 * count),
                             "-c:v",
                             "libx264",
                             "-preset",
                             "ultrafast",
                             "-pix_fmt",
                             "yuv420p",
                             "-g",
                             "60",
                             "-keyint_min",
                             "60",
                             "-sc_threshold",
                             "0",
                             "-f",
                             "segment",
                             "-segment_time",
                             "2",
                             "-segment_format",
                             "mpegts",
                             "-reset_timestamps",
                             "1",
                             (folder / "seg_%03d.ts").string()},
                            std::chrono::seconds(120), true);
    EXPECT_EQ(result.exit_code, 0) << result.error_output;
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "seg_%03d.ts", i);
        paths.push_back(folder / name);
    }
    return paths;
}

// Copies of the fixture segment files registered in a buffer starting at start seconds, so that
// the buffer may own (and delete) them.
inline std::shared_ptr<SegmentBuffer> buffer_of(const std::vector<std::filesystem::path>& files,
                                                const std::filesystem::path& folder, double start, int run = 0) {
    auto buffer = std::make_shared<SegmentBuffer>(15);
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto copy = folder / files[i].filename();
        std::filesystem::copy_file(files[i], copy, std::filesystem::copy_options::overwrite_existing);
        buffer->on_segment_complete(copy, start + 2.0 * static_cast<double>(i),
                                    start + 2.0 * static_cast<double>(i + 1), run);
    }
    return buffer;
}

// ffprobe's "key=value" lines of the given entries of every stream.
inline std::string probe_streams(const std::filesystem::path& file, const std::string& entries) {
    auto result = run_child({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", file.string()},
                            std::chrono::seconds(60));
    return result.output;
}

// "codec,name" of each audio track: the track names MP4 keeps are the handler names.
inline std::string audio_tracks(const std::filesystem::path& file) {
    auto result = run_child({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                             "stream=codec_name:stream_tags=handler_name", "-of", "csv=p=0", file.string()},
                            std::chrono::seconds(60));
    return result.output;
}

inline std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace quillane::testing
