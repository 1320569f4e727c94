// Following the chat log live, headless: a writer appends the generated log (generated_chat_log.h,
// the catch-up benchmark's mix of combat, kills, loot and chat, 3 M lines) in batches of 2,500
// lines (a writer at 50,000 lines a second, flushing every 50 ms), the watcher reads each batch in
// one live pass and publishes every record, and the hunt tracker builds its encounters and stores
// them, as the program does. Goals: at least 100,000 lines per CPU-second, at most 60 bytes of
// store a live line (the store's file after its log is checkpointed into it), the resident memory
// after the 3 M lines within 1.5 times that after the first 100,000. And at most 10,000
// instructions a live line, counted by callgrind over the passes alone:
//
//   valgrind --tool=callgrind --toggle-collect='*ChatLogWatcher::parse_file*'
//            ./bench_live_follow --benchmark_filter=BM_LiveFollow/   (QUILLANE_BENCH_LIVE_LINES=200000)
//
// which BM_LiveFollowInstructions runs itself (over the first 200,000 lines, when valgrind is
// there) and reports as ir_per_line. QUILLANE_BENCH_LIVE_CHATLOG names another log to follow,
// QUILLANE_BENCH_LIVE_LINES how many of its lines. The hunt's clock follows the lines' own times.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_log_watcher.h"
#include "chat_parser/chat_tables.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "generated_chat_log.h"
#include "hunt/hunt_tracker.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

constexpr int LIVE_BATCH_LINES = 2500;
constexpr std::int64_t LIVE_LOG_LINES = 3000000;
constexpr std::int64_t LIVE_LINES_UNDER_CALLGRIND = 200000;
// The memory after this many lines is the one the end's is held to: the hunt's lists and caches
// have reached their size by then.
constexpr std::int64_t LIVE_LINES_WARM = 100000;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The bytes a file takes on the disk, as du counts them.
double disk_bytes(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<double>(info.st_blocks) * 512.0;
}

// This process's resident memory in MiB (VmRSS).
double resident_mib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::string live_log_path() {
    if (const char* env = std::getenv("QUILLANE_BENCH_LIVE_CHATLOG")) return env;
    return bench::generated_chat_log(LIVE_LOG_LINES);
}

std::int64_t live_lines() {
    if (const char* env = std::getenv("QUILLANE_BENCH_LIVE_LINES")) return std::strtoll(env, nullptr, 10);
    return LIVE_LOG_LINES;
}

class NoTimer : public TimeoutScheduler {
public:
    void arm(std::chrono::milliseconds, std::function<void()>) override {}
    void cancel() override {}
    void shutdown() override {}
};

// The hunt's clock at the time of the last record the watcher published: at the live rate the
// lines' times follow the wall clock, and so the hunt's windows see the game's pace.
class ChatLineClock {
public:
    explicit ChatLineClock(EventBus& bus) {
        auto follow = [this](ChatTime at) {
            micros_.store(std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
        };
        bus.subscribe(EVENT_COMBAT, [follow](const CombatEvent& e) { follow(e.timestamp); });
        bus.subscribe(EVENT_LOOT_GROUP, [follow](const LootGroup& e) { follow(e.timestamp); });
        bus.subscribe(EVENT_SKILL_GAIN, [follow](const SkillGainEvent& e) { follow(e.timestamp); });
        bus.subscribe(EVENT_GLOBAL, [follow](const GlobalEvent& e) { follow(e.timestamp); });
    }
    HuntClock clock() {
        return [this] { return HuntTime(std::chrono::microseconds(micros_.load())); };
    }

private:
    std::atomic<std::int64_t> micros_{std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::sys_days(std::chrono::year(2026) / 1 / 5).time_since_epoch())
                                          .count()};
};

struct LiveRun {
    double lines = 0;
    double cpu = 0;
    double store_bytes = 0;
    double log_bytes = 0;
    double encounters = 0;
    double warm_rss_mib = 0;  // after the first LIVE_LINES_WARM lines
    double end_rss_mib = 0;
};

