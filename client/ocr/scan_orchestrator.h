#pragma once
// The skill scanner: follows the game's SKILLS window and reads every skill's points. This build
// has no screen reading: it is the interface the skill-scan subsystem fills in; a run finds no
// skills window, and an automatic run waits until its stop flag is set.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/worker.h"
#include "ocr/frame_distributor.h"
#include "ocr/ocr_events.h"
#include "ocr/ocr_tracer.h"

namespace quillane {

class Database;
class EventBus;
class SharedConfig;

class ScanOrchestrator : public Worker {
public:
    // frame_distributor null: the orchestrator captures the game window itself, through a
    // stand-alone capturer made on first use.
    ScanOrchestrator(SharedConfig& config, EventBus& bus, Database& db,
                     std::shared_ptr<FrameDistributor> frame_distributor);

    std::string worker_name() const override { return "ScanOrchestrator"; }

    // Scans until the stop flag is set; with auto_resume false also ends when the skills window
    // closes. Absent when no skills window was found.
    virtual std::optional<SkillScanResult> run_continuous(bool auto_resume);

    // The stop flag: ends the current run.
    void request_stop();
    void clear_stop();
    bool stop_requested() const;
    // Asks the current run to read the tracked window again.
    void request_rescan() { rescan_requested_.store(true); }
    bool rescan_requested() const { return rescan_requested_.load(); }
    // Whether a skills window is tracked now.
    virtual bool tracks_window() const { return false; }

    // Ignored while the frames come from the shared frame distributor, which owns the backend;
    // otherwise passed on to the stand-alone capturer.
    void set_capture_backend(std::optional<std::string> name);
    std::optional<std::string> capture_backend() const;
    // Trace mode of the scan: the orchestrator's tracer, enabled from ocr_trace_enabled when built
    // and handed to the scanner's readers.
    void set_trace_enabled(bool enabled) { tracer_->set_enabled(enabled); }
    bool trace_enabled() const { return tracer_->enabled(); }
    const std::shared_ptr<OcrTracer>& tracer() const { return tracer_; }

    // Shut down for good: sets the stop flag. Safe twice and from two threads at once.
    void stop() override;
    bool is_shut_down() const { return shut_down_.load(); }

protected:
    // The distributor's capturer, else the stand-alone one (made on first use with the backend
    // preference); null when no capturer can be made on this desktop.
    FrameCapturer* capturer();

    // Waits until the stop flag is set; true when it was, false after timeout.
    bool wait_for_stop(std::chrono::milliseconds timeout);

    SharedConfig& config_;
    EventBus& bus_;
    Database& db_;
    std::shared_ptr<FrameDistributor> frame_distributor_;

private:
    mutable std::mutex mutex_;  // guards stop_flag_, backend_, own_capturer_ and capturer_failed_
    std::condition_variable stop_wake_;
    bool stop_flag_ = false;
    std::optional<std::string> backend_;
    std::unique_ptr<FrameCapturer> own_capturer_;
    bool capturer_failed_ = false;
    std::atomic<bool> rescan_requested_{false};
    std::shared_ptr<OcrTracer> tracer_ = std::make_shared<OcrTracer>();
    std::atomic<bool> shut_down_{false};
};

}  // namespace quillane
