#pragma once
// The rolling store of the encode-first pipeline: the finished segment files the encoder
// reported, oldest first, bounded so that they always cover the configured replay length. The
// buffer owns the files. A query hands out pinned segments: a segment trimmed from the buffer
// leaves the list at once, but its file is deleted only when the last pin is released, so a save
// never reads a half-deleted file. A segment also keeps its encoder's folder, so a pipeline that
// stops under a running save leaves that save's files in place. Segments of one encoder run are
// never mixed with another's: the first segment of a new run starts the buffer afresh. Logs under
// "SegmentBuffer".
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_constants.h"
#include "capture/segment_folder.h"
#include "ocr/frames/bgr_frame.h"

namespace quillane {

struct SegmentInfo {
    std::filesystem::path path;  // an MPEG-TS file in the encoder's segment folder
    double start_time = 0;       // monotonic seconds of the first frame
    double end_time = 0;         // monotonic seconds of the end
    int index = 0;               // 0 for the first segment received, then +1 per segment
    int run = 0;                 // the encoder run that wrote it
    // The encoder's folder, kept while this segment is; null for a file of no encoder's.
    std::shared_ptr<const SegmentFolder> folder;
};

// A segment held for a reader: its file stays on disk while any pin of it lives.
using SegmentPin = std::shared_ptr<const SegmentInfo>;

// max(1, ⌈max_seconds / max(1, segment_duration)⌉ + 1).
std::size_t segment_capacity(int max_seconds, int segment_duration);

class SegmentBuffer {
public:
    explicit SegmentBuffer(int max_seconds = 15, int segment_duration = SEGMENT_DURATION_S);
    ~SegmentBuffer();
    SegmentBuffer(const SegmentBuffer&) = delete;
    SegmentBuffer& operator=(const SegmentBuffer&) = delete;

    // Registers a finished segment of the encoder that owns folder; trims the oldest beyond the
    // capacity.
    void on_segment_complete(const std::filesystem::path& path, double start_time, double end_time, int run = 0,
                             std::shared_ptr<const SegmentFolder> folder = nullptr);
    // Every segment that overlaps [start, end], touching bounds included, oldest first; both
    // bounds optional.
    std::vector<SegmentPin> get_segments(std::optional<double> start_time = std::nullopt,
                                         std::optional<double> end_time = std::nullopt) const;
    // The frame at timestamp from the segment holding it (the last one when the offset lies past
    // its end), read by FFmpeg (empty: the one find_ffmpeg finds); none without a segment or when
    // it does not read.
    BgrFrame get_thumbnail_frame(double timestamp, const std::string& ffmpeg = {}) const;
    void resize(int max_seconds);
    // Drops every segment (files go when their last pin does).
    void clear();
    // clear, then removes the segment folders left empty.
    void cleanup();

    std::size_t segment_count() const;
    std::size_t max_segments() const;

private:
    mutable std::mutex mutex_;  // guards everything below
    std::deque<SegmentPin> segments_;
    std::size_t capacity_ = 1;
    int segment_duration_ = SEGMENT_DURATION_S;
    int next_index_ = 0;
};

}  // namespace quillane
