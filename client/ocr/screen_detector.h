#pragma once
// What the game-screen detectors share: a subscription to the frame distributor at the detector's
// own rate, paused on stop and resumed on start, or, without a distributor, a capturer of its own.
// Recognition is the detector subsystem's; in this build a detector reads nothing.
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/worker.h"
#include "ocr/frame_distributor.h"

namespace quillane {

class DataClient;
class EventBus;
class FrameCapturer;
class SharedConfig;

class ScreenDetector : public Worker {
public:
    ~ScreenDetector() override;

    void start() override;
    // Pauses the subscription. Safe twice and from two threads at once.
    void stop() override;
    bool running() const;

    // The distributor's subscription (null before the first start or without a distributor).
    FrameSubscriptionPtr subscription() const;

protected:
    // subscription_name and hz: how the detector appears at the distributor.
    ScreenDetector(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                   DataClient* data_client, std::string subscription_name, double hz);

    // One frame on the distributor's thread; the detector subsystem reads it.
    virtual void on_frame(const BgrFrame&, double /*timestamp*/) {}
    // Where the frame's top-left corner lies on the screen.
    std::pair<int, int> game_origin() const;
    // The stand-alone capturer of a detector without a distributor (null when none could be made).
    FrameCapturer* own_capturer() const;

    SharedConfig& config_;
    EventBus& bus_;
    DataClient* data_client_;

private:
    std::shared_ptr<FrameDistributor> frame_distributor_;
    const std::string subscription_name_;
    const double hz_;
    mutable std::mutex mutex_;  // guards subscription_, own_capturer_ and running_
    FrameSubscriptionPtr subscription_;
    std::unique_ptr<FrameCapturer> own_capturer_;
    bool running_ = false;
};

}  // namespace quillane
