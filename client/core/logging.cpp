#include "core/logging.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/fault_handler.h"
#include "core/log_scrub.h"
#include "core/paths.h"
#include "core/rotating_log_file.h"

namespace quillane {
namespace {

constexpr std::size_t RING_CAPACITY = 50;
constexpr std::string_view ROOT_NAME = "Quillane";

struct LogState {
    std::mutex init_mutex;  // serialises init_logging
    std::atomic<bool> initialised{false};
    std::atomic<int> level{static_cast<int>(LogLevel::Info)};  // level of every logger
    std::atomic<int> sink_count{0};

    std::mutex console_mutex;  // one whole line at a time on standard output and standard error

    std::mutex ring_mutex;  // guards ring
    std::deque<std::string> ring;

    // Set once by init_logging before initialised becomes true, then only read.
    std::unique_ptr<RotatingLogFile> file;

    // A sink with the threads inside a call of it now (one entry per call in progress). A record
    // is handed to the sinks outside the lock, so a sink may be running when it is removed.
    struct Sink {
        LogSink call;
        std::vector<std::thread::id> callers;  // guarded by sinks_mutex
    };
    std::mutex sinks_mutex;  // guards sinks, next_sink_id and every Sink::callers
    std::condition_variable sink_returned;
    std::map<std::uint64_t, std::shared_ptr<Sink>> sinks;
    std::uint64_t next_sink_id = 1;

    std::mutex loggers_mutex;  // guards loggers
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
};

LogState& state() {
    static auto* s = new LogState();  // never destroyed: threads may log while the process ends
    return *s;
}

const Logger& logger_named(std::string full_name) {
    auto& s = state();
    std::lock_guard lock(s.loggers_mutex);
    auto it = s.loggers.find(full_name);
    if (it == s.loggers.end()) {
        auto logger = std::make_unique<Logger>(full_name);
        it = s.loggers.emplace(std::move(full_name), std::move(logger)).first;
    }
    return *it->second;
}

// Most lines name none of the fields the scrubber looks for; those skip its patterns.
bool may_hold_secret(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* marker :
         {"@", "token", "code", "secret", "password", "bearer", "authorization", "state=", "eyj"}) {
        if (lower.find(marker) != std::string::npos) return true;
    }
    return false;
}

void write_console(std::FILE* stream, const std::string& line) {
    auto& s = state();
    std::lock_guard lock(s.console_mutex);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return "INFO";
        case LogLevel::Warning: return "WARNING";
        case LogLevel::Error: return "ERROR";
    }
    return "INFO";
}

Logger::Logger(std::string full_name) : name_(std::move(full_name)) {}

bool Logger::enabled(LogLevel level) const {
    auto& s = state();
    if (s.sink_count.load() > 0) return true;
    if (!s.initialised.load()) return level >= LogLevel::Warning;
    return static_cast<int>(level) >= s.level.load();
}

void Logger::log(LogLevel level, std::string_view message) const {
    auto& s = state();
    // Cut first: a reply quoted whole costs the scrubber and every sink no more than the limit.
    const std::string_view kept = cut_log_text(message);
    std::string clean;
    if (may_hold_secret(kept)) {
        clean = scrub_log_text(message);
    } else {
        clean = std::string(kept);
        if (kept.size() < message.size()) clean += LOGGED_TEXT_CUT_MARK;
    }
    std::string line = fmt::format("[{}] {}", name_, clean);
    if (!s.initialised.load()) {
        if (level >= LogLevel::Warning) write_console(stderr, line);
    } else if (static_cast<int>(level) >= s.level.load()) {
        write_console(stdout, line);
        if (s.file && level >= LogLevel::Info) {
            s.file->write(
                fmt::format("{} [{}] {} {}", format_local_time(std::time(nullptr)), name_, level_name(level), clean));
        }
        std::lock_guard lock(s.ring_mutex);
        s.ring.push_back(std::move(line));
        if (s.ring.size() > RING_CAPACITY) s.ring.pop_front();
    }
    if (s.sink_count.load() > 0) {
        const std::thread::id self = std::this_thread::get_id();
        std::vector<std::shared_ptr<LogState::Sink>> sinks;
        {
            std::lock_guard lock(s.sinks_mutex);
            for (const auto& [id, sink] : s.sinks) {
                sink->callers.push_back(self);
                sinks.push_back(sink);
            }
        }
        // Each call is marked done even when the sink throws, so a removal never waits for good.
        struct Returned {
            LogState& s;
            LogState::Sink& sink;
            std::thread::id self;
            ~Returned() {
                {
                    std::lock_guard lock(s.sinks_mutex);
                    sink.callers.erase(std::find(sink.callers.begin(), sink.callers.end(), self));
                }
                s.sink_returned.notify_all();
            }
        };
        LogRecord record{name_, level, std::move(clean)};
        for (const auto& sink : sinks) {
            const Returned returned{s, *sink, self};
            sink->call(record);
        }
    }
}

const Logger& get_logger(std::string_view component) {
    return logger_named(fmt::format("{}.{}", ROOT_NAME, component));
}

const Logger& get_named_logger(std::string_view full_name) { return logger_named(std::string(full_name)); }

void init_logging(bool verbose) {
    auto& s = state();
    std::lock_guard lock(s.init_mutex);
    if (s.initialised.load()) return;
    s.level.store(static_cast<int>(verbose ? LogLevel::Debug : LogLevel::Info));

    // Without a usable folder or file the program runs on without a log file.
    std::filesystem::path folder = user_data_dir();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The logs quote replies and paths: the folder is for its user only.
    std::error_code ignored;
    if (!ec) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
    if (!ec) {
        std::filesystem::path path = folder / "client.log";
        prune_log_file(path, std::time(nullptr));
        auto file = std::make_unique<RotatingLogFile>(path);
        if (file->open()) s.file = std::move(file);
    }
    install_fault_handler(folder / "client.fault.log");
    s.initialised.store(true);
}

std::vector<std::string> get_recent_logs() {
    auto& s = state();
    std::lock_guard lock(s.ring_mutex);
    return {s.ring.begin(), s.ring.end()};
}

std::optional<std::string> get_log_path() {
    auto& s = state();
    if (!s.initialised.load() || !s.file) return std::nullopt;
    return s.file->path().string();
}

std::uint64_t add_log_sink(LogSink sink) {
    auto& s = state();
    std::lock_guard lock(s.sinks_mutex);
    auto id = s.next_sink_id++;
    s.sinks.emplace(id, std::make_shared<LogState::Sink>(LogState::Sink{std::move(sink), {}}));
    s.sink_count.store(static_cast<int>(s.sinks.size()));
    return id;
}

// Removing a sink waits for its calls still running on other threads, so that once this returns
// the sink is never called again and what it uses may go.
void remove_log_sink(std::uint64_t id) {
    auto& s = state();
    std::unique_lock lock(s.sinks_mutex);
    const auto it = s.sinks.find(id);
    if (it == s.sinks.end()) return;
    const std::shared_ptr<LogState::Sink> sink = it->second;
    s.sinks.erase(it);
    s.sink_count.store(static_cast<int>(s.sinks.size()));
    // A record handed to the sink before it was removed may still be inside it on another thread:
    // once this returns the sink is never called again, so what it uses may go. A call of this
    // thread's own (the sink removing itself) is not waited for.
    const std::thread::id self = std::this_thread::get_id();
    s.sink_returned.wait(lock, [&] {
        return std::all_of(sink->callers.begin(), sink->callers.end(),
                           [&](const std::thread::id& caller) { return caller == self; });
    });
}

}  // namespace quillane
