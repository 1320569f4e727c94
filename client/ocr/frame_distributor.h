#pragma once
// The single capture loop of the game window that every reader subscribes to. This build has no
// screen capture: it is the interface the screen-capture subsystem fills in; it keeps its settings
// and subscribers and delivers no frames.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/worker.h"
#include "ocr/frame_fanout.h"

namespace quillane {

class FrameDistributor : public Worker, public FrameSource {
public:
    explicit FrameDistributor(std::optional<std::string> capture_backend);

    std::string worker_name() const override { return "FrameDistributor"; }
    // No effect when running.
    void start() override;
    // Safe twice and from two threads at once.
    void stop() override;
    bool running() const { return running_.load(); }

    // Applies a new backend (absent: automatic choice) and drops cached frames.
    void set_capture_backend(std::optional<std::string> name);
    void set_hdr_mode(bool enabled);
    std::optional<std::string> capture_backend() const;
    bool hdr_mode() const { return hdr_mode_.load(); }

    int subscribe(FrameCallback callback) override { return subscribers_.add(std::move(callback)); }
    void unsubscribe(int token) override { subscribers_.remove(token); }
    std::size_t subscriber_count() const { return subscribers_.size(); }

private:
    mutable std::mutex mutex_;  // guards backend_
    std::optional<std::string> backend_;
    std::atomic<bool> hdr_mode_{false};
    std::atomic<bool> running_{false};
    FrameFanout subscribers_;
};

}  // namespace quillane
