// The whole program's batch parse (quillane --parse) of the 1 M-line generated chat log into a
// fresh store, on one core: lines per CPU-second (user and system time of the program), lines
// per second of wall time and the program's peak resident memory. The program runs as a new
// user's would: a fresh home and store, and the skill id table beside it (every skill the
// generator writes), so that every kind of row is stored.
//
// And its instructions a line against the floor's (catchup_floor.c: a plain reader that stores
// the same rows into the program's schema with the same engine, 64 rows a statement, in one
// transaction), counted by callgrind, which the machine's load does not move (skipped where
// valgrind is not installed):
//   - BM_CatchUpInstructions: the program's instructions a line net of its start-up (a run over
//     an empty log), the floor's the same way, and their ratio;
//   - BM_CatchUpReading: the program's reading and classifying alone (its watcher, parser and
//     classifier over a store that keeps nothing, counted inside ChatLogWatcher::parse_file)
//     against the floor's reading and parsing alone (catchup_floor --parse-only).
//
//   QUILLANE_BENCH_CHATLOG=/tmp/perf/chat_1m.log ./bench_parse_program   (generated_chat_log.h)
//
// QUILLANE_BENCH_PROGRAM=<path> runs another build of the program (an earlier one, to compare).
//
// The program runs once for the first three cases; they report that run's figures. Wall time
// depends on what else the machine does; the CPU time much less, the instruction counts not at all.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "chat_parser/chat_log_watcher.h"
#include "chat_parser/chat_store.h"
#include "core/event_bus.h"
#include "core/skill_id_map.h"
#include "generated_chat_log.h"
#include "support/generated_skill_reference.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

struct ParseRun {
    double lines = 0;
    double cpu_seconds = 0;
    double wall_seconds = 0;
    double peak_rss_mib = 0;
    std::string error;
};

std::string chat_log_path() {
    const char* env = std::getenv("QUILLANE_BENCH_CHATLOG");
    return env ? env : bench::generated_chat_log(1000000);
}

const char* program_path() {
    const char* other = std::getenv("QUILLANE_BENCH_PROGRAM");
    return other ? other : QUILLANE_PROGRAM;
}

// A fresh home in folder for the program reading log: its configuration (the log and a store
// in the home) and the skill id table where a development build reads it. Returns the
// configuration's path.
fs::path prepare_folder(const fs::path& folder, const std::string& log) {
    fs::remove_all(folder);
    fs::create_directories(folder / "home");
    // A development build reads the skill id table relative to where it runs.
    testing::write_generated_skill_reference(folder / "client" / "data" / "skill_reference.json");
    const fs::path config = folder / "home" / "config.json";
    std::ofstream(config) << "{\"chat_log_path\": \"" << log << "\", \"database_path\": \""
                          << (folder / "home" / "store.db").string() << "\"}";
    return config;
}

// One run of the program on the first CPU this process may use.
ParseRun run_program() {
    ParseRun run;
    const std::string log = chat_log_path();
    if (log.empty()) {
        run.error = "no chat log: set QUILLANE_BENCH_CHATLOG (or put gen_chatlog.py in ../shared/tools)";
        return run;
    }
    run.lines = static_cast<double>(bench::count_lines(log));
    const fs::path folder = fs::temp_directory_path() / "quillane-bench-parse-program";
    const fs::path config = prepare_folder(folder, log);

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;

    const auto began = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        setenv("HOME", (folder / "home").c_str(), 1);
        if (chdir(folder.c_str()) != 0) _exit(127);
        const std::string config_text = config.string();
        const char* program = program_path();
        execl(program, program, "--parse", "--config", config_text.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        run.error = "the program could not be started";
        return run;
    }
    run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.error =
            "the program failed (exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        return run;
    }
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
    fs::remove_all(folder);
    return run;
}

const ParseRun& measured() {
    static const ParseRun RUN = run_program();
    return RUN;
}

void BM_ParseProgram(benchmark::State& state) {
    const ParseRun& run = measured();
    if (!run.error.empty()) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    for (auto _ : state) state.SetIterationTime(run.wall_seconds);
    state.counters["lines"] = run.lines;
    state.counters["cpu_seconds"] = run.cpu_seconds;
    state.counters["lines_per_cpu_second"] = run.lines / run.cpu_seconds;
    state.counters["lines_per_wall_second"] = run.lines / run.wall_seconds;
    state.counters["peak_rss_mib"] = run.peak_rss_mib;
}
// One case per aim (scripts/bench holds each case to one aim), all reading the same run.
BENCHMARK(BM_ParseProgram)->Name("BM_ParseProgram/cpu")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseProgram)->Name("BM_ParseProgram/wall")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseProgram)
    ->Name("BM_ParseProgram/memory")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- Instructions, against the floor ------------------------------------------------------------

