// Catch-up of a generated chat log into the store: lines per second and peak memory, for a whole
// log into a fresh store and for a resumed run (the store already holds the first half; the
// second half is read from the saved position).
//
//   python3 ../shared/tools/gen_chatlog.py -o /tmp/perf/chat_1m.log
//   QUILLANE_BENCH_CHATLOG=/tmp/perf/chat_1m.log ./bench_chat_catchup
//
// peak_rss_mib is the peak of the timed part alone where the kernel lets the peak be reset
// (/proc/self/clear_refs), else the peak of the process so far.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_log_watcher.h"
#include "chat_parser/chat_tables.h"
#include "core/store/database.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

void reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

std::string bench_log_path() {
    const char* env = std::getenv("QUILLANE_BENCH_CHATLOG");
    return env ? env : "/tmp/perf/chat_1m.log";
}

fs::path fresh_folder() {
    const auto folder = fs::temp_directory_path() / "quillane-bench-catchup";
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Appends bytes [from, to) of source to target, a block at a time.
void append_range(const std::string& source, const fs::path& target, std::uint64_t from, std::uint64_t to) {
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(target, std::ios::binary | std::ios::app);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<char> block(1 << 20);
    for (std::uint64_t left = to - from; left > 0;) {
        const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size()));
        in.read(block.data(), want);
        out.write(block.data(), in.gcount());
        if (in.gcount() <= 0) break;
        left -= static_cast<std::uint64_t>(in.gcount());
    }
}

// The offset just after the first line end at or after the middle of the file.
std::uint64_t middle_line_end(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const auto size = fs::file_size(path);
    in.seekg(static_cast<std::streamoff>(size / 2));
    std::string rest;
    std::getline(in, rest);
    return std::min<std::uint64_t>(size, size / 2 + rest.size() + 1);
}

// One catch-up pass of a watcher over log_path into db, from the position saved there; returns
// the watcher's line number at its end.
std::int64_t catch_up(const std::string& log_path, Database& db, benchmark::State* timed) {
    ChatTables store(db);
    EventBus bus;
    std::mutex mutex;  // guards done
    std::condition_variable cv;
    bool done = false;
    bus.subscribe(EVENT_CATCHUP_COMPLETE, [&] {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    });
    // Signed in, and every skill known, so that every kind of row is written.
    ChatLogWatcher watcher(log_path, bus, store, true,
                           [](const std::string& name) { return std::optional<std::int64_t>(name.size()); });
    if (timed) {
        reset_peak_rss();
        timed->ResumeTiming();
    }
    watcher.start();
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done; });
    }
    if (timed) timed->PauseTiming();
    const std::int64_t lines = watcher.line_number();
    watcher.stop();
    return lines;
}

void report(benchmark::State& state, std::int64_t lines, double peak) {
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["peak_rss_mib"] = peak;
}

void BM_CatchUpFreshStore(benchmark::State& state) {
    const std::string log_path = bench_log_path();
    if (!fs::exists(log_path)) {
        state.SkipWithError("no chat log: set QUILLANE_BENCH_CHATLOG");
        return;
    }
    std::int64_t lines = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = fresh_folder();
        {
            Database db((folder / "store.db").string());
            lines = catch_up(log_path, db, &state);
            peak = peak_rss_mib();
        }
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    report(state, lines, peak);
}
BENCHMARK(BM_CatchUpFreshStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_CatchUpResumed(benchmark::State& state) {
    const std::string log_path = bench_log_path();
    if (!fs::exists(log_path)) {
        state.SkipWithError("no chat log: set QUILLANE_BENCH_CHATLOG");
        return;
    }
    const std::uint64_t middle = middle_line_end(log_path);
    const std::uint64_t size = fs::file_size(log_path);
    std::int64_t lines = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = fresh_folder();
        const fs::path copy = folder / "chat.log";
        {
            Database db((folder / "store.db").string());
            append_range(log_path, copy, 0, middle);
            const std::int64_t first_half = catch_up(copy.string(), db, nullptr);
            append_range(log_path, copy, middle, size);
            lines = catch_up(copy.string(), db, &state) - first_half;
            peak = peak_rss_mib();
        }
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    report(state, lines, peak);
}
BENCHMARK(BM_CatchUpResumed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace quillane
