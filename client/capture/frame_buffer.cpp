/*
 * Compresses each pushed picture to JPEG bytes and keeps the entries in push order in a bounded
 * queue, so memory follows compressed sizes. push encodes before taking the mutex, then appends
 * and trims; snapshot copies the matching entries under that mutex while their byte vectors stay
 * shared by reference count. SharedBytes gives a holder its own vector before a byte can change
 * through it, so altering a snapshot leaves the buffer alone. stored_bytes_ must move together
 * with entries_, because memory_mb reads only that running sum.
 */
#include "capture/frame_buffer.h"

#include <algorithm>
#include <atomic>

#include "capture/capture_constants.h"
#include "core/logging.h"
#include "image_io/jpeg_codec.h"

namespace quillane {
namespace {

const Logger& frame_buffer_log() { return get_logger("FrameBuffer"); }

int frame_rate(int fps) { return std::max(1, fps); }

// 30 seconds at 60 fps give 1800 entries, at 0 fps 30, and 0 seconds still give 1.
std::size_t frame_capacity(int max_seconds, int fps) {
    return static_cast<std::size_t>(std::max(1, max_seconds * frame_rate(fps)));
}

std::string shape_text(const cv::Mat& m) { return fmt::format("({}, {}, {})", m.rows, m.cols, m.channels()); }

std::optional<SharedBytes> jpeg_of(const cv::Mat& image) {
    std::vector<std::uint8_t> bytes;
    if (!encode_jpeg(image, JPEG_QUALITY, bytes)) return std::nullopt;
    return SharedBytes(std::move(bytes));
}

// bytes() returns a reference, so a SharedBytes without a vector needs an empty one that outlives
// the call.
const std::vector<std::uint8_t>& no_bytes() {
    static const std::vector<std::uint8_t> none;
    return none;
}

// Added in push and subtracted in trim_locked, so a stored entry's size must not change in
// between.
std::size_t entry_bytes(const BufferedFrame& entry) {
    return entry.jpeg.size() + (entry.webcam ? entry.webcam->size() : 0);
}

}  // namespace

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes)
    : bytes_(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))) {}

SharedBytes::SharedBytes(std::initializer_list<std::uint8_t> bytes)
    : bytes_(std::make_shared<std::vector<std::uint8_t>>(bytes)) {}

const std::vector<std::uint8_t>& SharedBytes::bytes() const { return bytes_ ? *bytes_ : no_bytes(); }

// Swaps in a new vector instead of writing to the old one, which other holders may still read.
void SharedBytes::assign(std::size_t count, std::uint8_t value) {
    bytes_ = std::make_shared<std::vector<std::uint8_t>>(count, value);
}

// Copy on write: a vector with other holders is duplicated first, and a sole holder changes its
// vector in place.
std::vector<std::uint8_t>& SharedBytes::own() {
    if (!bytes_) {
        bytes_ = std::make_shared<std::vector<std::uint8_t>>();
    } else if (bytes_.use_count() != 1) {
        bytes_ = std::make_shared<std::vector<std::uint8_t>>(*bytes_);
    } else {
        // The last other holder let go: what it did with the bytes happened before this change.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *bytes_;
}

SharedBytes::operator cv::_InputArray() const { return cv::_InputArray(bytes()); }

FrameBuffer::FrameBuffer(int max_seconds, int fps)
    : capacity_(frame_capacity(max_seconds, fps)), fps_(frame_rate(fps)) {}

void FrameBuffer::push(const cv::Mat& frame, double timestamp, const cv::Mat* webcam) {
    auto jpeg = jpeg_of(frame);
    if (!jpeg) {
        frame_buffer_log().debug("JPEG encode failed for frame (shape={})", shape_text(frame));
        return;
    }
    BufferedFrame entry{timestamp, std::move(*jpeg), std::nullopt};
    if (webcam) {
        entry.webcam = jpeg_of(*webcam);
        if (!entry.webcam) frame_buffer_log().debug("Webcam JPEG encode failed (shape={})", shape_text(*webcam));
    }
    std::lock_guard lock(mutex_);
    stored_bytes_ += entry_bytes(entry);
    entries_.push_back(std::move(entry));
    trim_locked();
}

std::vector<BufferedFrame> FrameBuffer::snapshot(std::optional<double> start_time,
                                                 std::optional<double> end_time) const {
    std::lock_guard lock(mutex_);
    std::vector<BufferedFrame> out;
    for (const auto& entry : entries_) {
        if (start_time && entry.timestamp < *start_time) continue;
        // Stopping here relies on timestamps that never decrease in push order. With entries at 1,
        // 2, 3 and 4, a window of 2 to 3 skips the first, copies two and ends at 4.
        if (end_time && entry.timestamp > *end_time) break;
        out.push_back(entry);
    }
    return out;
}

void FrameBuffer::resize(int max_seconds, int fps) {
    std::lock_guard lock(mutex_);
    capacity_ = frame_capacity(max_seconds, fps);
    fps_ = frame_rate(fps);
    trim_locked();
}

void FrameBuffer::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    stored_bytes_ = 0;
}

std::size_t FrameBuffer::capacity() const {
    std::lock_guard lock(mutex_);
    return capacity_;
}

std::size_t FrameBuffer::frame_count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// The division rounds down, so the minimum capacity of 1 at 60 fps reports 0 seconds. fps_ is at
// least 1, which rules out a zero divisor.
int FrameBuffer::duration_seconds() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(capacity_ / static_cast<std::size_t>(fps_));
}

double FrameBuffer::memory_mb() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(stored_bytes_) / 1'048'576.0;
}

// The caller must hold mutex_. One pass may drop many entries: a resize from 1800 to 600 removes
// up to 1200. The size is subtracted while the front entry still exists.
void FrameBuffer::trim_locked() {
    while (entries_.size() > capacity_) {
        stored_bytes_ -= entry_bytes(entries_.front());
        entries_.pop_front();
    }
}

}  // namespace quillane
