/*
 * Keeps a table of detectors in step with their configuration switches. Start-up reports what
 * already runs through set_running(); after that a configuration event calls apply(), which
 * compares each switch with the entry's running pointer and acts just on a difference. The same
 * mutex covers the table in all of these calls.
 */
#include "app/workers/detector_switcher.h"

#include "core/event_bus.h"
#include "core/events.h"
#include "core/logging.h"

namespace quillane {
namespace {

const Logger& detector_switcher_log() { return get_logger("App"); }

}  // namespace

DetectorSwitcher::DetectorSwitcher(WorkerRegistry& workers, std::vector<Entry> entries)
    : workers_(workers), entries_(std::move(entries)) {}

std::shared_ptr<DetectorSwitcher> DetectorSwitcher::subscribe(SharedConfig& config, EventBus& bus,
                                                              std::shared_ptr<DetectorSwitcher> switcher) {
    // The published record is the one configuration itself.
    bus.subscribe(EVENT_CONFIG_CHANGED, [switcher, &config] { switcher->apply(config); });
    return switcher;
}

void DetectorSwitcher::apply(const SharedConfig& config) {
    // The mutex is not recursive, so a starter or a detector's stop() must not call back into this
    // object on the same thread.
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
        const bool enabled = config.get(entry.enabled);
        if (enabled && !entry.running) {
            WorkerList started = entry.starter();
            if (started.empty()) continue;  // the starter has logged why; the next change tries again
            workers_.append(started);
            // Just the first worker is remembered, so switching off stops that one alone.
            entry.running = started.front();
            detector_switcher_log().info("Started {} detector (config toggled on)", entry.name);
        } else if (!enabled && entry.running) {
            // The entry is emptied before stop() runs, so even after a failed stop the next
            // switch-on starts a new detector.
            auto detector = std::move(entry.running);
            entry.running.reset();
            try {
                detector->stop();
                detector_switcher_log().info("Stopped {} detector (config toggled off)", entry.name);
            } catch (const std::exception& e) {
                detector_switcher_log().error("Failed to stop {} detector: {}", entry.name, e.what());
            }
        }
    }
}

void DetectorSwitcher::set_running(const std::string& name, std::shared_ptr<Worker> worker) {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_)
        if (entry.name == name) entry.running = std::move(worker);
}

std::shared_ptr<Worker> DetectorSwitcher::running(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
        if (entry.name == name) return entry.running;
    return nullptr;
}

}  // namespace quillane
