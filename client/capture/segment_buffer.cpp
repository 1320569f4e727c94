/*
 * Keeps finished segment files in a bounded queue of shared pins, where releasing the last pin of
 * a segment deletes its file. on_segment_complete appends and trims, queries copy pins out under
 * the mutex, and the thumbnail reader decodes from its pin after the mutex is free again. Methods
 * that drop segments move the pins into a local queue that outlives the lock, so slow file
 * deletion does not hold up other threads.
 */
#include "capture/segment_buffer.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include "capture/ffmpeg_discovery.h"
#include "capture/video_frames.h"
#include "core/logging.h"

namespace quillane {
namespace {

const Logger& segment_buffer_log() { return get_logger("SegmentBuffer"); }

void delete_segment_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    if (!std::filesystem::remove(path, ec) && ec)
        segment_buffer_log().debug("Failed to delete segment: {}", ec.message());
}

// The record with a deleter that removes its file once nobody holds it (and with the record the
// folder's last holder, when it was the last segment of a stopped encoder).
SegmentPin make_pin(SegmentInfo info) {
    // The file goes first: its path lives in the record, and deleting the record also gives up its
    // hold on the folder.
    return SegmentPin(new SegmentInfo(std::move(info)), [](const SegmentInfo* segment) {
        delete_segment_file(segment->path);
        delete segment;
    });
}

}  // namespace

std::size_t segment_capacity(int max_seconds, int segment_duration) {
    const double per = std::max(1, segment_duration);
    // The divisor is a double so that a part segment counts: 15 s in 4 s segments gives ⌈3.75⌉ + 1
    // = 5. The extra segment covers a window that begins partway through one.
    const double count = std::ceil(std::max(0, max_seconds) / per) + 1;
    return std::max<std::size_t>(1, static_cast<std::size_t>(count));
}

SegmentBuffer::SegmentBuffer(int max_seconds, int segment_duration)
    : capacity_(segment_capacity(max_seconds, segment_duration)), segment_duration_(segment_duration) {}

SegmentBuffer::~SegmentBuffer() = default;

void SegmentBuffer::on_segment_complete(const std::filesystem::path& path, double start_time, double end_time, int run,
                                        std::shared_ptr<const SegmentFolder> folder) {
    std::deque<SegmentPin> dropped;  // released outside the lock
    {
        std::lock_guard lock(mutex_);
        // Comparing with the newest segment is enough: a change of run empties the queue, so the
        // segments in it share one run.
        if (!segments_.empty() && segments_.back()->run != run) {
            segment_buffer_log().info("Encoder run {} began: {} earlier segments dropped", run, segments_.size());
            dropped.swap(segments_);
        }
        segments_.push_back(make_pin({path, start_time, end_time, next_index_++, run, std::move(folder)}));
        while (segments_.size() > capacity_) {
            dropped.push_back(std::move(segments_.front()));
            segments_.pop_front();
        }
    }
}

std::vector<SegmentPin> SegmentBuffer::get_segments(std::optional<double> start_time,
                                                    std::optional<double> end_time) const {
    std::lock_guard lock(mutex_);
    std::vector<SegmentPin> result;
    for (const auto& segment : segments_) {
        // Stopping here relies on segments being registered in time order; otherwise a later one
        // that overlaps would be missed.
        if (end_time && segment->start_time > *end_time) break;
        if (start_time && segment->end_time < *start_time) continue;
        result.push_back(segment);
    }
    return result;
}

BgrFrame SegmentBuffer::get_thumbnail_frame(double timestamp, const std::string& ffmpeg) const {
    const auto found = get_segments(timestamp, timestamp);
    if (found.empty()) return nullptr;
    // A timestamp on the boundary of two segments matches both, and the earlier one is used. The
    // pins in found keep the file on disk while FFmpeg reads it, even if the buffer trims the
    // segment meanwhile.
    const SegmentPin& segment = found.front();
    try {
        const auto program = ffmpeg.empty() ? find_ffmpeg() : std::optional<std::string>(ffmpeg);
        if (!program) return nullptr;
        // Decoded forward to the offset rather than seeked: a seek by time in an MPEG-TS file
        // lands by the stream's start offset (FFmpeg's muxer starts at 1.4 s) and shows a later
        // picture. A segment is short, so this costs at most a few dozen decodes.
        auto frame = read_video_frame_at(*program, segment->path, timestamp - segment->start_time);
        if (!frame) return nullptr;
        return share_frame(std::move(*frame));
    } catch (const std::exception& e) {
        segment_buffer_log().debug("Thumbnail extraction failed for {}: {}", segment->path.string(), e.what());
        return nullptr;
    }
}

void SegmentBuffer::resize(int max_seconds) {
    // Declared before the lock and so destroyed after it: the files are deleted once the mutex is
    // free. Swapping the two lines would delete them under the lock.
    std::deque<SegmentPin> dropped;
    std::lock_guard lock(mutex_);
    capacity_ = segment_capacity(max_seconds, segment_duration_);
    while (segments_.size() > capacity_) {
        dropped.push_back(std::move(segments_.front()));
        segments_.pop_front();
    }
}

void SegmentBuffer::clear() {
    std::deque<SegmentPin> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(segments_);
}

void SegmentBuffer::cleanup() {
    std::set<std::filesystem::path> folders;
    {
        std::deque<SegmentPin> dropped;
        std::lock_guard lock(mutex_);
        // The folders are noted while the segments are still listed, as their paths are out of
        // reach after the swap.
        for (const auto& segment : segments_) folders.insert(segment->path.parent_path());
        dropped.swap(segments_);
    }
    // By now the block above has released the buffer's pins. A folder that still holds a file
    // pinned by a reader is not empty and stays.
    for (const auto& folder : folders) {
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec) && std::filesystem::is_empty(folder, ec))
            std::filesystem::remove(folder, ec);
    }
}

std::size_t SegmentBuffer::segment_count() const {
    std::lock_guard lock(mutex_);
    return segments_.size();
}

std::size_t SegmentBuffer::max_segments() const {
    std::lock_guard lock(mutex_);
    return capacity_;
}

}  // namespace quillane