// The program's chat store for the reading alone: it keeps nothing, and counts what it is handed
// (a reading that recognised nothing measured nothing).
class KeepsNothing : public ChatStore {
public:
    std::int64_t rows = 0;

    void insert_skill_gain(std::int64_t, std::int64_t, double) override { ++rows; }
    void insert_named_skill_gain(std::int64_t, const std::string&, double) override { ++rows; }
    void resolve_named_skill_gains() override {}
    void insert_loot_events(const std::vector<LootEventRow>& loot) override {
        rows += static_cast<std::int64_t>(loot.size());
    }
    void insert_tier_increase(const std::string&, const std::string&, double) override { ++rows; }
    void insert_enhancer_break(const std::string&, const std::string&, const std::string&, std::int64_t,
                               double) override {
        ++rows;
    }
    void insert_global(const GlobalEvent&) override {}
    void insert_trade_message(const std::string&, const std::string&, const std::string&, const std::string&) override {
    }
    std::optional<ParserState> get_parser_state(const std::string&) override { return std::nullopt; }
    void save_parser_state(const std::string&, std::int64_t, std::int64_t, const std::optional<std::string>&) override {
    }
    void begin_batch() override {}
    void commit_batch() override {}
    void rollback_batch() override {}
    void end_batch() override {}
    void clear_parsed_data() override {}
};

// Run as a child under callgrind (QUILLANE_BENCH_READ_ONLY=<log>): the program's reading of the
// log as its --parse reads it (not signed in, the skill id table beside it), into KeepsNothing.
int read_only(const char* log) {
    EventBus bus;
    KeepsNothing store;
    ChatLogWatcher watcher(log, bus, store, false);
    watcher.parse_file(std::chrono::milliseconds(0));
    std::printf("%lld rows\n", static_cast<long long>(store.rows));
    return watcher.line_number() > 0 && store.rows > 0 ? 0 : 1;
}

// Runs the command in the folder under callgrind (counting inside toggle when given); the
// instructions it took, or absent when it failed. Its standard output goes to output when given;
// environment (NAME=value ...) is set for it.
std::optional<double> callgrind(const fs::path& folder, const std::string& command, const std::string& toggle = {},
                                std::string* output = nullptr, const std::string& environment = {}) {
    const fs::path out = folder / "callgrind.out";
    const fs::path printed = folder / "printed.txt";
    std::string line = "cd '" + folder.string() + "' && " + environment + " HOME='" + (folder / "home").string() +
                       "' valgrind --tool=callgrind --callgrind-out-file='" + out.string() + "'";
    if (!toggle.empty()) line += " --toggle-collect='" + toggle + "'";
    line += " " + command + " > '" + printed.string() + "' 2> /dev/null";
    if (std::system(line.c_str()) != 0) return std::nullopt;
    const double ir = bench::callgrind_total(out.string());
    if (output) {
        std::ifstream in(printed);
        std::getline(in, *output);
    }
    fs::remove(out);
    return ir > 0 ? std::optional(ir) : std::nullopt;
}

struct Costs {
    double lines = 0;
    double stored_rows = 0;
    double program = 0, program_start = 0;  // whole runs: the log, an empty log
    double floor = 0, floor_start = 0;
    double reading = 0;        // the program's reading alone, inside its pass
    double floor_reading = 0;  // catchup_floor --parse-only, net of its start
    std::string error;
};