// Follows up to count lines of the source log, appended batch by batch, into a fresh store in
// folder. The source is read as it is appended: only a batch of it is in memory at a time.
LiveRun follow_live(const std::string& source, std::int64_t count, const fs::path& folder, benchmark::State* timed) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path log = folder / "chat.log";
    const fs::path store = folder / "store.db";
    std::ofstream(log, std::ios::binary).flush();
    LiveRun run;
    {
        Database db(store.string());
        ChatTables tables(db);
        SharedConfig config;
        EventBus bus;
        ChatLineClock clock(bus);
        HuntTrackerOptions options;
        options.clock = clock.clock();
        options.scheduler = std::make_shared<NoTimer>();
        options.loadouts_file = "";
        HuntTracker tracker(config, bus, db, nullptr, options);
        ChatLogWatcher watcher(log.string(), bus, tables, true,
                               [](const std::string& name) { return std::optional<std::int64_t>(name.size()); });
        bus.publish(EVENT_CATCHUP_COMPLETE);
        tracker.wait_until_warm(std::chrono::minutes(1));
        std::ifstream in(source, std::ios::binary);
        std::ofstream out(log, std::ios::binary | std::ios::app);
        std::string batch;
        std::int64_t done = 0;
        const double cpu_before = cpu_seconds();
        if (timed) timed->ResumeTiming();
        for (std::string line; done < count;) {
            batch.clear();
            for (int i = 0; i < LIVE_BATCH_LINES && done < count && std::getline(in, line); ++i, ++done)
                batch.append(line).push_back('\n');
            if (batch.empty()) break;
            out << batch;
            out.flush();
            watcher.parse_file();
            if (run.warm_rss_mib == 0 && done >= LIVE_LINES_WARM) run.warm_rss_mib = resident_mib();
        }
        if (timed) timed->PauseTiming();
        run.cpu = cpu_seconds() - cpu_before;
        run.end_rss_mib = resident_mib();
        run.lines = static_cast<double>(done);
        tracker.stop();
        // The encounters the hunt stored (the session's own list keeps only its latest ones).
        const auto counted = db.execute("SELECT COUNT(*) AS n FROM mob_encounters");
        if (!counted.empty()) run.encounters = counted.front().value("n", 0.0);
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    run.store_bytes = disk_bytes(store) + disk_bytes(fs::path(store.string() + "-wal"));
    run.log_bytes = static_cast<double>(fs::file_size(log));
    return run;
}

// The last BM_LiveFollow's figures, which BM_LiveFollowStoreGrowth reports as its own aim.
LiveRun last_live_run;

fs::path bench_folder() { return fs::temp_directory_path() / ("quillane-bench-live-" + std::to_string(getpid())); }

