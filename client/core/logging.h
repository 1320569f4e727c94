#pragma once
// One logger tree named "Quillane"; every component logs through its own child logger.
//
//   static auto& log = get_logger("Watcher");
//   log.info("Resuming at line {}", line);
//
// Messages are formatted with fmt; the format string is checked at compile time. Every message is
// scrubbed of tokens, authorisation headers, code/state values and e-mail addresses
// (core/log_scrub.h) before the console, the ring, client.log or a sink sees it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace quillane {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

std::string_view level_name(LogLevel level);

struct LogRecord {
    std::string logger;  // full name, "Quillane.App"
    LogLevel level;
    std::string message;  // may hold several lines (a traceback)
};

class Logger {
public:
    explicit Logger(std::string full_name);

    const std::string& name() const { return name_; }
    bool enabled(LogLevel level) const;
    void log(LogLevel level, std::string_view message) const;

    template <class... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        if (enabled(LogLevel::Debug)) log(LogLevel::Debug, fmt::format(format, std::forward<Args>(args)...));
    }
    template <class... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        if (enabled(LogLevel::Info)) log(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
    }
    template <class... Args>
    void warning(fmt::format_string<Args...> format, Args&&... args) const {
        if (enabled(LogLevel::Warning)) log(LogLevel::Warning, fmt::format(format, std::forward<Args>(args)...));
    }
    template <class... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        if (enabled(LogLevel::Error)) log(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
    }

private:
    std::string name_;
};

// The child of "Quillane" for a component ("App" gives "Quillane.App"). May be called before init;
// such lines are not recorded, but warnings and errors still reach standard error.
const Logger& get_logger(std::string_view component);

// A logger outside the "Quillane" tree, for the platform layer ("platform", "platform.x11", ...).
const Logger& get_named_logger(std::string_view full_name);

// Sets logging up once per process: console and in-memory ring (debug and above when verbose,
// else info), "~/.quillane/client.log" (info and above; pruned of lines older than an hour, then
// rotated at 262,144 bytes with one backup) and the fault handler's "client.fault.log".
// Later calls do nothing.
void init_logging(bool verbose = false);

// The last lines in console form, oldest first; empty before init_logging.
std::vector<std::string> get_recent_logs();

// Path of client.log, or nullopt when file logging did not start.
std::optional<std::string> get_log_path();

// Extra receivers of every record at or above the logger level (tests, the log page).
using LogSink = std::function<void(const LogRecord&)>;
std::uint64_t add_log_sink(LogSink sink);
void remove_log_sink(std::uint64_t id);

}  // namespace quillane
