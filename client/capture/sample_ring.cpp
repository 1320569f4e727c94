/*
 * Moves float samples through a fixed-size circular buffer under one mutex: push fills the free
 * space behind the newest sample, while pop copies out from the oldest and sleeps on a condition
 * variable that push and close signal. A head index and a fill count locate both ends, so stored
 * samples are never shifted.
 */
#include "capture/sample_ring.h"

#include <algorithm>

namespace quillane {

// At least one slot, since the index arithmetic takes remainders by the buffer's size.
SampleRing::SampleRing(std::size_t capacity_samples) : buffer_(std::max<std::size_t>(1, capacity_samples)) {}

void SampleRing::push(const float* samples, std::size_t count) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        const std::size_t room = buffer_.size() - size_;
        const std::size_t taken = std::min(room, count);
        dropped_ += count - taken;
        std::size_t tail = (head_ + size_) % buffer_.size();
        // Copies in at most two runs, split where the buffer ends: with 8 slots, head_ 6 and size_
        // 1, three samples go one into slot 7 and two into slots 0 and 1.
        for (std::size_t done = 0; done < taken;) {
            const std::size_t run = std::min(taken - done, buffer_.size() - tail);
            std::copy_n(samples + done, run, buffer_.begin() + static_cast<std::ptrdiff_t>(tail));
            done += run;
            tail = (tail + run) % buffer_.size();
        }
        size_ += taken;
        if (taken == 0) return;
    }
    arrived_.notify_one();
}

std::size_t SampleRing::pop(std::vector<float>& out) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return size_ > 0 || closed_; });
    const std::size_t taken = std::min(size_, out.size());
    for (std::size_t done = 0; done < taken;) {
        const std::size_t run = std::min(taken - done, buffer_.size() - head_);
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(head_), run,
                    out.begin() + static_cast<std::ptrdiff_t>(done));
        done += run;
        head_ = (head_ + run) % buffer_.size();
    }
    size_ -= taken;
    return taken;
}

void SampleRing::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    arrived_.notify_all();
}

std::size_t SampleRing::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

std::uint64_t SampleRing::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace quillane
