// The skill scanner's monitoring tick on a synthetic SKILLS window: an unchanged page (goal under
// 2 ms) and a full twelve-row page read (goal under 60 ms). The scan runs on its own thread; its
// clock stops it at every wait, so one benchmark iteration is exactly one tick.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "ocr/scanner/scan_orchestrator.h"
#include "ocr/scanner/skills_window_detector.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/skills_window.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

const std::vector<std::string> BENCH_SKILLS = {"Rifle",           "Handgun",   "Anatomy",   "Athletics",
                                               "Combat Reflexes", "Dodge",     "Evade",     "Perception",
                                               "Courage",         "Alertness", "First Aid", "Diagnosis"};
const std::vector<std::string> BENCH_RANKS = {"Newbie", "Inept", "Green", "Beginner"};

// Hands each wait of the scan thread to the benchmark thread, which lets it go on once per tick.
class SteppingClock : public ScanClock {
public:
    TimePoint now() override { return TimePoint{} + elapsed_; }
    void advance(std::chrono::milliseconds d) override {
        std::unique_lock lock(mutex_);
        elapsed_ += d;
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return go_ || released_; });
        go_ = false;
    }
    // Lets the scan thread run up to its next wait.
    void step() {
        std::unique_lock lock(mutex_);
        waiting_ = false;
        go_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return waiting_; });
    }
    void wait_until_waiting() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::milliseconds elapsed_{0};
    bool waiting_ = false;
    bool go_ = false;
    bool released_ = false;
};

struct BenchScanner {
    testing::TempDir dir;
    testing::FakeBackend platform;
    testing::FakeCapturer capturer;
    EventBus bus;
    SharedConfig config;
    Database db{dir.file("store.db")};
    std::shared_ptr<SteppingClock> clock = std::make_shared<SteppingClock>();
    std::unique_ptr<ScanOrchestrator> scanner;
    std::thread thread;

    BenchScanner() {
        const testing::SkillsWindowPainter painter;
        const auto template_file = dir.path() / "assets" / TEMPLATE_FILE;
        painter.write_assets(template_file, dir.path() / "stpk", BENCH_SKILLS, BENCH_RANKS);
        platform.set_window(1, {std::string(GAME_TITLE_PREFIX), {0, 0, 1100, 600}});
        platform.set_foreground(1);
        const auto page = testing::SkillsWindowPainter::pages_of(BENCH_SKILLS, BENCH_RANKS)[0];
        capturer.set_frame(share_frame(painter.frame(page, {200, 150})));
        ScanOrchestratorParts parts;
        parts.capturer = &capturer;
        parts.platform = &platform;
        std::vector<SkillRefRecord> skills;
        for (const auto& name : BENCH_SKILLS) skills.push_back({static_cast<std::int64_t>(skills.size() + 1), name});
        parts.skills = skills;
        parts.ranks = std::vector<RankThreshold>{{"Newbie", 0}, {"Inept", 100}, {"Green", 200}, {"Beginner", 300}};
        parts.font_folders = FontMatcherFolders{dir.path() / "stpk", dir.path() / "captured"};
        parts.template_path = template_file;
        parts.clock = clock;
        scanner = std::make_unique<ScanOrchestrator>(config, bus, db, nullptr, std::move(parts));
        thread = std::thread([this] { scanner->run_continuous(false); });
        clock->wait_until_waiting();
        // Through the window wait, settling and the first page read into steady monitoring.
        for (int i = 0; i < 10; ++i) clock->step();
    }
    ~BenchScanner() {
        scanner->interrupt();
        clock->release();
        thread.join();
    }
};

void BM_UnchangedPageTick(benchmark::State& state) {
    BenchScanner bench;
    for (auto _ : state) bench.clock->step();
}
BENCHMARK(BM_UnchangedPageTick)->Unit(benchmark::kMillisecond);

void BM_FullPageRead(benchmark::State& state) {
    BenchScanner bench;
    for (auto _ : state) {
        bench.scanner->request_rescan();
        bench.clock->step();
    }
}
BENCHMARK(BM_FullPageRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
