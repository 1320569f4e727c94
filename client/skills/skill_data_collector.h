#pragma once
// Collects the results of skill scans for the opt-in skill-data upload. The collection and upload
// are the skills subsystem's: this is its interface; start subscribes it to completed scans and
// stop unsubscribes.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/event_bus.h"
#include "core/worker.h"

namespace quillane {

class Database;
class OAuthClient;
class QuillaneClient;
class SharedConfig;

class SkillDataCollector : public Worker {
public:
    SkillDataCollector(EventBus& bus, QuillaneClient* web_client, SharedConfig& config, Database& db,
                       std::string config_path, OAuthClient* oauth);
    ~SkillDataCollector() override { stop(); }

    std::string worker_name() const override { return "SkillDataCollector"; }
    void start() override;
    // Safe twice and from two threads at once.
    void stop() override;
    bool subscribed() const;
    int scans_seen() const { return scans_seen_.load(); }

private:
    EventBus& bus_;
    QuillaneClient* web_client_;
    SharedConfig& config_;
    Database& db_;
    std::string config_path_;
    OAuthClient* oauth_;
    mutable std::mutex mutex_;  // guards subscription_
    std::optional<SubscriptionId> subscription_;
    std::atomic<int> scans_seen_{0};
};

}  // namespace quillane
