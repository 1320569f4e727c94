#pragma once
// What the game-screen detectors share: start subscribes to the frame source, stop ends the
// subscription. Recognition is the detector subsystem's; in this build a detector reads nothing.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/worker.h"
#include "ocr/frame_source.h"

namespace quillane {

class DataClient;
class EventBus;
class SharedConfig;

class ScreenDetector : public Worker {
public:
    ScreenDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameSource> frame_source,
                   DataClient* data_client);
    ~ScreenDetector() override;

    void start() override;
    // Safe twice and from two threads at once.
    void stop() override;
    bool running() const;

protected:
    // One frame on the source's thread; the detector subsystem reads it.
    virtual void on_frame(const Frame&) {}

    SharedConfig& config_;
    EventBus& bus_;
    DataClient* data_client_;

private:
    std::shared_ptr<FrameSource> frame_source_;
    mutable std::mutex mutex_;  // guards token_
    std::optional<int> token_;
};

}  // namespace quillane
