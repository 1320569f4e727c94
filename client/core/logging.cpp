#include "core/logging.h"

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace quillane {
namespace {

constexpr std::size_t RING_CAPACITY = 50;
constexpr std::string_view ROOT_NAME = "Quillane";

struct LogState {
    std::mutex mutex;  // guards everything below
    bool initialised = false;
    LogLevel console_level = LogLevel::Info;
    std::deque<std::string> ring;
    std::map<std::uint64_t, LogSink> sinks;
    std::uint64_t next_sink_id = 1;
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
};

LogState& state() {
    static auto* s = new LogState();  // never destroyed: threads may log while the process ends
    return *s;
}

std::string console_line(const Logger& logger, std::string_view message) {
    return fmt::format("[{}] {}", logger.name(), message);
}

const Logger& logger_named(std::string full_name) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.loggers.find(full_name);
    if (it == s.loggers.end()) {
        auto logger = std::make_unique<Logger>(full_name);
        it = s.loggers.emplace(std::move(full_name), std::move(logger)).first;
    }
    return *it->second;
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
    std::lock_guard lock(s.mutex);
    if (!s.initialised) return level >= LogLevel::Warning || !s.sinks.empty();
    return level >= s.console_level || level >= LogLevel::Info || !s.sinks.empty();
}

void Logger::log(LogLevel level, std::string_view message) const {
    auto& s = state();
    std::vector<LogSink> sinks;
    {
        std::lock_guard lock(s.mutex);
        for (const auto& [id, sink] : s.sinks) sinks.push_back(sink);
        if (!s.initialised) {
            if (level >= LogLevel::Warning) std::fprintf(stderr, "%s\n", console_line(*this, message).c_str());
        } else if (level >= s.console_level) {
            std::string line = console_line(*this, message);
            std::fprintf(stdout, "%s\n", line.c_str());
            s.ring.push_back(std::move(line));
            if (s.ring.size() > RING_CAPACITY) s.ring.pop_front();
        }
    }
    if (!sinks.empty()) {
        LogRecord record{name_, level, std::string(message)};
        for (const auto& sink : sinks) sink(record);
    }
}

const Logger& get_logger(std::string_view component) {
    return logger_named(fmt::format("{}.{}", ROOT_NAME, component));
}

const Logger& get_named_logger(std::string_view full_name) { return logger_named(std::string(full_name)); }

void init_logging(bool verbose) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.initialised) return;
    s.initialised = true;
    s.console_level = verbose ? LogLevel::Debug : LogLevel::Info;
}

std::vector<std::string> get_recent_logs() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return {s.ring.begin(), s.ring.end()};
}

std::optional<std::string> get_log_path() { return std::nullopt; }

std::uint64_t add_log_sink(LogSink sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto id = s.next_sink_id++;
    s.sinks.emplace(id, std::move(sink));
    return id;
}

void remove_log_sink(std::uint64_t id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(id);
}

}  // namespace quillane
