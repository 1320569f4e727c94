// Catch-up of a generated chat log into a fresh store: lines per second and peak memory.
//
//   python3 ../shared/tools/gen_chatlog.py -o /tmp/perf/chat_1m.log
//   QUILLANE_BENCH_CHATLOG=/tmp/perf/chat_1m.log ./bench_chat_catchup
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "chat_parser/chat_log_watcher.h"
#include "chat_parser/database_chat_store.h"
#include "core/database.h"
#include "core/events.h"

namespace quillane {
namespace {

// Peak resident memory of the process so far, in MiB.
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

void BM_CatchUp(benchmark::State& state) {
    const char* env = std::getenv("QUILLANE_BENCH_CHATLOG");
    const std::string log_path = env ? env : "/tmp/perf/chat_1m.log";
    if (!std::filesystem::exists(log_path)) {
        state.SkipWithError("no chat log: set QUILLANE_BENCH_CHATLOG");
        return;
    }
    std::int64_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = std::filesystem::temp_directory_path() / "quillane-bench-catchup";
        std::filesystem::remove_all(folder);
        auto db = std::make_unique<Database>((folder / "store.db").string());
        DatabaseChatStore store(*db);
        EventBus bus;
        std::mutex mutex;  // guards done
        std::condition_variable cv;
        bool done = false;
        bus.subscribe(EVENT_CATCHUP_COMPLETE, [&](const Payload&) {
            std::lock_guard lock(mutex);
            done = true;
            cv.notify_all();
        });
        // Signed in, and every skill known, so that every kind of row is written.
        ChatLogWatcher watcher(log_path, bus, store, true,
                               [](const std::string& name) { return std::optional<std::int64_t>(name.size()); });
        state.ResumeTiming();
        watcher.start();
        {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return done; });
        }
        state.PauseTiming();
        lines = watcher.line_number();
        watcher.stop();
        db.reset();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_CatchUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace quillane
