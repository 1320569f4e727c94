#pragma once
// Live switching of the game-screen detectors (windowed mode): on every EVENT_CONFIG_CHANGED each
// detector whose switch went on is started and appended to the worker list, each whose switch
// went off is stopped on the publishing thread. A stopped detector stays in the worker list and is
// stopped again at shutdown.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/workers/worker_registry.h"
#include "core/config.h"

namespace quillane {

class EventBus;

class DetectorSwitcher {
public:
    // Starts one detector; returns what it started (empty on failure, already logged).
    using Starter = std::function<WorkerList()>;

    struct Entry {
        std::string name;
        bool AppConfig::*enabled;
        Starter starter;
        std::shared_ptr<Worker> running;
    };

    DetectorSwitcher(WorkerRegistry& workers, std::vector<Entry> entries);

    // Subscribes to EVENT_CONFIG_CHANGED for the rest of the run.
    static std::shared_ptr<DetectorSwitcher> subscribe(SharedConfig& config, EventBus& bus,
                                                       std::shared_ptr<DetectorSwitcher> switcher);

    // Brings the entries in line with the record's switches.
    void apply(const SharedConfig& config);
    // Marks the detectors that start-up started as running.
    void set_running(const std::string& name, std::shared_ptr<Worker> worker);
    std::shared_ptr<Worker> running(const std::string& name) const;

private:
    WorkerRegistry& workers_;
    mutable std::mutex mutex_;  // guards entries_; held across a start or stop so changes apply in order
    std::vector<Entry> entries_;
};

}  // namespace quillane
