#pragma once
// Uploads observed globals and trade messages to the service. The upload itself is the live-feed
// subsystem's: this is its interface; its thread "ingestion-upload" only waits for stop.
#include "core/worker.h"
#include "ingestion/idle_thread.h"

namespace quillane {

class Database;
class EventBus;
class QuillaneClient;
class SharedConfig;

class IngestionUploader : public Worker {
public:
    IngestionUploader(EventBus& bus, QuillaneClient* web_client, SharedConfig& config, Database& db)
        : bus_(bus), web_client_(web_client), config_(config), db_(db) {}

    std::string worker_name() const override { return "IngestionUploader"; }
    void start() override { thread_.start(); }
    void stop() override { thread_.stop(); }
    bool running() const { return thread_.running(); }

private:
    EventBus& bus_;
    QuillaneClient* web_client_;
    SharedConfig& config_;
    Database& db_;
    IdleThread thread_{"ingestion-upload"};
};

}  // namespace quillane
