#pragma once
// Screenshots, clips and recordings of the game window. This build captures nothing: it is the
// interface the media-capture subsystem fills in; start and stop only keep its running state.
#include <atomic>
#include <memory>

#include "core/worker.h"

namespace quillane {

class EventBus;
class FrameDistributor;
class OAuthClient;
class SharedConfig;

class CaptureManager : public Worker {
public:
    CaptureManager(SharedConfig& config, EventBus& bus, std::shared_ptr<FrameDistributor> frame_distributor,
                   OAuthClient* oauth)
        : config_(config), bus_(bus), frame_distributor_(std::move(frame_distributor)), oauth_(oauth) {}

    std::string worker_name() const override { return "CaptureManager"; }
    void start() override { running_.store(true); }
    // Safe twice and from two threads at once.
    void stop() override { running_.store(false); }
    bool running() const { return running_.load(); }

private:
    SharedConfig& config_;
    EventBus& bus_;
    std::shared_ptr<FrameDistributor> frame_distributor_;
    OAuthClient* oauth_;
    std::atomic<bool> running_{false};
};

}  // namespace quillane