Costs count_costs() {
    Costs c;
    if (!bench::valgrind_installed()) {
        c.error = "valgrind is not installed";
        return c;
    }
    const std::string log = chat_log_path();
    if (log.empty()) {
        c.error = "no chat log: set QUILLANE_BENCH_CHATLOG (or put gen_chatlog.py in ../shared/tools)";
        return c;
    }
    c.lines = static_cast<double>(bench::count_lines(log));
    const fs::path root = fs::temp_directory_path() / ("quillane-bench-catchup-cost-" + std::to_string(getpid()));
    const fs::path empty_folder = root / "empty";
    const fs::path empty_log = root / "empty.log";
    const fs::path full_folder = root / "full";
    fs::create_directories(root);
    std::ofstream(empty_log).flush();
    const std::string program = std::string("'") + program_path() + "'";
    const auto fail = [&](const std::string& what) {
        c.error = what;
        fs::remove_all(root);
        return c;
    };
    // The program: over an empty log (its start-up; the fresh store it leaves is the floor's), then
    // over the log.
    const fs::path empty_config = prepare_folder(empty_folder, empty_log.string());
    const auto start = callgrind(empty_folder, program + " --parse --config '" + empty_config.string() + "'");
    const fs::path schema = root / "schema.db";
    if (!start) return fail("the program failed under callgrind (empty log)");
    fs::copy_file(empty_folder / "home" / "store.db", schema);
    const fs::path full_config = prepare_folder(full_folder, log);
    const auto whole = callgrind(full_folder, program + " --parse --config '" + full_config.string() + "'");
    if (!whole) return fail("the program failed under callgrind");
    c.program_start = *start;
    c.program = *whole;
    // Its reading alone, in this program as a child.
    const std::string self = "'" + fs::read_symlink("/proc/self/exe").string() + "'";
    // (valgrind follows no child: the variable is set before it, not by env under it)
    std::string read_rows;
    const auto reading =
        callgrind(full_folder, self + " --benchmark_filter='^BM_CatchUpReading'", "*ChatLogWatcher::parse_file*",
                  &read_rows, "QUILLANE_BENCH_READ_ONLY='" + log + "'");
    if (!reading) return fail("the reading alone failed under callgrind");
    c.reading = *reading;
    // The floor: into a copy of the program's fresh store, over an empty log and over the log;
    // its reading alone the same way.
    const std::string floor = "'" QUILLANE_CATCHUP_FLOOR "'";
    const std::string skills = "'" + (full_folder / "client" / "data" / "skill_reference.json").string() + "'";
    auto floor_run = [&](const std::string& mode, const fs::path& of_log, std::string* printed) {
        const fs::path store = root / "floor.db";
        fs::remove(store);
        fs::remove(store.string() + "-wal");
        fs::remove(store.string() + "-shm");
        fs::copy_file(schema, store);
        return callgrind(root, floor + mode + " '" + of_log.string() + "' '" + store.string() + "' " + skills, {},
                         printed);
    };
    std::string printed;
    const auto floor_start = floor_run("", empty_log, nullptr);
    const auto floor_whole = floor_run("", log, &printed);
    const auto floor_read_start = floor_run(" --parse-only", empty_log, nullptr);
    const auto floor_read = floor_run(" --parse-only", log, nullptr);
    if (!floor_start || !floor_whole || !floor_read_start || !floor_read)
        return fail("the floor failed under callgrind");
    c.floor_start = *floor_start;
    c.floor = *floor_whole;
    c.floor_reading = *floor_read - *floor_read_start;
    // "N lines: G gains, L loot, T tiers, B breaks"
    long long lines = 0, gains = 0, loot = 0, tiers = 0, breaks = 0;
    if (std::sscanf(printed.c_str(), "%lld lines: %lld gains, %lld loot, %lld tiers, %lld breaks", &lines, &gains,
                    &loot, &tiers, &breaks) == 5)
        c.stored_rows = static_cast<double>(gains + loot + tiers + breaks);
    // The reading alone hands on the rows the floor stores, or it did not read what the run does.
    if (std::atof(read_rows.c_str()) != c.stored_rows)
        return fail("the reading alone gave " + read_rows + ", the floor stored " + std::to_string(c.stored_rows));
    fs::remove_all(root);
    return c;
}

const Costs& costs() {
    static const Costs COSTS = count_costs();
    return COSTS;
}

void BM_CatchUpInstructions(benchmark::State& state) {
    const Costs& c = costs();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    const double program = (c.program - c.program_start) / c.lines;
    const double floor = (c.floor - c.floor_start) / c.lines;
    for (auto _ : state) benchmark::DoNotOptimize(program);
    state.counters["lines"] = c.lines;
    state.counters["ir_per_line"] = program;
    state.counters["ir_per_line_whole"] = c.program / c.lines;
    state.counters["floor_ir_per_line"] = floor;
    state.counters["ir_to_floor"] = program / floor;
    state.counters["start_ir"] = c.program_start;
    char label[96];
    std::snprintf(label, sizeof label, "%.0f Ir a line; floor %.0f", program, floor);
    state.SetLabel(label);
    if (c.stored_rows > 0) {
        // What storing takes a stored row: all of it but the reading.
        state.counters["store_ir_per_row"] = (c.program - c.program_start - c.reading) / c.stored_rows;
        state.counters["floor_store_ir_per_row"] = (c.floor - c.floor_start - c.floor_reading) / c.stored_rows;
    }
}
BENCHMARK(BM_CatchUpInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CatchUpReading(benchmark::State& state) {
    // As the child that reads (see read_only): inside main, once every object of the program's
    // libraries is constructed (the chat templates are; before them nothing would match).
    if (const char* log = std::getenv("QUILLANE_BENCH_READ_ONLY")) std::exit(read_only(log));
    const Costs& c = costs();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    const double reading = c.reading / c.lines;
    const double floor = c.floor_reading / c.lines;
    for (auto _ : state) benchmark::DoNotOptimize(reading);
    state.counters["reading_ir_per_line"] = reading;
    state.counters["floor_reading_ir_per_line"] = floor;
    state.counters["reading_to_floor"] = reading / floor;
    state.counters["reading_share"] = c.reading / (c.program - c.program_start);
    char label[96];
    std::snprintf(label, sizeof label, "%.0f Ir a line; parse-only floor %.0f", reading, floor);
    state.SetLabel(label);
}
BENCHMARK(BM_CatchUpReading)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillane
