#pragma once
// The rolling in-memory clip store of the JPEG pipeline: frames pushed on the capture thread are
// kept as JPEG pictures (the game frame and, when given, the webcam frame), the oldest dropped once
// the buffer holds max_seconds × fps of them. Clip saving takes a copy of a time window: the list
// is copied, the pictures are shared.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ocr/frames/bgr_frame.h"

namespace quillane {

// The bytes of one stored picture, shared by the buffer and every snapshot taken of it, so that
// copying an entry copies a pointer. Changing the bytes (a test damaging a picture) makes the
// changed copy its own first; the others keep theirs.
class SharedBytes {
public:
    // Implicit: the bytes stand for themselves wherever a picture's bytes are handed over.
    SharedBytes() = default;
    SharedBytes(std::vector<std::uint8_t> bytes);
    SharedBytes(std::initializer_list<std::uint8_t> bytes);

    const std::uint8_t* data() const { return bytes().data(); }
    std::size_t size() const { return bytes().size(); }
    bool empty() const { return bytes().empty(); }
    const std::vector<std::uint8_t>& bytes() const;

    std::uint8_t operator[](std::size_t i) const { return bytes()[i]; }
    std::uint8_t& operator[](std::size_t i) { return own()[i]; }
    void assign(std::size_t count, std::uint8_t value);

    // Where OpenCV takes an input array, it reads the bytes in place.
    operator cv::_InputArray() const;

private:
    std::vector<std::uint8_t>& own();

    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
};

struct BufferedFrame {
    double timestamp = 0;               // monotonic seconds
    SharedBytes jpeg;                   // the game frame
    std::optional<SharedBytes> webcam;  // the webcam frame
};

class FrameBuffer {
public:
    // fps below 1 counts as 1; the capacity is at least one frame.
    FrameBuffer(int max_seconds, int fps);

    // Encodes and appends; a frame that does not encode is not stored, a webcam frame that does
    // not encode is left out of its entry.
    void push(const cv::Mat& frame, double timestamp, const cv::Mat* webcam = nullptr);
    // The entries from start (inclusive) up to the first one after end, oldest first; a copy of
    // the list that shares the pictures, so the lock is held for a few pointer copies per entry.
    std::vector<BufferedFrame> snapshot(std::optional<double> start_time = std::nullopt,
                                        std::optional<double> end_time = std::nullopt) const;
    // A new capacity by the same rule; the newest entries that fit stay.
    void resize(int max_seconds, int fps);
    void clear();

    std::size_t capacity() const;
    std::size_t frame_count() const;
    // Capacity ÷ fps, whole seconds.
    int duration_seconds() const;
    // Sum of the stored JPEG sizes in MiB.
    double memory_mb() const;

private:
    void trim_locked();

    mutable std::mutex mutex_;  // guards everything below
    std::deque<BufferedFrame> entries_;
    std::size_t capacity_ = 1;
    int fps_ = 1;
    std::size_t stored_bytes_ = 0;
};

}  // namespace quillane