void BM_LiveFollow(benchmark::State& state) {
    const std::string path = live_log_path();
    if (path.empty() || !fs::exists(path)) {
        state.SkipWithError("no chat log: set QUILLANE_BENCH_LIVE_CHATLOG (or put gen_chatlog.py in ../shared/tools)");
        return;
    }
    LiveRun run;
    for (auto _ : state) {
        state.PauseTiming();
        run = follow_live(path, live_lines(), bench_folder(), &state);
        state.ResumeTiming();
    }
    last_live_run = run;
    // QUILLANE_BENCH_KEEP_STORE keeps the store for a look at its tables.
    if (!std::getenv("QUILLANE_BENCH_KEEP_STORE")) fs::remove_all(bench_folder());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(run.lines));
    state.counters["lines"] = run.lines;
    state.counters["encounters"] = run.encounters;
    state.counters["lines_per_cpu_second"] = run.cpu > 0 ? run.lines / run.cpu : 0;
    state.counters["store_bytes_per_line"] = run.store_bytes / run.lines;
    state.counters["log_bytes_per_line"] = run.log_bytes / run.lines;
}
BENCHMARK(BM_LiveFollow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The last run's figures, or a run of its own when BM_LiveFollow was filtered out.
const LiveRun& live_run(benchmark::State& state) {
    if (last_live_run.lines == 0) {
        const std::string path = live_log_path();
        if (path.empty() || !fs::exists(path)) {
            state.SkipWithError("no chat log: set QUILLANE_BENCH_LIVE_CHATLOG");
            return last_live_run;
        }
        last_live_run = follow_live(path, live_lines(), bench_folder(), nullptr);
        fs::remove_all(bench_folder());
    }
    return last_live_run;
}

// The store's growth a live line of the run above.
void BM_LiveFollowStoreGrowth(benchmark::State& state) {
    const LiveRun& run = live_run(state);
    if (run.lines == 0) return;
    const double per_line = run.store_bytes / run.lines;
    const double mib = run.store_bytes / (1024.0 * 1024.0);
    for (auto _ : state) benchmark::DoNotOptimize(per_line);
    state.counters["store_bytes_per_line"] = per_line;
    state.counters["store_mib"] = mib;
}
BENCHMARK(BM_LiveFollowStoreGrowth)->Iterations(1);

// The resident memory at the end of the run above against that after its first 100,000 lines.
void BM_LiveFollowMemory(benchmark::State& state) {
    const LiveRun& run = live_run(state);
    if (run.lines == 0) return;
    const double growth = run.warm_rss_mib > 0 ? run.end_rss_mib / run.warm_rss_mib : 0;
    for (auto _ : state) benchmark::DoNotOptimize(growth);
    state.counters["rss_mib_100k"] = run.warm_rss_mib;
    state.counters["rss_mib_end"] = run.end_rss_mib;
    state.counters["rss_growth"] = growth;
    char label[96];
    std::snprintf(label, sizeof label, "%.1f MiB; after 100k lines %.1f MiB", run.end_rss_mib, run.warm_rss_mib);
    state.SetLabel(label);
}
BENCHMARK(BM_LiveFollowMemory)->Iterations(1);

// The instructions of the live passes a line, counted by callgrind: this program runs BM_LiveFollow
// again under it, counting inside ChatLogWatcher::parse_file only (the hunt tracker runs inside
// the pass, on its thread).
void BM_LiveFollowInstructions(benchmark::State& state) {
    if (std::getenv("QUILLANE_BENCH_UNDER_CALLGRIND")) {
        state.SkipWithError("already under callgrind");
        return;
    }
    if (!bench::valgrind_installed()) {
        state.SkipWithError("valgrind is not installed");
        return;
    }
    const std::string path = live_log_path();
    if (path.empty() || !fs::exists(path)) {
        state.SkipWithError("no chat log: set QUILLANE_BENCH_LIVE_CHATLOG");
        return;
    }
    const std::int64_t lines = std::min(live_lines(), LIVE_LINES_UNDER_CALLGRIND);
    double ir = 0;
    for (auto _ : state) {
        const fs::path out = fs::temp_directory_path() / ("quillane-bench-live-" + std::to_string(getpid()) + ".cg");
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string command = "QUILLANE_BENCH_UNDER_CALLGRIND=1 QUILLANE_BENCH_LIVE_CHATLOG='" + path +
                                    "' QUILLANE_BENCH_LIVE_LINES=" + std::to_string(lines) +
                                    " valgrind --tool=callgrind --callgrind-out-file='" + out.string() +
                                    "' --toggle-collect='*ChatLogWatcher::parse_file*' '" + self +
                                    "' --benchmark_filter='^BM_LiveFollow/' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the run under callgrind failed");
            return;
        }
        ir = bench::callgrind_total(out.string());
        fs::remove(out);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["ir_per_line"] = ir / static_cast<double>(lines);
}
BENCHMARK(BM_LiveFollowInstructions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace quillane
