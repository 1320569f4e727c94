/*
 * Turns an uncaught exception into a crash report and delivers it. install_crash_hooks routes both
 * std::terminate and the thread error handler into report_uncaught_exception, which describes the
 * exception, gathers the process's state through current_environment, formats the text and passes
 * it to the one CrashHandler. That prints each report, then offers the first to the presenter and
 * falls back to a file. Version source, Qt version and presenter can be set from other threads, so
 * mutexes guard them. Errors raised while reporting are swallowed, because the process is already
 * failing.
 */
#include "core/crash_handler.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "core/build_info.h"
#include "core/civil_time.h"
#include "core/crash_report.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/stack_trace.h"
#include "core/thread_registry.h"
#include "core/threads.h"

namespace quillane {
namespace {

std::mutex g_sources_mutex;  // guards g_version_source and g_qt_version
std::function<std::string()> g_version_source;
std::string g_qt_version = "unknown";

std::atomic<bool> g_have_main_thread{false};
NativeThreadId g_main_thread;  // written once before g_have_main_thread is set

#ifdef _WIN32
std::string platform_text() {
    // GetVersionEx answers what the program's manifest claims; the kernel's own call tells the truth.
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return "Windows";
    OSVERSIONINFOW info{};
    // The caller has to fill in the structure's size before the call; the system uses it to tell
    // which layout it was given.
    info.dwOSVersionInfoSize = sizeof info;
    auto get_version = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    std::string text = "Windows";
    // Zero is the success status. On any other result the text stays plain "Windows" without
    // numbers.
    if (get_version && get_version(&info) == 0) {
        text = fmt::format("Windows {}.{}.{}", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    }
    // Wine answers with the Windows version it plays; its own version tells a report from one.
    using WineVersion = const char*(CDECL*)();
    // Only Wine's ntdll exports this name, so on real Windows the lookup gives null and nothing is
    // appended.
    auto wine = reinterpret_cast<WineVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version")));
    if (wine) text += fmt::format(" (Wine {})", wine());
    return text;
}
#else
std::string platform_text() {
    utsname names{};
    if (uname(&names) != 0) return "unknown";
    return fmt::format("{} {} {}", names.sysname, names.release, names.version);
}
#endif

std::string local_stamp() {
    std::time_t now = std::time(nullptr);
    const std::tm parts = local_parts(now);
    // Eight digits, a hyphen and six digits make 15 characters plus the terminator, well within
    // 32. The format has no colons, which Windows forbids in file names.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &parts);
    return buffer;
}

CrashEnvironment current_environment() {
    CrashEnvironment environment;
    {
        std::lock_guard lock(g_sources_mutex);
        environment.qt_version = g_qt_version;
        // A version source that throws costs the report only its version. It runs with
        // g_sources_mutex held, so it must not call either setter below: the mutex is not
        // recursive.
        try {
            environment.version = g_version_source ? g_version_source() : std::string(program_version());
        } catch (...) {
            environment.version = "unknown";
        }
    }
    if (environment.version.empty()) environment.version = "unknown";
    environment.platform = platform_text();
    environment.threads = registered_threads();
    environment.recent_logs = get_recent_logs();
    environment.home = home_dir().string();
    environment.now = std::chrono::system_clock::now();
    return environment;
}

// Before install_crash_hooks has run, no thread counts as the main one. The flag is loaded first
// because g_main_thread is a plain variable, readable without a lock only once the flag is seen
// set.
bool on_main_thread() { return g_have_main_thread.load() && NativeThreadId::current() == g_main_thread; }

[[noreturn]] void on_terminate() {
    static std::atomic<bool> entered{false};
    // A second entry, such as a terminate raised while the report is being made, ends the process
    // at once instead of starting another report.
    if (entered.exchange(true)) std::_Exit(1);
    // Nothing caught the error, so the stack has not been unwound: it still shows the throw.
    std::string trace;
    try {
        trace = format_stack(capture_stack());
    } catch (...) {
    }
    std::optional<std::string> thread;
    // On the main thread this stays nullopt, which leaves the "Thread:" line out of the report.
    if (!on_main_thread()) thread = current_thread_name().empty() ? "unnamed" : current_thread_name();
    report_uncaught_exception(std::current_exception(), thread, trace);
    // A terminate handler must not return. _Exit also skips static destructors and atexit
    // handlers, which could fail in a process in this state.
    std::_Exit(1);
}

}  // namespace

CrashHandler::CrashHandler(std::filesystem::path crash_folder, std::FILE* err)
    : crash_folder_(std::move(crash_folder)), err_(err) {}

void CrashHandler::set_presenter(Presenter presenter) {
    std::lock_guard lock(presenter_mutex_);
    presenter_ = std::move(presenter);
}

void CrashHandler::handle(const std::string& report) noexcept {
    try {
        // The exchange is atomic, so when two threads crash together exactly one of them sees
        // itself as first.
        bool first = !dialog_shown_.exchange(true);
        std::fprintf(err_, "%s\n", report.c_str());
        std::fflush(err_);
        if (!first) return;
        // The presenter is copied under the lock and called after its release, so a presenter that
        // takes long does not block set_presenter.
        Presenter presenter;
        {
            std::lock_guard lock(presenter_mutex_);
            presenter = presenter_;
        }
        if (presenter) {
            try {
                if (presenter(report)) return;
            } catch (...) {
                // Fall through to the file.
            }
        }
        if (auto path = write_crash_file(report)) {
            std::fprintf(err_, "Crash report saved to: %s\n", path->string().c_str());
            std::fflush(err_);
        }
    } catch (...) {
        // The crash handler never raises.
    }
}

std::optional<std::filesystem::path> CrashHandler::write_crash_file(const std::string& report) const {
    std::filesystem::path name = "quillane-crash-" + local_stamp() + ".txt";
    std::filesystem::path path = crash_folder_.empty() ? name : crash_folder_ / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::nullopt;
    out << report;
    // Buffered output can fail as late as the flush, for example on a full disk, so the stream is
    // checked again before the path is reported as saved.
    out.flush();
    if (!out) return std::nullopt;
    return path;
}

CrashHandler& crash_handler() {
    static auto* handler = new CrashHandler();  // never destroyed: crashes can come during exit
    return *handler;
}

// Must run on the main thread, since the caller's id is what on_main_thread later compares
// against. The id is stored before the flag that announces it, and the terminate hook goes in
// last, when the rest is ready.
void install_crash_hooks() {
    g_main_thread = NativeThreadId::current();
    g_have_main_thread.store(true);
    register_current_thread("MainThread", false);
    install_stack_sampler();
    // No trace is passed here, so reports of errors from these threads have no trace section.
    set_thread_error_handler([](std::string_view thread_name, std::exception_ptr error) {
        report_uncaught_exception(error, std::string(thread_name));
    });
    std::set_terminate(on_terminate);
}

// Reached from on_terminate and from the thread error handler. The catch covers failures while
// describing, gathering or formatting; handle deals with its own.
void report_uncaught_exception(std::exception_ptr error, std::optional<std::string> thread_name, std::string trace) {
    try {
        CrashInfo info = describe_exception(error, std::move(thread_name));
        info.trace = std::move(trace);
        crash_handler().handle(format_crash_report(info, current_environment()));
    } catch (...) {
        // The crash handler never raises.
    }
}

// An empty function is allowed and makes reports use program_version() again.
void set_crash_version_source(std::function<std::string()> source) {
    std::lock_guard lock(g_sources_mutex);
    g_version_source = std::move(source);
}

void set_crash_qt_version(std::string version) {
    std::lock_guard lock(g_sources_mutex);
    g_qt_version = std::move(version);
}

}  // namespace quillane
