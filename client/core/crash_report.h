#pragma once
// The crash report: a plain-text diagnostic of an uncaught error, with the home folder hidden and
// secrets and e-mail addresses scrubbed.
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/thread_registry.h"

namespace quillane {

struct CrashInfo {
    std::string type_name = "Unknown";
    std::string message;
    std::string trace;                       // empty: the report has no trace section
    std::optional<std::string> thread_name;  // set for an error of a thread other than the main one
};

// What a report says about the program around the error.
struct CrashEnvironment {
    std::string version = "unknown";
    std::string qt_version = "unknown";
    std::string platform;
    std::vector<ThreadEntry> threads;
    std::vector<std::string> recent_logs;
    std::string home;  // empty: nothing to hide
    std::chrono::system_clock::time_point now;
};

// The type name and message of an error; "Unknown" and "" when there is no error.
CrashInfo describe_exception(std::exception_ptr error, std::optional<std::string> thread_name = std::nullopt);

// The report text, lines joined by a line feed, without a final line feed.
std::string format_crash_report(const CrashInfo& info, const CrashEnvironment& environment);

// Every occurrence of home, then of home written with forward slashes, becomes "...".
std::string hide_home_folder(std::string text, std::string_view home);

}  // namespace quillane
