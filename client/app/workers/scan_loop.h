#pragma once
// The skill-scan loop on its thread "ocr-scan": automatic scanning that follows the SKILLS
// window, or manual scans on EVENT_OCR_MANUAL_TRIGGER; every configuration change ends the run and
// starts the loop over with the new settings. A configuration change only wakes a loop that waits
// for a manual trigger: it reads the mode again and never starts a scan by itself. The loop ends by
// itself once the orchestrator is shut down; the loop is a worker of its own, whose stop shuts the
// orchestrator down and joins the thread.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/worker.h"

namespace quillane {

class EventBus;
class ScanOrchestrator;
class SharedConfig;

class ScanLoop : public Worker, public std::enable_shared_from_this<ScanLoop> {
public:
    ScanLoop(SharedConfig& config, EventBus& bus, std::shared_ptr<ScanOrchestrator> orchestrator);
    ~ScanLoop() override;

    std::string worker_name() const override { return "ScanLoop"; }
    using Worker::start;  // nothing to do: the static start below starts the loop
    // Shuts the orchestrator down and waits for the loop to end.
    void stop() override;

    // Subscribes the manual trigger and the scan settings and starts "ocr-scan".
    static std::shared_ptr<ScanLoop> start(SharedConfig& config, EventBus& bus,
                                           std::shared_ptr<ScanOrchestrator> orchestrator);

    void on_manual_trigger();
    void on_config_changed();
    // Sets the manual-scan flag (safe from any thread).
    void set_manual_flag();
    // The loop body; returns once the orchestrator is shut down.
    void run();

private:
    enum class ManualWait { Triggered, ModeChanged, ShutDown };
    // Waits for the manual-scan flag and clears it; a configuration change that turned automatic
    // scanning on ends the wait too.
    ManualWait wait_for_manual_flag();
    void wake_for_settings();

    SharedConfig& config_;
    EventBus& bus_;
    std::shared_ptr<ScanOrchestrator> orchestrator_;
    std::mutex mutex_;  // guards manual_flag_ and settings_changed_
    std::condition_variable wake_;
    bool manual_flag_ = false;
    bool settings_changed_ = false;
    std::mutex stop_mutex_;  // serialises stop(), which joins thread_
    std::jthread thread_;    // "ocr-scan"; last, joined before the rest goes
};

}  // namespace quillane
