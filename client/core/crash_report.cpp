/*
 * Builds the text of a crash report from two plain structures. describe_exception fills the
 * CrashInfo by rethrowing the error, and format_crash_report lays it out with the CrashEnvironment
 * as header, exception, thread and log sections. Text is cleaned on the way: messages and log
 * lines are scrubbed one by one, the home folder is hidden in the trace and the logs, and the
 * joined report is scrubbed once more.
 */
#include "core/crash_report.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <typeinfo>

#include <fmt/format.h>

#include "core/civil_time.h"
#include "core/log_scrub.h"

namespace quillane {
namespace {

const std::string RULE(40, '=');
const std::string THIN_RULE(40, '-');

// Turns a mangled name such as "St13runtime_error" into "std::runtime_error". If demangling fails,
// the mangled name is used as it is.
std::string demangled(const std::type_info* type) {
    if (!type) return "Unknown";
    int status = 0;
    char* plain = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    if (status != 0 || !plain) return type->name();
    std::string text(plain);
    // __cxa_demangle allocates the result with malloc, so it is released with free, not delete.
    std::free(plain);
    return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position, so the loop would not end.
    if (from.empty()) return;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Continues after the inserted text, so a replacement that contains the pattern is not
        // replaced again.
        pos += to.size();
    }
}

std::string utc_stamp(std::chrono::system_clock::time_point now) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    long fraction = static_cast<long>(micros % 1'000'000);
    // Division truncates toward zero, so times before the epoch leave a negative remainder. One
    // microsecond before it gives 0 seconds and -1, corrected here to second -1 and fraction
    // 999999.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    const std::tm parts = utc_parts(seconds);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    return fmt::format("{}.{:06d}Z", buffer, fraction);
}

std::string without_trailing_space(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

}  // namespace

// Rethrowing is the portable way to look inside an exception_ptr. The current exception type is
// only available within a catch block, and it names the thrown type rather than the std::exception
// base it was caught as. A thrown int has no what(), so it is reported as type "int" with an empty
// message.
CrashInfo describe_exception(std::exception_ptr error, std::optional<std::string> thread_name) {
    CrashInfo info;
    info.thread_name = std::move(thread_name);
    if (!error) return info;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        info.type_name = demangled(abi::__cxa_current_exception_type());
        info.message = e.what();
    } catch (...) {
        info.type_name = demangled(abi::__cxa_current_exception_type());
    }
    return info;
}

// The second pass catches paths written with the other separator: with home "C:\Users\me",
// "C:/Users/me/a.txt" becomes ".../a.txt". A home without backslashes leaves that pass nothing to
// find.
std::string hide_home_folder(std::string text, std::string_view home) {
    if (home.empty()) return text;
    replace_all(text, home, "...");
    std::string forward(home);
    std::replace(forward.begin(), forward.end(), '\\', '/');
    replace_all(text, forward, "...");
    return text;
}

std::string format_crash_report(const CrashInfo& info, const CrashEnvironment& environment) {
    std::vector<std::string> lines{
        "Quillane Crash Report",
        RULE,
        "Version:   " + environment.version,
        "Timestamp: " + utc_stamp(environment.now),
        "Qt:        " + environment.qt_version,
        "Platform:  " + environment.platform,
    };
    if (info.thread_name) lines.push_back("Thread:    " + *info.thread_name);
    lines.insert(lines.end(), {"", "Exception", THIN_RULE, "Type:    " + info.type_name,
                               "Message: " + scrub_log_text(info.message), ""});
    // The trailing line feed of the trace is cut because the next section brings its own blank
    // line.
    if (!info.trace.empty()) lines.push_back(hide_home_folder(without_trailing_space(info.trace), environment.home));

    lines.insert(lines.end(), {"", "Active Threads", THIN_RULE});
    // The environment is const, so a copy is sorted.
    auto threads = environment.threads;
    std::sort(threads.begin(), threads.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& thread : threads) {
        // A live daemon thread named "worker" gives "  - worker (alive, daemon)".
        lines.push_back(fmt::format("  - {} ({}{})", thread.name, thread.alive ? "alive" : "dead",
                                    thread.daemon ? ", daemon" : ""));
    }

    lines.insert(lines.end(), {"", "Recent Log Messages", THIN_RULE});
    if (environment.recent_logs.empty()) lines.push_back("  (no log messages captured)");
    for (const auto& line : environment.recent_logs)
        lines.push_back("  " + hide_home_folder(scrub_log_text(line), environment.home));

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    // The message and log lines may quote service replies; nothing secret leaves in a report. Each
    // was cut above, so the whole report stays short enough to scrub at once.
    return scrub_secrets(text);
}

}  // namespace quillane
