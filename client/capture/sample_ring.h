#pragma once
// A bounded ring of interleaved float samples between an audio callback and one writer thread:
// the callback appends without waiting (what does not fit is dropped and counted), the writer
// takes what has arrived, waiting until something does or the ring is closed.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quillane {

class SampleRing {
public:
    explicit SampleRing(std::size_t capacity_samples);

    // Appends count samples; the samples that find no room are dropped. Never waits for the
    // reader. Nothing once closed.
    void push(const float* samples, std::size_t count);
    // Moves up to out.size() samples into out and gives their count; waits while the ring is
    // empty and open. 0 once the ring is closed and empty.
    std::size_t pop(std::vector<float>& out);
    // Ends the waits: pop drains what is left and then gives 0.
    void close();

    std::size_t size() const;
    std::uint64_t dropped() const;

private:
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable arrived_;
    std::vector<float> buffer_;
    std::size_t head_ = 0;  // the oldest sample
    std::size_t size_ = 0;
    std::uint64_t dropped_ = 0;
    bool closed_ = false;
};

}  // namespace quillane
