// The tool-data sync manager's merge of a fetched list of 500 crafting plans with the rewrite of
// its cache file, as the GUI thread runs it after a poll (the case also counts the poll thread's
// hand-over, so it is an upper bound of the GUI thread's share).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <QCoreApplication>

#include "api/tool_sync_manager.h"
#include "core/json_field.h"

namespace {

// Builds lists that differ between calls only in `last_update`, and there only for indexes
// divisible by 10: with 500 plans, 0, 10, ... 490 carry `stamp`, so 50 plans change and 450 stay
// equal.
quillane::Json plans(int count, const std::string& stamp) {
    quillane::Json list = quillane::Json::array();
    for (int i = 0; i < count; ++i) {
        quillane::Json targets = quillane::Json::array();
        for (int t = 0; t < 5; ++t) targets.push_back({{"blueprintId", 100 + i + t}, {"quantity", t + 1}});
        list.push_back({{"id", "plan-" + std::to_string(i)},
                        {"name", "Plan " + std::to_string(i)},
                        {"created_at", "2026-01-01T00:00:00+00:00"},
                        {"last_update", i % 10 == 0 ? stamp : std::string("2026-01-01T00:00:00+00:00")},
                        {"data",
                         {{"targets", targets},
                          {"config",
                           {{"rollChance", 80},
                            {"certainty", 70},
                            {"nonFailChances", {{"101", 85}, {"102", 90}}},
                            {"conditionPercents", {{"101", 20}}},
                            {"materialCraftConfig", {{"Iron Ingot", {{"craft", true}}}}}}}}}});
    }
    return list;
}

void BM_Merge500PlansWithCacheWrite(benchmark::State& state) {
    int argc = 0;
    QCoreApplication* app = QCoreApplication::instance();
    // `own` stays empty when an application already exists, as a second one is not allowed. `argc`
    // is declared first because Qt keeps a reference to it for the application's lifetime.
    std::unique_ptr<QCoreApplication> own;
    if (app == nullptr) own = std::make_unique<QCoreApplication>(argc, nullptr);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_tool_sync_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const quillane::Json server[2] = {plans(500, "2026-02-01T00:00:00+00:00"), plans(500, "2026-03-01T00:00:00+00:00")};
    int flip = 0;
    quillane::SyncIO io;
    // Captures `flip` by reference: polls get the February list at 0, the March list at 1, then
    // February again. `flip` moves only once a poll is answered, so no fetch in progress sees it
    // change.
    io.fetch_remote = [&]() -> std::optional<quillane::Json> { return server[flip % 2]; };
    io.record_id = [](const quillane::Json& plan) -> std::optional<std::string> {
        return plan["id"].get<std::string>();
    };
    io.record_timestamp = [](const quillane::Json& plan) -> std::optional<std::string> {
        return plan["last_update"].get<std::string>();
    };
    {
        quillane::ToolSyncManager sync(io, dir / "construction_plans_online.json");
        // Seeds the cache with the same 500 ids, so the first timed poll already merges against a
        // full list.
        sync.write_local(plans(500, "2026-01-01T00:00:00+00:00"));
        for (auto _ : state) {
            // Must be read before `poll_now()`: a count taken afterwards could already include
            // this answer, and the loop below would then wait for another that nobody asked for.
            const int answered = sync.polls_answered();
            sync.poll_now();
            while (sync.polls_answered() == answered)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            ++flip;
        }
    }
    // The inner scope has destroyed the manager by now, so its cache file's directory goes last.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Merge500PlansWithCacheWrite)->Unit(benchmark::kMillisecond);

}  // namespace
