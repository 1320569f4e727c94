// Following the chat log live, headless: a writer appends the generated hunt log in batches of
// 2,500 lines (a writer at 50,000 lines a second, flushing every 50 ms), the watcher reads each
// batch in one live pass and publishes every record, and the hunt tracker builds its encounters
// and stores them, as the program does. Goals: at least 100,000 lines per CPU-second, and at most
// 60 bytes of store a live line (the store's file after its log is checkpointed into it). And at
// most 10,000 instructions a live line, counted by callgrind over the passes alone:
//
//   valgrind --tool=callgrind --toggle-collect='*ChatLogWatcher::parse_file*'
//            ./bench_live_follow --benchmark_filter=BM_LiveFollow
//
// which BM_LiveFollowInstructions runs itself (over a shorter log, when valgrind is there) and
// reports as ir_per_line. The log is the soak's generated hunt (QUILLANE_BENCH_LIVE_CHATLOG, else
// written once to /tmp/perf/live_follow_200k.log); the hunt's clock follows the lines' own times.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "hunt/hunt_tracker.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

constexpr int LIVE_BATCH_LINES = 2500;
constexpr int LIVE_LOG_LINES = 200000;
constexpr int LIVE_LOG_LINES_UNDER_CALLGRIND = 20000;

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

// The generated hunt of so many lines, written once; empty when it cannot be written.
std::string generated_log(int lines) {
    const fs::path path = "/tmp/perf/live_follow_" + std::to_string(lines / 1000) + "k.log";
    if (!fs::exists(path)) {
        fs::create_directories(path.parent_path());
        const std::string command = "python3 '" QUILLANE_SOURCE_DIR "/bench/soak/chat_log_generator.py' --lines " +
                                    std::to_string(lines) + " --seed 1 --start '2026-01-05 18:00:00' -o '" +
                                    path.string() + ".part' && mv '" + path.string() + ".part' '" + path.string() + "'";
        if (std::system(command.c_str()) != 0) return {};
    }
    return path.string();
}

std::string live_log_path() {
    if (const char* env = std::getenv("QUILLANE_BENCH_LIVE_CHATLOG")) return env;
    return generated_log(LIVE_LOG_LINES);
}

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line) + '\n');
    return lines;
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
};

// Follows lines[0, count) appended batch by batch into a fresh store in folder.
LiveRun follow_live(const std::vector<std::string>& lines, std::size_t count, const fs::path& folder,
                    benchmark::State* timed) {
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
        std::ofstream out(log, std::ios::binary | std::ios::app);
        const double cpu_before = cpu_seconds();
        if (timed) timed->ResumeTiming();
        for (std::size_t at = 0; at < count;) {
            const std::size_t end = std::min(count, at + LIVE_BATCH_LINES);
            for (; at < end; ++at) out << lines[at];
            out.flush();
            watcher.parse_file();
        }
        if (timed) timed->PauseTiming();
        run.cpu = cpu_seconds() - cpu_before;
        run.lines = static_cast<double>(count);
        run.encounters = static_cast<double>(tracker.session() ? tracker.session()->encounters.size() : 0);
        tracker.stop();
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
    const auto lines = path.empty() ? std::vector<std::string>{} : read_lines(path);
    if (lines.empty()) {
        state.SkipWithError("no chat log: set QUILLANE_BENCH_LIVE_CHATLOG");
        return;
    }
    LiveRun run;
    for (auto _ : state) {
        state.PauseTiming();
        run = follow_live(lines, lines.size(), bench_folder(), &state);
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

// The store's growth a live line of the run above (run again when that case was filtered out).
void BM_LiveFollowStoreGrowth(benchmark::State& state) {
    if (last_live_run.lines == 0) {
        const std::string path = live_log_path();
        const auto lines = path.empty() ? std::vector<std::string>{} : read_lines(path);
        if (lines.empty()) {
            state.SkipWithError("no chat log: set QUILLANE_BENCH_LIVE_CHATLOG");
            return;
        }
        last_live_run = follow_live(lines, lines.size(), bench_folder(), nullptr);
        fs::remove_all(bench_folder());
    }
    const double per_line = last_live_run.store_bytes / last_live_run.lines;
    const double mib = last_live_run.store_bytes / (1024.0 * 1024.0);
    for (auto _ : state) benchmark::DoNotOptimize(per_line);
    state.counters["store_bytes_per_line"] = per_line;
    state.counters["store_mib"] = mib;
}
BENCHMARK(BM_LiveFollowStoreGrowth)->Iterations(1);

// The instructions of the live passes a line, counted by callgrind: this program runs BM_LiveFollow
// again under it, counting inside ChatLogWatcher::parse_file only (the hunt tracker runs inside
// the pass, on its thread).
void BM_LiveFollowInstructions(benchmark::State& state) {
    if (std::getenv("QUILLANE_BENCH_UNDER_CALLGRIND")) {
        state.SkipWithError("already under callgrind");
        return;
    }
    if (std::system("valgrind --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("valgrind is not installed");
        return;
    }
    const std::string path = generated_log(LIVE_LOG_LINES_UNDER_CALLGRIND);
    if (path.empty()) {
        state.SkipWithError("the generated chat log cannot be written");
        return;
    }
    double ir = 0;
    double lines = 0;
    for (auto _ : state) {
        const fs::path out = fs::temp_directory_path() / ("quillane-bench-live-" + std::to_string(getpid()) + ".cg");
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string command = "QUILLANE_BENCH_UNDER_CALLGRIND=1 QUILLANE_BENCH_LIVE_CHATLOG='" + path +
                                    "' valgrind --tool=callgrind --callgrind-out-file='" + out.string() +
                                    "' --toggle-collect='*ChatLogWatcher::parse_file*' '" + self +
                                    "' --benchmark_filter='^BM_LiveFollow/' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the run under callgrind failed");
            return;
        }
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("totals:") || line.starts_with("summary:"))
                ir = std::stod(line.substr(line.find(':') + 1));
        fs::remove(out);
        lines = static_cast<double>(read_lines(path).size());
    }
    state.counters["lines"] = lines;
    state.counters["ir_per_line"] = lines > 0 ? ir / lines : 0;
}
BENCHMARK(BM_LiveFollowInstructions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace quillane
