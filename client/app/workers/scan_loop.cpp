/*
 * Runs skill scans one after another on a single thread, choosing at the top of each round between
 * an automatic run and a wait for a manual trigger. Event handlers on other threads steer it in
 * two ways: they interrupt the orchestrator to end a run, and they set flags under mutex_ to end a
 * wait. The orchestrator's shut-down state is what finally ends the loop.
 */
#include "app/workers/scan_loop.h"

#include <utility>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/logging.h"
#include "core/threads.h"
#include "ocr/scanner/scan_orchestrator.h"
#include "ocr/scanner/scanner_events.h"

namespace quillane {
namespace {

const Logger& scan_loop_log() { return get_logger("App"); }

// A shutdown ends the wait for a manual trigger within this slice.
constexpr std::chrono::milliseconds MANUAL_WAIT_SLICE{250};

}  // namespace

ScanLoop::ScanLoop(SharedConfig& config, EventBus& bus, std::shared_ptr<ScanOrchestrator> orchestrator)
    : config_(config), bus_(bus), orchestrator_(std::move(orchestrator)) {}

std::shared_ptr<ScanLoop> ScanLoop::start(SharedConfig& config, EventBus& bus,
                                          std::shared_ptr<ScanOrchestrator> orchestrator) {
    auto loop = std::make_shared<ScanLoop>(config, bus, std::move(orchestrator));
    // Start-up's own subscriptions last for the whole run, so they keep the loop alive.
    bus.subscribe(EVENT_OCR_MANUAL_TRIGGER, [loop] { loop->on_manual_trigger(); });
    bus.subscribe(EVENT_CONFIG_CHANGED, [loop] { loop->on_config_changed(); });
    // The thread gets a raw pointer, so it does not keep the loop alive itself; the destructor
    // joins it before the members go.
    loop->thread_ = start_jthread("ocr-scan", [raw = loop.get()](std::stop_token) { raw->run(); });
    return loop;
}

ScanLoop::~ScanLoop() { stop(); }

void ScanLoop::stop() {
    // The shut-down comes first so that a woken waiter sees it. The notification is sent without
    // mutex_ and can be missed, in which case the 250 ms slice ends the wait.
    orchestrator_->stop();
    wake_.notify_all();
    std::lock_guard lock(stop_mutex_);
    if (!thread_.joinable()) return;
    // A thread cannot join itself, so a stop that comes from the loop's own thread hands the join
    // over.
    if (thread_.get_id() == std::this_thread::get_id()) join_in_background(std::move(thread_));
    else thread_.join();
}

// During monitoring the running scan takes the request and no flag is set, so no second run
// follows from it. Otherwise the interrupt comes before the flag: run() clears the interrupt after
// taking the flag, and in the reverse order a late interrupt could end the very scan that was
// asked for.
void ScanLoop::on_manual_trigger() {
    if (orchestrator_->is_monitoring()) {
        orchestrator_->request_rescan();
        return;
    }
    orchestrator_->interrupt();
    set_manual_flag();
}

void ScanLoop::on_config_changed() {
    const auto [backend, trace] = config_.read([](const AppConfig& c) {
        return std::pair{c.ocr_capture_backend, c.ocr_trace_enabled};
    });
    // The new settings are in place before the interrupt, so the next run starts with them.
    orchestrator_->set_capture_backend(backend);
    orchestrator_->set_trace_enabled(trace);
    orchestrator_->interrupt();
    wake_for_settings();
}

void ScanLoop::wake_for_settings() {
    {
        std::lock_guard lock(mutex_);
        settings_changed_ = true;
    }
    wake_.notify_all();
}

void ScanLoop::set_manual_flag() {
    {
        std::lock_guard lock(mutex_);
        manual_flag_ = true;
    }
    wake_.notify_all();
}

// The manual flag is not cleared on entry, so a trigger from before the wait is honoured at once.
// Being a bool, it folds several triggers into one scan.
ScanLoop::ManualWait ScanLoop::wait_for_manual_flag() {
    std::unique_lock lock(mutex_);
    // A change that came while a run was going has ended that run already; the mode is read after
    // the flag is cleared, so a change from here on is seen.
    settings_changed_ = false;
    if (config_.get(&AppConfig::ocr_auto_scan_enabled)) return ManualWait::ModeChanged;
    for (;;) {
        if (manual_flag_) {
            manual_flag_ = false;
            return ManualWait::Triggered;
        }
        if (orchestrator_->is_shut_down()) return ManualWait::ShutDown;
        if (std::exchange(settings_changed_, false)) {
            if (config_.get(&AppConfig::ocr_auto_scan_enabled)) return ManualWait::ModeChanged;
            scan_loop_log().debug("Scan settings changed; still waiting for a manual scan trigger");
        }
        wake_.wait_for(lock, MANUAL_WAIT_SLICE);
    }
}

void ScanLoop::run() {
    while (!orchestrator_->is_shut_down()) {
        // Without this, the interrupt that ended the previous run would still be set for the next
        // one.
        orchestrator_->clear_interrupt();
        const bool auto_scan = config_.get(&AppConfig::ocr_auto_scan_enabled);
        try {
            std::optional<SkillScanResult> result;
            if (!auto_scan) {
                scan_loop_log().info("OCR auto-scan disabled; waiting for manual scan trigger");
                const ManualWait woken = wait_for_manual_flag();
                if (woken == ManualWait::ShutDown) break;
                // If the mode became automatic meanwhile, the trigger is used up and the next
                // round scans automatically instead.
                if (woken == ManualWait::ModeChanged || config_.get(&AppConfig::ocr_auto_scan_enabled)) continue;
                // The trigger stopped whatever ran when it came; the scan it asks for must not
                // start stopped.
                orchestrator_->clear_interrupt();
                result = orchestrator_->run_continuous(false);
            } else {
                result = orchestrator_->run_continuous(true);
            }
            if (result) scan_loop_log().info("OCR finished: {}/{} skills", result->total_found, result->total_expected);
            else scan_loop_log().info("OCR: skills window not found");
        } catch (const std::exception& e) {
            scan_loop_log().error("OCR error: {}", e.what());
        }
        if (orchestrator_->is_shut_down()) break;
        if (auto_scan) scan_loop_log().info("OCR scan ended, will restart when SKILLS window reopens");
        else scan_loop_log().info("Manual scan ended");
    }
}

}  // namespace quillane
