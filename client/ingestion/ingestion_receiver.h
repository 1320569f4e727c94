#pragma once
// Polls the service for globals and trade messages others observed. The polling itself is the
// live-feed subsystem's: this is its interface; its thread "ingestion-poll" only waits for stop.
#include "core/worker.h"
#include "ingestion/idle_thread.h"

namespace quillane {

class EventBus;
class QuillaneClient;
class SharedConfig;

class IngestionReceiver : public Worker {
public:
    IngestionReceiver(EventBus& bus, QuillaneClient* web_client, SharedConfig& config)
        : bus_(bus), web_client_(web_client), config_(config) {}

    std::string worker_name() const override { return "IngestionReceiver"; }
    void start() override { thread_.start(); }
    void stop() override { thread_.stop(); }
    bool running() const { return thread_.running(); }

private:
    EventBus& bus_;
    QuillaneClient* web_client_;
    SharedConfig& config_;
    IdleThread thread_{"ingestion-poll"};
};

}  // namespace quillane
