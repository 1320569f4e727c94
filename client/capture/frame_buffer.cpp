#include "capture/frame_buffer.h"

#include <algorithm>

#include <opencv2/imgcodecs.hpp>

#include "capture/capture_constants.h"
#include "core/logging.h"

namespace quillane {
namespace {

const Logger& frame_buffer_log() { return get_logger("FrameBuffer"); }

int frame_rate(int fps) { return std::max(1, fps); }

std::size_t frame_capacity(int max_seconds, int fps) {
    return static_cast<std::size_t>(std::max(1, max_seconds * frame_rate(fps)));
}

std::string shape_text(const cv::Mat& m) { return fmt::format("({}, {}, {})", m.rows, m.cols, m.channels()); }

std::optional<std::vector<std::uint8_t>> encode_jpeg(const cv::Mat& image) {
    if (image.empty()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    try {
        if (!cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, JPEG_QUALITY})) return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    return bytes;
}

std::size_t entry_bytes(const BufferedFrame& entry) {
    return entry.jpeg.size() + (entry.webcam ? entry.webcam->size() : 0);
}

}  // namespace

FrameBuffer::FrameBuffer(int max_seconds, int fps)
    : capacity_(frame_capacity(max_seconds, fps)), fps_(frame_rate(fps)) {}

void FrameBuffer::push(const cv::Mat& frame, double timestamp, const cv::Mat* webcam) {
    auto jpeg = encode_jpeg(frame);
    if (!jpeg) {
        frame_buffer_log().debug("JPEG encode failed for frame (shape={})", shape_text(frame));
        return;
    }
    BufferedFrame entry{timestamp, std::move(*jpeg), std::nullopt};
    if (webcam) {
        entry.webcam = encode_jpeg(*webcam);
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

int FrameBuffer::duration_seconds() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(capacity_ / static_cast<std::size_t>(fps_));
}

double FrameBuffer::memory_mb() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(stored_bytes_) / 1'048'576.0;
}

void FrameBuffer::trim_locked() {
    while (entries_.size() > capacity_) {
        stored_bytes_ -= entry_bytes(entries_.front());
        entries_.pop_front();
    }
}

}  // namespace quillane
