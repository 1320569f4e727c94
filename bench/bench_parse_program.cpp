// The whole program's batch parse (quillane --parse) of the 1 M-line generated chat log into a
// fresh store, on one core: lines per CPU-second (user and system time of the program), lines
// per second of wall time and the program's peak resident memory. The program runs as a new
// user's would: a fresh home and store, and the skill id table beside it (every skill the
// generator writes), so that every kind of row is stored.
//
//   python3 ../shared/tools/gen_chatlog.py -o /tmp/perf/chat_1m.log   (made here when missing)
//   QUILLANE_BENCH_CHATLOG=/tmp/perf/chat_1m.log ./bench_parse_program
//
// QUILLANE_BENCH_PROGRAM=<path> runs another build of the program (an earlier one, to compare).
//
// The program runs once; the three cases report that run's figures. Wall time depends on what
// else the machine does; the CPU time much less (instruction counts, which it does not move at
// all, are read with callgrind: see the notes of the catch-up issue).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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
    return env ? env : "/tmp/perf/chat_1m.log";
}

// Makes the generated log when it is missing; false when it cannot be made.
bool ensure_chat_log(const std::string& path) {
    if (fs::exists(path)) return true;
    const fs::path generator = fs::path(QUILLANE_SOURCE_DIR).parent_path() / "shared" / "tools" / "gen_chatlog.py";
    if (!fs::exists(generator)) return false;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string command = "python3 '" + generator.string() + "' -o '" + path + "'";
    return std::system(command.c_str()) == 0 && fs::exists(path);
}

std::int64_t count_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::int64_t lines = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) lines += block[static_cast<std::size_t>(i)] == '\n';
    }
    return lines;
}

// One run of the program on the first CPU this process may use.
ParseRun run_program() {
    ParseRun run;
    const std::string log = chat_log_path();
    if (!ensure_chat_log(log)) {
        run.error = "no chat log: set QUILLANE_BENCH_CHATLOG (or put gen_chatlog.py in ../shared/tools)";
        return run;
    }
    run.lines = static_cast<double>(count_lines(log));
    const fs::path folder = fs::temp_directory_path() / "quillane-bench-parse-program";
    fs::remove_all(folder);
    fs::create_directories(folder / "home");
    // A development build reads the skill id table relative to where it runs.
    testing::write_generated_skill_reference(folder / "client" / "data" / "skill_reference.json");
    const fs::path config = folder / "home" / "config.json";
    std::ofstream(config) << "{\"chat_log_path\": \"" << log << "\", \"database_path\": \""
                          << (folder / "home" / "store.db").string() << "\"}";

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
        const char* other = std::getenv("QUILLANE_BENCH_PROGRAM");
        const char* program = other ? other : QUILLANE_PROGRAM;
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

}  // namespace
}  // namespace quillane
