/*
 * Exercises the background workers of the application with GoogleTest: the functions that start
 * them from configuration, the live switching of detectors, the recording of saved captures, the
 * scan loop and deferred starting. Most tests set a configuration field, call a starter or publish
 * an event on the bus, then judge the outcome by the returned worker list, subscriber counts,
 * database rows or captured log text. Fake capturers, temporary folders and an on-disk scratch
 * database replace the real surroundings. Work on other threads is awaited through a latch, a
 * condition variable or polling with a deadline, so a missing reaction ends in a failed check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <latch>
#include <stdexcept>
#include <thread>

#include "app/workers/capture_bookkeeping.h"
#include "app/workers/deferred_worker.h"
#include "app/workers/detector_switcher.h"
#include "app/workers/scan_loop.h"
#include "app/workers/workers.h"
#include "capture/capture_saved_info.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/file_hash.h"
#include "core/store/database.h"
#include "ingestion/ingestion_receiver.h"
#include "ingestion/ingestion_uploader.h"
#include "ocr/detectors/market_clipboard_monitor.h"
#include "ocr/detectors/market_price_detector.h"
#include "ocr/detectors/player_status_detector.h"
#include "ocr/frames/frame_distributor.h"
#include "ocr/scanner/scan_orchestrator.h"
#include "ocr/scanner/scanner_events.h"
#include "skills/skill_data_collector.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/log_capture.h"
#include "support/market_window.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::LogCapture;
using testing::TempDir;

// A distributor over a scripted capturer and desktop (no game window), so it runs anywhere.
std::shared_ptr<FrameDistributor> fake_distributor() {
    // Every call builds a new distributor with its own fakes, so a test that counts subscribers
    // sees just those it added itself.
    return std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = std::make_shared<testing::FakeCapturer>(),
                                              .platform = std::make_shared<testing::FakeBackend>()});
}

// One row of the table below. The pointer to member lets a single loop turn different
// configuration fields off and on, and the shared signature of the start function hides that the
// starters take different arguments; a row whose starter needs no database ignores that parameter.
struct SwitchedOff {
    const char* name;
    bool AppConfig::*switch_field;
    std::function<WorkerList(SharedConfig&, EventBus&, Database&)> start;
};

// Shared ground for the starter tests: a configuration, a bus, a database and a folder already
// holding template images, so that a detector which comes up missing is not missing for want of
// its picture. GoogleTest builds a new fixture for every test, so switches and subscriptions do
// not carry over from one to the next.
class StarterTest : public ::testing::Test {
protected:
    StarterTest() {
        for (const char* name : {"player_heart.png", "target_lock.png", "market_price_label.png"})
            testing::write_png(assets.path() / name, testing::simple_template_bgra(20, 12));
    }

    TempDir assets;  // the detectors' templates
    // Declared before the database because members are built in this order and the store's path
    // comes from here. Destruction runs the other way, so the database goes before its folder
    // does.
    TempDir dir;
    Database db{dir.file("store.db")};
    SharedConfig config;
    EventBus bus;
};

// Runs both halves for each row: with the switch off the starter must return an empty list and log
// nothing, and with the same arguments but the switch on it must return workers. The second half
// proves that the switch caused the empty list, not the null arguments.
TEST_F(StarterTest, SwitchedOffStartsNothingAndSaysNothing) {
    const std::filesystem::path a = assets.path();
    const std::vector<SwitchedOff> cases{
        {"ingestion", &AppConfig::ingestion_enabled,
         [](SharedConfig& c, EventBus& b, Database& d) { return start_ingestion(c, b, nullptr, d); }},
        {"target lock", &AppConfig::target_lock_enabled,
         [a](SharedConfig& c, EventBus& b, Database&) {
             return start_target_lock_detector(c, b, nullptr, nullptr, a);
         }},
        {"player status", &AppConfig::player_status_enabled,
         [a](SharedConfig& c, EventBus& b, Database&) {
             return start_player_status_detector(c, b, nullptr, nullptr, a);
         }},
        {"market price", &AppConfig::market_price_enabled,
         [a](SharedConfig& c, EventBus& b, Database&) {
             return start_market_price_detector(c, b, nullptr, nullptr, a);
         }},
        {"market clipboard", &AppConfig::market_clipboard_enabled,
         [](SharedConfig& c, EventBus& b, Database&) { return start_market_clipboard_monitor(c, b); }},
    };
    for (const auto& c : cases) {
        config.set(c.switch_field, false);
        LogCapture logs;
        EXPECT_TRUE(c.start(config, bus, db).empty()) << c.name;
        // Has to be checked before the second start, because a starter that succeeds may log, as
        // the market price one does, and the same capture would pick that up.
        EXPECT_TRUE(logs.messages().empty()) << c.name;
        config.set(c.switch_field, true);
        WorkerList started = c.start(config, bus, db);
        // Ingestion is the one row with two workers, an uploader and a receiver; the others give
        // one.
        EXPECT_EQ(started.size(), c.switch_field == &AppConfig::ingestion_enabled ? 2u : 1u) << c.name;
        for (auto& w : started) w->stop();
    }
}

TEST_F(StarterTest, TheRadarStartsOnlyWhenSwitchedOn) {
    config.set(&AppConfig::radar_enabled, false);
    EXPECT_TRUE(start_radar_detector(config, bus, nullptr).empty());
    config.set(&AppConfig::radar_enabled, true);
    LogCapture logs;
    WorkerList started = start_radar_detector(config, bus, nullptr);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(logs.contains("Radar detector started"));
    EXPECT_EQ(started[0]->worker_name(), "RadarDetector");
    started[0]->stop();
    // The repeated stop checks that stopping an already stopped detector does no harm.
    started[0]->stop();
}

// The last argument of the starter holds two factories, the uploader's first and the receiver's
// second. A throwing factory must cost just its own worker: the exception becomes an error line
// and the other worker is still returned. An empty factory leaves the normal construction in
// place, which is why {failing, {}} yields an IngestionReceiver and {{}, failing} an
// IngestionUploader.
TEST_F(StarterTest, EachIngestionWorkerFailsOnItsOwn) {
    auto failing = []() -> std::shared_ptr<Worker> { throw std::runtime_error("no route"); };
    {
        LogCapture logs;
        WorkerList started = start_ingestion(config, bus, nullptr, db, {failing, {}});
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0]->worker_name(), "IngestionReceiver");
        EXPECT_TRUE(logs.contains("Ingestion uploader failed to start: no route", LogLevel::Error));
        started[0]->stop();
    }
    {
        LogCapture logs;
        WorkerList started = start_ingestion(config, bus, nullptr, db, {{}, failing});
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0]->worker_name(), "IngestionUploader");
        EXPECT_TRUE(logs.contains("Ingestion receiver failed to start: no route", LogLevel::Error));
        started[0]->stop();
    }
}

TEST_F(StarterTest, MarketPriceDetectorGetsATracerOnlyWhenTracing) {
    for (bool tracing : {false, true}) {
        config.set(&AppConfig::ocr_trace_enabled, tracing);
        LogCapture logs;
        WorkerList started = start_market_price_detector(config, bus, nullptr, nullptr, assets.path());
        ASSERT_EQ(started.size(), 1u);
        // The list holds plain workers, while the tracer is reachable through the concrete type.
        // The assertion that follows guards the calls made through this pointer.
        auto* detector = dynamic_cast<MarketPriceDetector*>(started[0].get());
        ASSERT_NE(detector, nullptr);
        // Without tracing the pointer itself must be null, so the detector carries no idle tracer;
        // with tracing it must exist and be enabled as well.
        EXPECT_EQ(detector->tracer() != nullptr, tracing);
        if (tracing) {
            EXPECT_TRUE(detector->tracer()->enabled());
        }
        EXPECT_TRUE(logs.contains("Market price detector started", LogLevel::Info));
        started[0]->stop();
    }
}

TEST_F(StarterTest, ADetectorWithoutItsTemplateIsLeftOut) {
    TempDir empty;
    // Switched on explicitly, so that the empty list further down comes from the missing template
    // and not from the switch.
    config.set(&AppConfig::player_status_enabled, true);
    LogCapture logs;
    EXPECT_TRUE(start_market_price_detector(config, bus, fake_distributor(), nullptr, empty.path()).empty());
    EXPECT_TRUE(logs.contains("Market price detector not started: no label template in " + empty.path().string(),
                              LogLevel::Warning));
    EXPECT_TRUE(start_player_status_detector(config, bus, fake_distributor(), nullptr, empty.path()).empty());
    EXPECT_TRUE(
        logs.contains("PlayerStatusDetector not started: no template in " + empty.path().string(), LogLevel::Warning));
    EXPECT_FALSE(logs.contains("Market price detector started"));
}

// Every least-form service: stop before start, twice, and on two threads at once is safe.
TEST_F(StarterTest, ServiceStopsAreSafeTwiceAndConcurrently) {
    auto frames = fake_distributor();
    // All are held as plain workers so that one loop can treat them alike. The distributor comes
    // last, so the detector that takes frames from it has been stopped before its own turn comes.
    std::vector<std::shared_ptr<Worker>> services{
        std::make_shared<IngestionUploader>(bus, nullptr, config, db),
        std::make_shared<IngestionReceiver>(bus, nullptr, config),
        std::make_shared<SkillDataCollector>(bus, nullptr, config, db, nullptr),
        std::make_shared<PlayerStatusDetector>(config, bus, frames, nullptr, assets.path()),
        std::make_shared<MarketClipboardMonitor>(bus),
        std::make_shared<ScanOrchestrator>(config, bus, db, nullptr),
        frames,
    };
    for (auto& service : services) {
        // Each service gets four stops in all: this one before any start, two at the same time
        // from different threads, and one more after both have returned.
        service->stop();
        service->start();
        // Neither thread passes the latch until both have arrived, which makes the two stops
        // overlap as closely as possible. Without it the new thread might begin long after the
        // main one had finished.
        std::latch go(2);
        std::thread other([&] {
            go.arrive_and_wait();
            service->stop();
        });
        go.arrive_and_wait();
        service->stop();
        // The thread uses the latch and the service by reference, and destroying a joinable
        // std::thread ends the program, so it must be joined before this pass of the loop ends.
        other.join();
        service->stop();
    }
    // Surviving the stops is not enough: a stopped service must also have given up its
    // subscriptions, or frames and events would still be delivered to it.
    EXPECT_EQ(frames->enabled_subscriber_count(), 0u) << "the stopped detector still takes frames";
    EXPECT_EQ(bus.subscriber_count(EVENT_OCR_COMPLETE), 0u) << "the collector stayed subscribed";
}

// The distributor follows the capture keys of every configuration change and starts last, after
// the detectors subscribed.
TEST_F(StarterTest, FrameDistributorFollowsTheCaptureSettingsAndStarts) {
    // Kept in a variable of its own so the test can later ask which backends the distributor
    // requested.
    auto capturer = std::make_shared<testing::FakeCapturer>();
    auto frames = std::make_shared<FrameDistributor>(
        std::nullopt,
        FrameDistributorOptions{.capturer = capturer, .platform = std::make_shared<testing::FakeBackend>()});
    // Set before wiring and without an event, so the check after the wiring proves that the
    // current settings are applied at once and not just on the next change.
    config.set(&AppConfig::hdr_compatibility_mode, true);
    wire_frame_distributor(config, bus, frames);
    EXPECT_TRUE(frames->hdr_mode());

    config.update([](AppConfig& c) {
        c.ocr_capture_backend = "gdi";
        c.hdr_compatibility_mode = false;
    });
    bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
    // Stops the test here if no call was recorded, since back() on an empty vector is undefined.
    // The last call is the one compared, because wiring may already have chosen a backend before
    // the change.
    ASSERT_FALSE(capturer->backend_calls().empty());
    EXPECT_EQ(capturer->backend_calls().back(), "gdi");
    EXPECT_FALSE(frames->hdr_mode());

    LogCapture logs;
    WorkerList started = start_frame_distributor(frames);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(frames->running());
    // A null distributor gives an empty list, so a caller without one needs no check of its own.
    EXPECT_TRUE(start_frame_distributor(nullptr).empty());
    frames->stop();
    EXPECT_FALSE(frames->running());
}

// Drives one detector through on, off, off, on. The switcher keeps track of what is running now,
// while the registry keeps every worker it was given, so the two agree after the first start and
// differ after the stop.
TEST_F(StarterTest, LiveSwitchingStartsStopsAndRestartsADetector) {
    WorkerRegistry workers;
    auto frames = fake_distributor();
    config.set(&AppConfig::player_status_enabled, false);
    auto switcher = DetectorSwitcher::subscribe(
        config, bus,
        std::make_shared<DetectorSwitcher>(
            workers,
            std::vector<DetectorSwitcher::Entry>{
                {"player_status", &AppConfig::player_status_enabled,
                 [&] { return start_player_status_detector(config, bus, frames, nullptr, assets.path()); }, nullptr}}));
    // Changing the field alone does not reach the switcher; it acts on the published event. The
    // checks come straight after each toggle and so rely on the handler having finished when the
    // publish call returns.
    auto toggle = [&](bool on) {
        config.set(&AppConfig::player_status_enabled, on);
        bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
    };
    LogCapture logs;
    toggle(true);
    ASSERT_EQ(workers.size(), 1u);
    auto first = switcher->running("player_status");
    EXPECT_EQ(first, workers.snapshot()[0]);
    EXPECT_TRUE(logs.contains("Started player_status detector (config toggled on)", LogLevel::Info));
    EXPECT_EQ(frames->enabled_subscriber_count(), 1u);

    toggle(false);
    EXPECT_EQ(switcher->running("player_status"), nullptr);
    EXPECT_TRUE(logs.contains("Stopped player_status detector (config toggled off)", LogLevel::Info));
    EXPECT_EQ(frames->enabled_subscriber_count(), 0u);

    toggle(false);  // nothing to do
    toggle(true);
    // The repeated off adds nothing, so the list holds two entries: the stopped detector first and
    // the new one second. Switching on again builds a new detector and does not revive the old
    // one.
    WorkerList list = workers.snapshot();
    ASSERT_EQ(list.size(), 2u) << "the stopped detector stays in the list for shutdown";
    EXPECT_EQ(list[0], first);
    EXPECT_NE(list[1], first);
    EXPECT_EQ(logs.count("Started player_status detector (config toggled on)"), 2u);
}

TEST_F(StarterTest, LiveSwitchingForgetsADetectorWhoseStopFails) {
    // A worker whose stop throws, standing in for a thread that cannot be ended.
    struct FailingStop : Worker {
        std::string worker_name() const override { return "FailingStop"; }
        void stop() override { throw std::runtime_error("thread stuck"); }
    };
    WorkerRegistry workers;
    int starts = 0;
    auto switcher = DetectorSwitcher::subscribe(
        config, bus,
        std::make_shared<DetectorSwitcher>(
            workers, std::vector<DetectorSwitcher::Entry>{{"target_lock", &AppConfig::target_lock_enabled,
                                                           [&] {
                                                               ++starts;
                                                               return WorkerList{std::make_shared<FailingStop>()};
                                                           },
                                                           nullptr}}));
    LogCapture logs;
    config.set(&AppConfig::target_lock_enabled, true);
    bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
    config.set(&AppConfig::target_lock_enabled, false);
    bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
    EXPECT_TRUE(logs.contains("Failed to stop target_lock detector: thread stuck", LogLevel::Error));
    // The switcher must drop the detector although its stop threw. If it still counted as running,
    // the next switch-on would find nothing to do and the start counter would stay at 1 instead of
    // reaching 2.
    EXPECT_EQ(switcher->running("target_lock"), nullptr);
    config.set(&AppConfig::target_lock_enabled, true);
    bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
    EXPECT_EQ(starts, 2);
}

// --- Capture bookkeeping -------------------------------------------------------------------------

class BookkeepingTest : public StarterTest {
protected:
    // Collects the jobs handed over by the bookkeeping instead of running them, so the test can
    // look at the database before and after the hashing.
    std::vector<std::function<void()>> hash_jobs;
    CaptureBookkeeping bookkeeping{db, [this](std::function<void()> job) { hash_jobs.push_back(std::move(job)); }};
};

// Records four captures: a readable screenshot, a screenshot whose file does not exist, a clip,
// and a clip marked as failed. The first three must get a row, the last none.
TEST_F(BookkeepingTest, RegistersScreenshotsAndClips) {
    const std::string shot = dir.file("shot.png");
    const std::string clip = dir.file("clip.mp4");
    testing::write_file(shot, "pixels");
    testing::write_file(clip, "frames");

    bookkeeping.record(CaptureSavedInfo{shot, "2026-12-15T10:00:00", std::nullopt, std::nullopt, false});
    bookkeeping.record(
        CaptureSavedInfo{dir.file("gone.png"), "2026-12-15T10:00:01", std::nullopt, std::nullopt, false});
    bookkeeping.record(CaptureSavedInfo{clip, "2026-12-15T10:00:02", 12.5, std::nullopt, false});
    bookkeeping.record(CaptureSavedInfo{dir.file("broken.mp4"), "", std::nullopt, std::nullopt, true});

    auto shot_row = CaptureRegister(db).get_screenshot_by_path(shot);
    ASSERT_TRUE(shot_row);
    EXPECT_EQ(shot_row->file_type, "screenshot");
    // No collected job has run yet, so this hash was computed within the record call itself.
    EXPECT_TRUE(shot_row->file_hash.has_value());

    auto unreadable = CaptureRegister(db).get_screenshot_by_path(dir.file("gone.png"));
    ASSERT_TRUE(unreadable) << "an unreadable screenshot is still registered";
    EXPECT_FALSE(unreadable->file_hash.has_value());

    EXPECT_FALSE(CaptureRegister(db).get_screenshot_by_path(dir.file("broken.mp4"))) << "a failed clip adds no row";

    auto clip_row = CaptureRegister(db).get_screenshot_by_path(clip);
    ASSERT_TRUE(clip_row);
    EXPECT_EQ(clip_row->file_type, "clip");
    EXPECT_FALSE(clip_row->file_hash.has_value()) << "a clip is hashed off the publisher's thread";
    // One job for four records: the clip's. Neither the screenshots nor the failed clip may queue
    // one.
    ASSERT_EQ(hash_jobs.size(), 1u);
    hash_jobs[0]();
    // Read from the database again, because the row fetched earlier was taken before the job
    // stored the hash.
    auto hash = CaptureRegister(db).get_screenshot_by_path(clip)->file_hash;
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash, compute_file_hash(clip));
}

// --- Scan loop -----------------------------------------------------------------------------------

// An orchestrator whose runs the test follows: each run is counted and waits for the stop flag.
class ScriptedOrchestrator : public ScanOrchestrator {
public:
    using ScanOrchestrator::ScanOrchestrator;
    // Notes the run, wakes any waiting test, then either blocks or returns. An automatic run stays
    // until it is interrupted; a manual one returns without a result at once, unless hold_manual
    // makes it stay too.
    std::optional<SkillScanResult> run_continuous(bool auto_resume) override {
        {
            std::lock_guard lock(mutex);
            runs.push_back(auto_resume);
            // Looked at on entry, before any waiting, so it catches a stop flag left over from an
            // earlier interruption, which would end the new run immediately.
            if (interrupted()) ++born_stopped;
        }
        changed.notify_all();
        if (!auto_resume && !hold_manual) return std::nullopt;
        // The hour is no limit on the run: a timeout returns false and the wait begins again, so
        // only an interruption leads on to the result.
        while (!wait_for_interrupt(std::chrono::hours(1))) {
        }
        return SkillScanResult{.total_expected = 10, .total_found = 3};
    }
    bool is_monitoring() const override { return tracking.load(); }
    // Waits for at least n runs, not exactly n, as the loop may already have begun another. After
    // ten seconds it returns false, so a loop that never runs fails the test instead of hanging
    // it.
    bool wait_runs(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return runs.size() >= n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    // One entry per run, in order: true for an automatic scan, false for a manual one. Guarded by
    // the mutex above, since the loop's thread appends while the test reads.
    std::vector<bool> runs;
    int born_stopped = 0;  // runs that began with the stop flag already set
    // Atomic because the test changes it while a scan is in progress and other threads may ask.
    std::atomic<bool> tracking{false};
    // Not synchronised, so it has to be set before the loop starts.
    bool hold_manual = false;
};

TEST(ScanLoop, RestartsOnConfigChangeAndServesManualTriggers) {
    // The loop's thread outlives the test by a moment, as it outlives shutdown in the program, so
    // what it refers to lives for the rest of the run.
    auto* dir = new TempDir;
    auto* db = new Database(dir->file("store.db"));
    auto* shared = new SharedConfig;
    auto* events = new EventBus;
    SharedConfig& config = *shared;
    EventBus& bus = *events;
    auto orchestrator = std::make_shared<ScriptedOrchestrator>(config, bus, *db, nullptr);
    LogCapture logs;
    ScanLoop::start(config, bus, orchestrator);
    ASSERT_TRUE(orchestrator->wait_runs(1));
    EXPECT_TRUE(orchestrator->runs[0]) << "automatic scanning follows the window";

    // The first run is blocked until interrupted, so a second one can begin only if this event
    // ended it.
    bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
    ASSERT_TRUE(orchestrator->wait_runs(2)) << "a configuration change starts the loop over";

    // Makes the orchestrator report a tracked window. The trigger then has to leave a rescan
    // request and not end the run.
    orchestrator->tracking = true;
    bus.publish(EVENT_OCR_MANUAL_TRIGGER);
    EXPECT_TRUE(orchestrator->rescan_requested()) << "a tracked window is scanned again in place";
    orchestrator->tracking = false;

    // Changed without publishing an event, so the automatic run carries on until the trigger ends
    // it and the loop reads the new mode afterwards.
    config.set(&AppConfig::ocr_auto_scan_enabled, false);
    bus.publish(EVENT_OCR_MANUAL_TRIGGER);  // ends the automatic run
    // The loop now waits for a trigger; the manual flag of the trigger above may start one scan.
    bus.publish(EVENT_OCR_MANUAL_TRIGGER);
    ASSERT_TRUE(orchestrator->wait_runs(3));
    {
        std::lock_guard lock(orchestrator->mutex);
        EXPECT_FALSE(orchestrator->runs.back()) << "with automatic scanning off a trigger runs one manual scan";
    }
    orchestrator->stop();
    // The 3 of 10 comes from the automatic runs that were interrupted; manual runs return no
    // result here because hold_manual is off.
    EXPECT_TRUE(logs.contains("OCR finished: 3/10 skills", LogLevel::Info));
}

// Polls a condition that no event announces.
bool workers_eventually(const std::function<bool()>& condition) {
    // A steady clock keeps the deadline unaffected by changes to the system time. The minute is
    // spent only on failure, since the condition is tested before each sleep and a true one
    // returns at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Follows the loop from manual mode, through a settings change it must ignore and a requested
// scan, to automatic mode. The order matters: each event is published only after a log line or a
// counted run shows that the loop has got that far.
TEST(ScanLoop, InManualModeASettingsChangeStartsNoScanAndAutomaticScanningIsTakenUp) {
    auto* dir = new TempDir;
    auto* db = new Database(dir->file("store.db"));
    auto* shared = new SharedConfig;
    auto* events = new EventBus;
    SharedConfig& config = *shared;
    EventBus& bus = *events;
    config.set(&AppConfig::ocr_auto_scan_enabled, false);
    auto orchestrator = std::make_shared<ScriptedOrchestrator>(config, bus, *db, nullptr);
    // Keeps the requested scan going until the later settings change ends it, so the switch to
    // automatic mode happens in the middle of a scan.
    orchestrator->hold_manual = true;
    LogCapture logs;
    ScanLoop::start(config, bus, orchestrator);
    ASSERT_TRUE(workers_eventually([&] { return logs.contains("waiting for manual scan trigger"); }));

    bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));  // F3, a saved setting
    auto runs = [&] {
        std::lock_guard lock(orchestrator->mutex);
        return orchestrator->runs.size();
    };
    // Waits for either outcome, the log line or a wrongly started run, so a wrong scan is reported
    // quickly without using up the whole deadline.
    ASSERT_TRUE(
        workers_eventually([&] { return logs.contains("still waiting for a manual scan trigger") || runs() > 0; }));
    EXPECT_EQ(runs(), 0u) << "a settings change is no scan request";

    bus.publish(EVENT_OCR_MANUAL_TRIGGER);
    ASSERT_TRUE(orchestrator->wait_runs(1));
    {
        std::lock_guard lock(orchestrator->mutex);
        EXPECT_FALSE(orchestrator->runs[0]);
        // The ignored settings change may have raised the stop flag. It has to be lowered before
        // this scan, or the scan the user asked for would end as soon as it began.
        EXPECT_EQ(orchestrator->born_stopped, 0) << "the asked-for scan must not start stopped";
    }

    config.set(&AppConfig::ocr_auto_scan_enabled, true);
    bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));  // ends the manual scan
    ASSERT_TRUE(orchestrator->wait_runs(2));
    {
        std::lock_guard lock(orchestrator->mutex);
        EXPECT_TRUE(orchestrator->runs[1]) << "the loop read the mode again and scans automatically";
    }
    // Ends the automatic run, which would otherwise block on the loop's thread.
    orchestrator->stop();
}

class CountingComponent : public Worker {
public:
    std::string worker_name() const override { return "Counting"; }
    void stop() override { ++stops; }
    // Atomic, as a stop may come from a thread other than the one reading the count.
    std::atomic<int> stops{0};
};

// A deferred worker asks its readiness function repeatedly, here every millisecond, and calls its
// factory once that returns true. Until then started() is null, which is how the test tells
// waiting from running.
TEST(DeferredWorker, StartsItsComponentOnceWhenReadyAndStopsIt) {
    std::atomic<bool> ready{false};
    std::atomic<int> starts{0};
    auto component = std::make_shared<CountingComponent>();
    DeferredWorker deferred(
        "Deferred", [&] { return ready.load(); },
        [&]() -> std::shared_ptr<Worker> {
            ++starts;
            return component;
        },
        std::chrono::milliseconds(1));
    deferred.start();
    EXPECT_EQ(deferred.started(), nullptr);
    ready = true;
    ASSERT_TRUE(workers_eventually([&] { return deferred.started() != nullptr; }));
    deferred.stop();
    deferred.stop();
    EXPECT_EQ(starts.load(), 1);
    // At least one, not exactly one: the worker is stopped twice and may pass both calls on to its
    // component.
    EXPECT_GE(component->stops.load(), 1);

    // Stopped while still waiting: nothing is ever started.
    DeferredWorker never(
        "Never", [] { return false; },
        [&]() -> std::shared_ptr<Worker> {
            ++starts;
            return component;
        });
    // The readiness function never returns true, so the stop has to end the waiting itself. The
    // counter staying at 1, left from the first part, shows that the factory was not called.
    never.start();
    never.stop();
    EXPECT_EQ(starts.load(), 1);
    EXPECT_EQ(never.started(), nullptr);
}

// A first start before the game ran: no chat log folder. The failed start leaves a watcher that
// starts by itself once the folder is there.
TEST_F(StarterTest, ChatWatcherWaitsForAMissingLogFolder) {
    LogCapture logs;
    // The temporary folder exists but this subfolder does not, so the watcher has nothing to watch
    // at first.
    const auto folder = dir.path() / "Entropia Universe";
    config.set(&AppConfig::chat_log_path, (folder / "chat.log").string());
    WorkerList started = start_chat_watcher(config, bus, db, false, nullptr);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(logs.contains("Chat watcher failed to start: Cannot watch"));
    auto deferred = std::dynamic_pointer_cast<DeferredWorker>(started.front());
    ASSERT_NE(deferred, nullptr);
    EXPECT_EQ(deferred->started(), nullptr);

    std::filesystem::create_directories(folder);
    // The temporary stream creates an empty file and closes it at the end of the statement. The
    // watcher may start as soon as the folder appears, possibly before this line.
    std::ofstream(folder / "chat.log") << "";
    EXPECT_TRUE(workers_eventually([&] { return deferred->started() != nullptr; }));
    EXPECT_TRUE(logs.contains("Chat watcher started: " + (folder / "chat.log").string()));
    started.front()->stop();
}

}  // namespace
}  // namespace quillane
